// The photo asset cache's registry of fast hashes and its set of missing
// assets, over the album test database.
#include "album/model/Cache/PXAssetCacheManager.h"

#include <functional>

#include "album/model/Models/PXBasePhoto.h"
#include "album/model/test_support.h"
#include "transfer/Services/QMUploadManager/QMUploadManager.h"

using platform::Value;

namespace {

class AssetCacheRegistryTest : public albumtest::AlbumModelTest {
 protected:
  void TearDown() override {
    cache().acceptHashKeyedPhoto({}, true);
    cache().emptyMissingAssetURLsAndReturn();
    AlbumModelTest::TearDown();
  }
  static PXAssetCacheManager& cache() { return PXAssetCacheManager::sharedInstance(); }
  static std::shared_ptr<PXLocalPhoto> photo(const std::string& id, std::optional<std::string> hash, bool save = true) {
    auto p = PXLocalPhoto::create();
    p->photoID = "assets-library://asset/asset.JPG?id=" + id + "&ext=JPG";
    p->fastHash = std::move(hash);
    if (save) {
      EXPECT_TRUE(p->save());
    }
    return p;
  }
  static std::map<std::string, std::string> registry() { return *cache().fastHashAssetURLDict(); }
  static std::string url(const std::string& id) { return "assets-library://asset/asset.JPG?id=" + id + "&ext=JPG"; }
};

TEST_F(AssetCacheRegistryTest, TheRegistryIsRebuiltFromTheRecordsAndExtendedOrReplacedWhole) {
  photo("1", std::string(32, 'a'));
  photo("2", std::string(32, 'b'));
  photo("3", std::nullopt);  // no fast hash: left out
  cache().reloadFastHashAssetURLsFromDB();
  const auto before = cache().fastHashAssetURLDict();
  EXPECT_EQ(registry(), (std::map<std::string, std::string>{{std::string(32, 'a'), url("1")},
                                                           {std::string(32, 'b'), url("2")}}));

  // Added: earlier entries stay, an equal hash is overridden; a reader keeps
  // the map it took.
  cache().acceptHashKeyedPhoto({photo("4", std::string(32, 'b'), false), photo("5", std::string(32, 'c'), false)}, false);
  EXPECT_EQ(registry(), (std::map<std::string, std::string>{{std::string(32, 'a'), url("1")},
                                                           {std::string(32, 'b'), url("4")},
                                                           {std::string(32, 'c'), url("5")}}));
  EXPECT_EQ(before->size(), 2u);
  EXPECT_EQ(before->at(std::string(32, 'b')), url("2"));
  EXPECT_EQ(cache().assetURLForFastHash(std::string(32, 'c')), url("5"));
  EXPECT_EQ(cache().assetURLForFastHash(std::string(32, 'd')), std::nullopt);

  // Rebuilt: exactly these records.
  cache().acceptHashKeyedPhoto({photo("6", std::string(32, 'd'), false)}, true);
  EXPECT_EQ(registry(), (std::map<std::string, std::string>{{std::string(32, 'd'), url("6")}}));
}

// Made ahead and put in place later, the registry ends as the one-step call
// leaves it, also when it was replaced in between (nothing of the change in
// between is lost).
TEST_F(AssetCacheRegistryTest, ARegistryMadeAheadEndsAsTheOneStepCallsEvenWhenReplacedMeanwhile) {
  const std::string a(32, 'a'), b(32, 'b'), c(32, 'c'), d(32, 'd');
  using Dict = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    std::function<void()> meanwhile;
    Dict expected;
  };
  const std::vector<Case> cases = {
      {"unchanged", [] {}, Dict{{a, url("1")}, {b, url("4")}, {c, url("5")}}},
      {"rebuilt meanwhile", [&] { cache().acceptHashKeyedPhoto({photo("6", d, false)}, true); },
       Dict{{b, url("4")}, {c, url("5")}, {d, url("6")}}},
      {"extended meanwhile", [&] { cache().acceptHashKeyedPhoto({photo("6", d, false), photo("7", b, false)}, false); },
       Dict{{a, url("1")}, {b, url("4")}, {c, url("5")}, {d, url("6")}}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    cache().acceptHashKeyedPhoto({photo("1", a, false), photo("2", b, false)}, true);
    const std::vector<std::shared_ptr<PXLocalPhoto>> added = {photo("4", b, false), photo("5", c, false)};
    const auto before = cache().fastHashAssetURLDict();
    auto addition = cache().prepareAddition(added);
    // Nothing changes until it is installed.
    EXPECT_EQ(cache().fastHashAssetURLDict(), before);
    const auto made = addition.made;
    test.meanwhile();
    const bool replaced = cache().fastHashAssetURLDict() != before;
    cache().installAddition(std::move(addition), added);
    EXPECT_EQ(registry(), test.expected);
    // The copy made ahead is what is in place when nothing replaced the registry.
    EXPECT_EQ(cache().fastHashAssetURLDict() == made, !replaced);
    EXPECT_EQ(before->size(), 2u);
  }
}

TEST_F(AssetCacheRegistryTest, MissingAssetsAreCollectedAnnouncedAndHandedOverOnce) {
  std::vector<std::string> announced;
  auto observation = platform::NotificationCenter::defaultCenter().addObserver(
      LocalAssetPhotoMissingNotification, nullptr, nullptr,
      [&](const platform::Notification& n) { announced.push_back(n.userInfo["assetURL"].text()); });
  cache().reportAssetURLMissing(url("1"));
  cache().reportAssetURLMissing(url("1"));
  // The engine's dropped task is reported by its asset URL; one without it is not.
  platform::NotificationCenter::defaultCenter().post(QMUploadTaskDeletedNotification, nullptr,
                                                     Value{{QMUploadTaskDeletedAssetUrlKey, url("2")}, {"error", "gone"}});
  platform::NotificationCenter::defaultCenter().post(QMUploadTaskDeletedNotification, nullptr, Value{{"error", "gone"}});
  EXPECT_EQ(announced, (std::vector<std::string>{url("1"), url("1"), url("2")}));
  EXPECT_EQ(cache().emptyMissingAssetURLsAndReturn(), (std::set<std::string>{url("1"), url("2")}));
  EXPECT_TRUE(cache().emptyMissingAssetURLsAndReturn().empty());
}

}  // namespace
