#include "platform/db/identity_map.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "platform/db/record.h"

namespace platform {
namespace {

class Item : public RecordOf<Item> {
 public:
  std::int64_t itemId = 0;
  static RecordSchema describeRecord() { return RecordSchema::of<Item>("Item", {{"itemId", &Item::itemId}}); }
};

// Random sets, replacements and erasures against a plain map, for integer
// keys (clustered, so that runs of probes form, moved back and wrap around
// the table) and text keys (short and longer than a string keeps in place;
// erased by key or by the hash `set` gave): every key answers the object it
// was last given, until erased.
TEST(IdentityMapTest, FollowsAPlainMapUnderChurn) {
  struct Case {
    const char* name;
    RecordKey (*key)(std::int64_t);
  };
  const Case cases[] = {
      {"integer", [](std::int64_t n) { return RecordKey(n); }},
      {"text", [](std::int64_t n) {
         return RecordKey((n % 2 ? "assets-library://asset/asset.JPG?id=" : "R") + std::to_string(n));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IdentityMap map;
    struct Held {
      std::shared_ptr<Item> item;
      std::size_t textHash = 0;
    };
    std::map<std::int64_t, Held> model;
    std::mt19937_64 rng(7);
    for (int step = 0; step < 100'000; ++step) {
      std::int64_t n = static_cast<std::int64_t>(rng() % 3'000) - 1'000;  // negatives too
      if (rng() % 3 == 0) {
        auto it = model.find(n);
        const Record* raw = it == model.end() ? nullptr : it->second.item.get();
        if (it != model.end() && std::holds_alternative<std::string>(c.key(n)) && step % 2) {
          map.eraseText(it->second.textHash, raw);
        } else {
          map.erase(c.key(n), raw);
        }
        if (it != model.end()) model.erase(it);
      } else {
        Held held{std::make_shared<Item>()};
        map.set(c.key(n), held.item.get(), &held.textHash);
        model[n] = held;
      }
      if (step % 2'003 == 0) {
        ASSERT_EQ(map.size(), model.size());
        for (std::int64_t k = -1'000; k < 2'000; ++k) {
          const IdentityMap::Entry* e = map.find(c.key(k));
          auto it = model.find(k);
          ASSERT_EQ(e != nullptr, it != model.end()) << k;
          if (e) {
            EXPECT_EQ(e->raw, it->second.item.get());
            EXPECT_EQ(e->lock(), it->second.item);
          }
        }
      }
    }
    std::size_t visited = 0;
    map.forEach([&](const IdentityMap::Entry& e) {
      ++visited;
      EXPECT_TRUE(e.lock());
    });
    EXPECT_EQ(visited, model.size());
  }
}

// An object being freed removes only its own entry: a newer object of the
// same key (the row loaded again) stays, for integer and text keys alike.
TEST(IdentityMapTest, EraseRemovesOnlyTheGivenObject) {
  for (const RecordKey& key : {RecordKey(std::int64_t{42}), RecordKey(std::string("a/b"))}) {
    IdentityMap map;
    auto first = std::make_shared<Item>();
    auto second = std::make_shared<Item>();
    EXPECT_EQ(map.set(key, first.get()), nullptr);
    EXPECT_EQ(map.set(key, second.get()), first.get());  // answers the object it replaces
    EXPECT_EQ(map.size(), 1u);
    map.erase(key, first.get());
    ASSERT_NE(map.find(key), nullptr);
    EXPECT_EQ(map.find(key)->raw, second.get());
    map.erase(key, second.get());
    EXPECT_EQ(map.find(key), nullptr);
    EXPECT_EQ(map.size(), 0u);
  }
}

// Keys that differ only in high bits, and the extremes, are told apart.
TEST(IdentityMapTest, DistinguishesFarApartKeys) {
  IdentityMap map;
  std::vector<std::int64_t> keys{0, 1, -1, INT64_MAX, INT64_MIN, std::int64_t{1} << 40, std::int64_t{1} << 62};
  std::vector<std::shared_ptr<Item>> items;
  for (auto k : keys) {
    items.push_back(std::make_shared<Item>());
    map.set(RecordKey(k), items.back().get());
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    ASSERT_NE(map.find(RecordKey(keys[i])), nullptr);
    EXPECT_EQ(map.find(RecordKey(keys[i]))->raw, items[i].get());
  }
  EXPECT_EQ(map.find(RecordKey(std::int64_t{2})), nullptr);
}

// Keys in steps (neighbours, multiples of the table's size, far apart) are
// all found, and removing every other one keeps the rest.
TEST(IdentityMapTest, KeysInSteps) {
  for (std::int64_t step : {std::int64_t{1}, std::int64_t{7}, std::int64_t{1} << 12, std::int64_t{1} << 20,
                            std::int64_t{1} << 40}) {
    IdentityMap map;
    std::vector<std::shared_ptr<Item>> items;
    for (std::int64_t i = 0; i < 5'000; ++i) {
      items.push_back(std::make_shared<Item>());
      map.set(RecordKey(i * step), items.back().get());
    }
    for (std::int64_t i = 0; i < 5'000; i += 2) map.erase(RecordKey(i * step), items[static_cast<std::size_t>(i)].get());
    EXPECT_EQ(map.size(), 2'500u) << step;
    for (std::int64_t i = 0; i < 5'000; ++i) {
      const IdentityMap::Entry* e = map.find(RecordKey(i * step));
      if (i % 2) {
        ASSERT_NE(e, nullptr) << step << " " << i;
        EXPECT_EQ(e->raw, items[static_cast<std::size_t>(i)].get());
      } else {
        EXPECT_EQ(e, nullptr) << step << " " << i;
      }
    }
  }
}

// An object finds its text entry again by the hash `set` gave it, while the
// table grows and entries move; another object of the same hash removes
// nothing.
TEST(IdentityMapTest, ATextEntryIsFoundAgainByItsHash) {
  IdentityMap map;
  auto item = std::make_shared<Item>();
  auto stranger = std::make_shared<Item>();
  std::size_t hash = 0;
  EXPECT_EQ(map.set(RecordKey(std::string("photos/IMG_0001.JPG")), item.get(), &hash), nullptr);
  std::vector<std::shared_ptr<Item>> others;
  for (int i = 0; i < 5'000; ++i) {
    others.push_back(std::make_shared<Item>());
    map.set(RecordKey("other/" + std::to_string(i)), others.back().get());
  }
  map.eraseText(hash, stranger.get());
  EXPECT_EQ(map.size(), 5'001u);
  map.eraseText(hash, item.get());
  EXPECT_EQ(map.find(RecordKey(std::string("photos/IMG_0001.JPG"))), nullptr);
  EXPECT_EQ(map.size(), 5'000u);
  for (int i = 0; i < 5'000; i += 997) {
    const IdentityMap::Entry* e = map.find(RecordKey("other/" + std::to_string(i)));
    ASSERT_NE(e, nullptr) << i;
    EXPECT_EQ(e->lock(), others[static_cast<std::size_t>(i)]);
  }
}

}  // namespace
}  // namespace platform
