/*
 * Checks both lookups of stored pictures by fast hash against the one-hash query "fastHash = ?" as
 * oracle. Found hashes must view the caller's own strings. The first picture of a hash is the
 * lowest row, not the lowest id. The combined pass returns asked-for pictures in row order, as the
 * same live records the primary-key lookup gives.
 */
#include "album/model/Models/QMPictureHashes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "album/model/test_support.h"

namespace {

class PictureHashesTest : public albumtest::AlbumModelTest {
 protected:
  // Saves a picture with the given id and optional hash, failing the test if the save fails.
  static std::shared_ptr<QMPicture> picture(const std::string& id, std::optional<std::string> hash) {
    auto p = QMPicture::create();
    p->photoID = id;
    p->fastHash = std::move(hash);
    EXPECT_TRUE(p->save());
    return p;
  }
};

TEST_F(PictureHashesTest, HeldHashesAreThoseAStoredPictureHolds) {
  picture("P1", "H1");
  picture("P2", "H1");
  picture("P3", "H2");
  picture("P4", std::nullopt);
  // An empty hash is stored text, unlike P4's null, so it can be found.
  picture("P5", "");

  const std::string h1 = "H1", h2 = "H2", h3 = "H3", empty;
  struct Case {
    std::unordered_set<std::string_view> asked;
    std::unordered_set<std::string_view> held;
  } cases[] = {
      {{}, {}},
      {{h1}, {h1}},
      {{h3}, {}},
      {{h1, h2, h3}, {h1, h2}},
      {{empty}, {empty}},  // an empty hash is a text like any other
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto held = heldFastHashes(cases[i].asked);
    EXPECT_EQ(held, cases[i].held) << i;
    // The answer views the texts asked with.
    for (const auto& h : held) EXPECT_EQ(h.data(), cases[i].asked.find(h)->data()) << i;
  }
}

TEST_F(PictureHashesTest, TheFirstPictureOfAHashIsTheOneFastHashEqualsFindsFirst) {
  // Rows in this order: the first of H1 has the higher key.
  picture("Z-first", "H1");
  picture("A-second", "H1");
  picture("B", "H2");
  picture("C", std::nullopt);
  const std::string h1 = "H1", h2 = "H2", h9 = "H9";
  TextViewIndex<std::shared_ptr<QMPicture>> byHash;
  // Entries start null, and the lookup fills only hashes some picture holds.
  for (const std::string* h : {&h1, &h2, &h9}) byHash.emplace(*h, nullptr);

  findFirstPicturesOfFastHashes(byHash);

  std::size_t seen = 0;
  byHash.forEach([&](std::string_view hash, const std::shared_ptr<QMPicture>& found) {
    ++seen;
    // The query of one hash is the oracle.
    const auto first = QMPicture::firstInstanceWhere("fastHash = ?", {std::string(hash)});
    EXPECT_EQ(found, first) << hash;  // the same live record, or none for both
  });
  EXPECT_EQ(seen, 3u);
  ASSERT_NE(*byHash.find(h1), nullptr);
  EXPECT_EQ((*byHash.find(h1))->photoID, "Z-first");
  EXPECT_EQ(*byHash.find(h9), nullptr);

  // Nothing asked, nothing read.
  TextViewIndex<std::shared_ptr<QMPicture>> none;
  // An empty index returns before any database visit and stays empty.
  findFirstPicturesOfFastHashes(none);
  EXPECT_TRUE(none.empty());
}

TEST_F(PictureHashesTest, OnePassFindsThePicturesAskedForAndTheFirstOfEachHash) {
  picture("Z-first", "H1");
  picture("A-second", "H1");
  picture("B", "H2");
  picture("C", std::nullopt);
  picture("it's", "H3");
  struct Case {
    const char* name;
    std::vector<std::string> ids;  // asked for
    std::vector<std::string> hashes;
    std::vector<std::string> byId;  // in row order
  };
  const Case cases[] = {
      {"ids and hashes", {"C", "A-second", "missing"}, {"H1", "H2", "H9"}, {"A-second", "C"}},
      {"a picture asked for and first of its hash comes in both", {"Z-first"}, {"H1"}, {"Z-first"}},
      {"ids alone", {"B", "it's"}, {}, {"B", "it's"}},
      {"an id holding a quote matches only itself", {"it's", "x' OR '1'='1"}, {"H3"}, {"it's"}},
      {"hashes alone", {}, {"H2", "H3"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextViewIndex<std::shared_ptr<QMPicture>> byHash;
    for (const auto& h : c.hashes) byHash.emplace(h, nullptr);
    // Ids match by exact bytes. "wantedIds" is the number of ids asked, including "missing", so
    // that pass cannot stop early and reads every row.
    const auto isWanted = [&c](std::string_view id) {
      return std::find(c.ids.begin(), c.ids.end(), id) != c.ids.end();
    };
    std::vector<std::shared_ptr<QMPicture>> byId;
    findPicturesByIdAndFirstOfFastHashes(isWanted, c.ids.size(), byHash, byId);
    std::vector<std::string> ids;
    for (const auto& p : byId) {
      ids.push_back(p->photoID);
      // Each answer is the live object the primary-key lookup returns, not a copy.
      EXPECT_EQ(p, QMPicture::findByPrimaryKey(p->photoID));  // the live record
    }
    EXPECT_EQ(ids, c.byId);
    // Each hash as the query of one hash finds it.
    byHash.forEach([&](std::string_view hash, const std::shared_ptr<QMPicture>& found) {
      EXPECT_EQ(found, QMPicture::firstInstanceWhere("fastHash = ?", {std::string(hash)})) << hash;
    });
  }
}

}  // namespace
