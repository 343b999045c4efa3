// The folder-backed photo library: lookups by URL, asset properties, groups
// with their filters and enumerations, refusals and the test switches, and
// the parse kept while the manifest stays the same.
#include "platform/photos/asset_library.h"

#include <gtest/gtest.h>

#include "platform/foundation/test_support.h"
#include "platform/photos/test_support.h"

namespace {

using platform::ALAssetsFilter;
using platform::ALAssetsGroup;
using platform::ALAssetsLibrary;
using platform::Bytes;
using platform::FolderAsset;
using photostest::AssetFile;

using LookupAnswer = std::pair<std::shared_ptr<FolderAsset>, platform::OptionalError>;

// What an enumeration of assets reported: the ids and indexes of its assets,
// and how many closing calls without asset came.
struct Seen {
  // Asset ids in the order the block received them, matched one to one with the filtered indexes
  // beside them.
  std::vector<std::string> ids;
  std::vector<std::int64_t> indexes;
  int ends = 0;
  // The defaulted equality compares all three fields, so one expectation checks the order, the
  // indexes and that exactly one closing call came.
  friend bool operator==(const Seen&, const Seen&) = default;
};

// Each test gets a fresh temporary folder holding five assets and four groups, and a library
// object of that folder.
class AssetLibraryTest : public ::testing::Test {
 protected:
  // The assets are P1 (JPEG bytes 1 to 5, date 1000), V1 (video, 2000), P2 (PNG, 3000), U1
  // (unknown type, 3500) and P3 (4000, turned right, with dimensions in the manifest). Under the
  // photo filter only P1, P2 and P3 remain.
  void SetUp() override {
    AssetFile video{"V1", "IMG_0002.MOV", Bytes(10000, 7), 2000, platform::ALAssetTypeVideo};
    video.duration = 12.5;
    // Clearing the default location leaves V1 without coordinates, so the lookup test can check
    // that it reports no CLLocation.
    video.location.reset();
    AssetFile unknown{"U1", "IMG_0004.DAT", Bytes{1}, 3500, platform::ALAssetTypeUnknown};
    AssetFile turned{"P3", "IMG_0005.JPG", Bytes{9, 9}, 4000};
    turned.orientation = platform::ALAssetOrientationRight;
    turned.dimensions = platform::PixelSize{3024, 4032};
    // "Trip" lists "gone", an id naming no asset, so that skipping can be checked. "Videos" holds
    // only V1, which the photo filter removes, and "Empty" holds nothing.
    photostest::writeLibrary(folder_.path(),
                             {{"P1", "IMG_0001.JPG", Bytes{1, 2, 3, 4, 5}, 1000}, video,
                              {"P2", "IMG_0003.PNG", Bytes{6, 7}, 3000}, unknown, turned},
                             {{"Camera Roll", platform::ALAssetsGroupSavedPhotos, {"P1", "V1", "P2", "U1", "P3"}},
                              {"Trip", platform::ALAssetsGroupAlbum, {"P3", "P1", "gone"}},
                              {"Videos", platform::ALAssetsGroupAlbum, {"V1"}},
                              {"Empty", platform::ALAssetsGroupAlbum, {}}});
  }
  // The switches belong to the folder, not to one library object, so they are reset here to stop a
  // refusal or a dropped request from lasting past a test.
  void TearDown() override {
    library_->setAccess(platform::ALAssetsLibraryAccess::Granted);
    // The loop reaches every request kind because AssetForURL is the enum's first value and
    // AddAsset its last.
    for (int r = 0; r <= static_cast<int>(platform::ALAssetsLibraryRequest::AddAsset); ++r)
      library_->setBehaviour(static_cast<platform::ALAssetsLibraryRequest>(r), platform::ALAssetsLibraryBehaviour::Answer);
  }

  static std::string urlOf(const std::string& id, const std::string& ext) {
    return "assets-library://asset/asset." + ext + "?id=" + id + "&ext=" + ext;
  }
  // The asset of `url`, or the error, from the library's answer.
  LookupAnswer lookup(const std::string& url, const std::shared_ptr<ALAssetsLibrary>& library = nullptr) {
    // Whichever callback fires first sets the answer. If the wait gives nothing, the caller gets
    // an empty pair: no asset and no error.
    photostest::Answer<LookupAnswer> a;
    // The fixture's library is used unless another object is passed in. Tests pass one to show
    // that objects of a folder share their state.
    auto& l = library ? library : library_;
    l->assetForURL(
        url,
        [&](std::shared_ptr<FolderAsset> asset) {
          // The library promises that every answer arrives on its serial queue.
          EXPECT_TRUE(l->queue()->isCurrent());
          a.set({std::move(asset), std::nullopt});
        },
        [&](const platform::Error& e) { a.set({nullptr, e}); });
    return a.wait().value_or(LookupAnswer{});
  }
  // The groups of `types` by name, or the error; the enumeration must end with one call without group.
  std::pair<std::vector<std::shared_ptr<ALAssetsGroup>>, platform::OptionalError> groups(
      std::uint32_t types = platform::ALAssetsGroupAll, bool stopAtFirst = false) {
    photostest::Answer<std::pair<std::vector<std::shared_ptr<ALAssetsGroup>>, platform::OptionalError>> a;
    std::vector<std::shared_ptr<ALAssetsGroup>> seen;
    library_->enumerateGroupsWithTypes(
        types,
        [&](std::shared_ptr<ALAssetsGroup> g, bool* stop) {
          EXPECT_TRUE(library_->queue()->isCurrent());
          ASSERT_TRUE(stop);
          // The call without a group closes the enumeration and hands over the groups gathered so
          // far. A failure answers instead with an empty list and the error.
          if (!g) return a.set({seen, std::nullopt});
          seen.push_back(g);
          // Setting the stop flag ends the enumeration, but the closing call without a group must
          // still come, or the wait would not end.
          if (stopAtFirst) *stop = true;
        },
        [&](const platform::Error& e) { a.set({{}, e}); });
    return a.wait().value_or(std::pair<std::vector<std::shared_ptr<ALAssetsGroup>>, platform::OptionalError>{});
  }
  // The groups are enumerated afresh on each call, so the group returned reflects the library as
  // it is now.
  std::shared_ptr<ALAssetsGroup> group(const std::string& name) {
    for (auto& g : groups().first) {
      if (g->name() == name) return g;
    }
    ADD_FAILURE() << "no group " << name;
    return nullptr;
  }
  // Runs an enumeration (`start` hands the block to one) to its end; the
  // block stops after `stopAfter` assets when given.
  Seen collect(const std::function<void(ALAssetsGroup::AssetBlock)>& start, int stopAfter = -1) {
    // The answer is set by the closing call, so an enumeration that never closes leaves the wait
    // empty and yields an empty Seen.
    photostest::Answer<Seen> a;
    Seen seen;
    start([&](std::shared_ptr<FolderAsset> asset, std::int64_t index, bool* stop) {
      EXPECT_TRUE(library_->queue()->isCurrent());
      if (!asset) {
        ++seen.ends;
        EXPECT_EQ(index, -1);
        return a.set(seen);
      }
      seen.ids.push_back(asset->info().id);
      seen.indexes.push_back(index);
      // The default -1 never equals a size, since the size is at least 1 once an asset has
      // arrived. In that case the block never stops the enumeration.
      if (static_cast<int>(seen.ids.size()) == stopAfter) *stop = true;
    });
    auto result = a.wait();
    // Nothing comes after the closing call.
    library_->queue()->sync([] {});
    EXPECT_EQ(seen.ends, 1);
    return result.value_or(Seen{});
  }

  // folder_ is declared before library_ and so is built first, which makes its path valid when the
  // library is created.
  platform::TemporaryFolder folder_;
  std::shared_ptr<ALAssetsLibrary> library_ = ALAssetsLibrary::create(folder_.path());
};

TEST_F(AssetLibraryTest, AssetsAreFoundByTheirURLsWithTheirPropertiesAndReadAtOffsets) {
  auto [asset, error] = lookup(urlOf("P1", "JPG"));
  ASSERT_TRUE(asset) << (error ? error->localizedDescription() : "");
  EXPECT_EQ(asset->type(), platform::ALAssetTypePhoto);
  EXPECT_EQ(asset->date()->seconds, 1000);
  EXPECT_EQ(asset->assetURL(), urlOf("P1", "JPG"));
  ASSERT_TRUE(asset->location());
  // This is the fixture's default coordinate. The location's timestamp is the asset's own date,
  // 1000.
  EXPECT_EQ(asset->location()->coordinate(), (platform::CLLocationCoordinate2D{31.25, 121.5}));
  EXPECT_EQ(asset->location()->timestamp().seconds, 1000);
  EXPECT_FALSE(asset->duration());
  EXPECT_EQ(asset->orientation(), platform::ALAssetOrientationUp);
  auto representation = asset->defaultRepresentation();
  EXPECT_EQ(representation->filename(), "IMG_0001.JPG");
  EXPECT_EQ(representation->size(), 5);
  EXPECT_EQ(representation->url(), urlOf("P1", "JPG"));
  // P1 has no width or height in the manifest, and its five bytes are not a JPEG header, so no
  // size can be read.
  EXPECT_FALSE(representation->dimensions()) << "neither the manifest nor the bytes tell them";
  std::uint8_t buffer[8] = {};
  // Reading three bytes at offset 1 of {1,2,3,4,5} copies {2,3,4}.
  EXPECT_EQ(representation->getBytes(buffer, 1, 3, nullptr), 3u);
  EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{2, 3, 4}));
  // At offset 3 only two of the five bytes remain, so asking for eight copies two. At offset 5,
  // the size, nothing is copied.
  EXPECT_EQ(representation->getBytes(buffer, 3, 8, nullptr), 2u);  // up to the end
  EXPECT_EQ(representation->getBytes(buffer, 5, 8, nullptr), 0u);

  auto video = lookup(urlOf("V1", "MOV")).first;
  ASSERT_TRUE(video);
  EXPECT_EQ(video->type(), platform::ALAssetTypeVideo);
  EXPECT_EQ(video->duration(), 12.5);
  EXPECT_FALSE(video->location()) << "no coordinate in the manifest";

  auto turned = lookup(urlOf("P3", "JPG")).first;
  ASSERT_TRUE(turned);
  EXPECT_EQ(turned->orientation(), platform::ALAssetOrientationRight);
  EXPECT_EQ(turned->defaultRepresentation()->dimensions(), (platform::PixelSize{3024, 4032}));

  // An unknown id is not a failure: the answer is no asset and no error.
  auto [none, noError] = lookup(urlOf("P9", "JPG"));
  EXPECT_FALSE(none);
  EXPECT_FALSE(noError);
}

TEST_F(AssetLibraryTest, TheCameraRollIsEnumeratedNewestFirstAndAtIndexesUnderItsFilter) {
  auto roll = group("Camera Roll");
  ASSERT_TRUE(roll);
  EXPECT_EQ(roll->type(), platform::ALAssetsGroupSavedPhotos);
  struct Case {
    ALAssetsFilter filter;
    std::size_t count;
    Seen inOrder, newestFirst;
  };
  // Indexes count positions under the filter, not in the manifest. Under AllPhotos, P3 is index 2
  // even though it is fifth in the camera roll.
  const Case cases[] = {
      {ALAssetsFilter::AllAssets, 5, {{"P1", "V1", "P2", "U1", "P3"}, {0, 1, 2, 3, 4}, 1},
       {{"P3", "U1", "P2", "V1", "P1"}, {4, 3, 2, 1, 0}, 1}},
      {ALAssetsFilter::AllPhotos, 3, {{"P1", "P2", "P3"}, {0, 1, 2}, 1}, {{"P3", "P2", "P1"}, {2, 1, 0}, 1}},
      {ALAssetsFilter::AllVideos, 1, {{"V1"}, {0}, 1}, {{"V1"}, {0}, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.filter));
    roll->setAssetsFilter(c.filter);
    EXPECT_EQ(roll->numberOfAssets(), c.count);
    EXPECT_EQ(collect([&](auto block) { roll->enumerateAssetsUsingBlock(block); }), c.inOrder);
    EXPECT_EQ(collect([&](auto block) { roll->enumerateAssetsWithOptions(platform::NSEnumerationReverse, block); }),
              c.newestFirst);
  }

  // At an index set, in reverse: indexes past the end are skipped.
  roll->setAssetsFilter(ALAssetsFilter::AllAssets);
  // Index 9 is past the five assets and is skipped. The rest come reversed: 4, 2, 0.
  EXPECT_EQ(collect([&](auto block) { roll->enumerateAssetsAtIndexes({0, 2, 4, 9}, platform::NSEnumerationReverse, block); }),
            (Seen{{"P3", "P2", "P1"}, {4, 2, 0}, 1}));
  // The indexes are given out of order but reported in index order: V1 at 1, then U1 at 3.
  EXPECT_EQ(collect([&](auto block) { roll->enumerateAssetsAtIndexes({3, 1}, 0, block); }),
            (Seen{{"V1", "U1"}, {1, 3}, 1}));
  roll->setAssetsFilter(ALAssetsFilter::AllPhotos);
  // Under AllPhotos the assets at indexes 1 and 2 are P2 and P3, reported newest first.
  EXPECT_EQ(collect([&](auto block) { roll->enumerateAssetsAtIndexes({1, 2}, platform::NSEnumerationReverse, block); }),
            (Seen{{"P3", "P2"}, {2, 1}, 1}));

  // The stop flag ends the enumeration after one asset; the closing call still comes.
  EXPECT_EQ(collect([&](auto block) { roll->enumerateAssetsWithOptions(platform::NSEnumerationReverse, block); }, 1),
            (Seen{{"P3"}, {2}, 1}));
}

TEST_F(AssetLibraryTest, GroupsComeInOrderByTypeAndAGroupWithoutAssetsUnderItsFilterEndsAtOnce) {
  auto [all, error] = groups();
  ASSERT_FALSE(error);
  std::vector<std::string> names;
  for (const auto& g : all) names.push_back(g->name());
  // Groups arrive in the manifest's order.
  EXPECT_EQ(names, (std::vector<std::string>{"Camera Roll", "Trip", "Videos", "Empty"}));

  names.clear();
  for (const auto& g : groups(platform::ALAssetsGroupAlbum).first) names.push_back(g->name());
  EXPECT_EQ(names, (std::vector<std::string>{"Trip", "Videos", "Empty"}));
  // Stopping after the first group still ends with the closing call.
  EXPECT_EQ(groups(platform::ALAssetsGroupAll, true).first.size(), 1u) << "stopped at the first group";

  // An album keeps its own order; an id that names no asset is left out.
  auto trip = group("Trip");
  // Trip lists three ids. "gone" names no asset, so it has two assets.
  EXPECT_EQ(trip->numberOfAssets(), 2u);
  EXPECT_EQ(collect([&](auto block) { trip->enumerateAssetsUsingBlock(block); }), (Seen{{"P3", "P1"}, {0, 1}, 1}));

  // Neither group has a photo: Videos holds only V1, and Empty nothing. Each enumeration therefore
  // consists of the closing call alone.
  for (const char* name : {"Videos", "Empty"}) {
    auto g = group(name);
    g->setAssetsFilter(ALAssetsFilter::AllPhotos);
    EXPECT_EQ(g->numberOfAssets(), 0u) << name;
    EXPECT_EQ(collect([&](auto block) { g->enumerateAssetsWithOptions(platform::NSEnumerationReverse, block); }),
              (Seen{{}, {}, 1}))
        << name;
  }
}

TEST_F(AssetLibraryTest, ADeletedAssetIsFoundNeitherByEnumerationNorByURL) {
  ASSERT_TRUE(lookup(urlOf("P2", "PNG")).first);
  // The asset is removed from the folder outside this library object, and the next request must
  // notice the changed manifest.
  photostest::removeAsset(folder_.path(), "P2");
  auto [gone, error] = lookup(urlOf("P2", "PNG"));
  EXPECT_FALSE(gone);
  EXPECT_FALSE(error);
  // The group is taken after the removal, since a group shows the library as it was when reported.
  auto roll = group("Camera Roll");
  EXPECT_EQ(collect([&](auto block) { roll->enumerateAssetsWithOptions(platform::NSEnumerationReverse, block); }).ids,
            (std::vector<std::string>{"P3", "U1", "V1", "P1"}));
}

TEST_F(AssetLibraryTest, TheManifestIsParsedOncePerChange) {
  // The counting file system is installed only for this scope and counts every open for reading.
  platform::FaultInjectingFileSystem counting;
  platform::ScopedFileSystem use(counting);
  auto opens = [&] { return counting.calls(platform::FileOperation::OpenForReading); };
  ASSERT_TRUE(lookup(urlOf("P1", "JPG")).first);
  // The count after the first lookup includes its single read of the manifest.
  const int afterFirst = opens();
  // Hits, a miss (P9) and a group enumeration all answer from the kept parse and open no file.
  for (const auto& url : {urlOf("P1", "JPG"), urlOf("P2", "PNG"), urlOf("P3", "JPG"), urlOf("P9", "JPG")})
    lookup(url);
  groups();
  EXPECT_EQ(opens(), afterFirst) << "the manifest was read again although it did not change";
  // Another library object of the folder shares the parse.
  EXPECT_TRUE(lookup(urlOf("P1", "JPG"), ALAssetsLibrary::create(folder_.path())).first);
  EXPECT_EQ(opens(), afterFirst);

  // Changed by someone else: read again, once.
  photostest::writeLibrary(folder_.path(), {{"P7", "IMG_0007.JPG", Bytes{7}, 7000}});
  EXPECT_TRUE(lookup(urlOf("P7", "JPG")).first);
  EXPECT_FALSE(lookup(urlOf("P1", "JPG")).first);
  EXPECT_EQ(opens(), afterFirst + 1);
}

TEST_F(AssetLibraryTest, AFolderWithoutManifestIsAnEmptyCameraRollAndABrokenOneAnErrorOfItsOwn) {
  platform::TemporaryFolder empty;
  // The subfolder does not exist, which still gives a camera roll with no assets rather than a
  // failure.
  auto library = ALAssetsLibrary::create(empty.path() + "/not yet");
  photostest::Answer<std::vector<std::string>> names;
  std::vector<std::string> seen;
  library->enumerateGroupsWithTypes(
      platform::ALAssetsGroupSavedPhotos,
      [&](std::shared_ptr<ALAssetsGroup> g, bool*) {
        if (!g) return names.set(seen);
        seen.push_back(g->name() + " " + std::to_string(g->numberOfAssets()));
      },
      [&](const platform::Error& e) { names.set({e.localizedDescription()}); });
  EXPECT_EQ(names.wait(), (std::vector<std::string>{"Camera Roll 0"}));
  auto [none, error] = lookup(urlOf("P1", "JPG"), library);
  EXPECT_FALSE(none);
  EXPECT_FALSE(error);

  // A manifest naming a file outside the folder, or no JSON object, is refused as a whole.
  for (const char* text : {R"({"assets": [{"id": "X", "file": "../secret"}]})", "[1, 2]", "{"}) {
    platform::writeFileAtomically(folder_.path() + "/manifest.json", text);
    auto answer = lookup(urlOf("P1", "JPG"));
    EXPECT_FALSE(answer.first);
    ASSERT_TRUE(answer.second) << text;
    EXPECT_EQ(answer.second->code, platform::ALAssetsLibraryUnknownError) << text;
  }
}

TEST_F(AssetLibraryTest, ARefusedLibraryAnswersEveryFailureCallbackWithItsError) {
  // This group is taken while access is granted, so the test also shows that an existing group
  // obeys a later refusal.
  auto roll = group("Camera Roll");  // reported before the refusal
  const struct {
    platform::ALAssetsLibraryAccess access;
    std::int64_t code;
  } cases[] = {{platform::ALAssetsLibraryAccess::DeniedByUser, platform::ALAssetsLibraryAccessUserDeniedError},
               {platform::ALAssetsLibraryAccess::DeniedGlobally, platform::ALAssetsLibraryAccessGloballyDeniedError}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // Set on another library object of the folder: the refusal is the folder's.
    ALAssetsLibrary::create(folder_.path())->setAccess(c.access);
    auto [asset, lookupError] = lookup(urlOf("P1", "JPG"));
    EXPECT_FALSE(asset);
    ASSERT_TRUE(lookupError);
    EXPECT_TRUE(lookupError->is(platform::ALAssetsLibraryErrorDomain, c.code));
    auto [none, enumerationError] = groups();
    EXPECT_TRUE(none.empty());
    ASSERT_TRUE(enumerationError);
    EXPECT_TRUE(enumerationError->is(platform::ALAssetsLibraryErrorDomain, c.code));
    // An enumeration of assets has no failure callback: it ends at once.
    EXPECT_EQ(collect([&](auto block) { roll->enumerateAssetsUsingBlock(block); }), (Seen{{}, {}, 1}));
  }
  // setAuthorized(true) maps to Granted. The same group then reports all five assets again.
  library_->setAuthorized(true);
  EXPECT_TRUE(lookup(urlOf("P1", "JPG")).first);
  EXPECT_EQ(collect([&](auto block) { roll->enumerateAssetsUsingBlock(block); }).ids.size(), 5u);
}

TEST_F(AssetLibraryTest, EachRequestKindCanBeToldNeverToAnswerOrToFail) {
  using R = platform::ALAssetsLibraryRequest;
  using B = platform::ALAssetsLibraryBehaviour;
  auto roll = group("Camera Roll");
  auto trip = group("Trip");
  auto p1 = lookup(urlOf("P1", "JPG")).first;
  // Starts one request of a kind; `answered` counts its callbacks, `failures` its errors.
  struct Calls {
    int answered = 0;
    std::vector<std::int64_t> failures;
  };
  // Starts one request of the given kind. The answer and failure closures count into `calls`,
  // which each closure captures by reference.
  auto start = [&](R kind, Calls& calls) {
    auto answer = [&calls] { ++calls.answered; };
    auto failure = [&calls](const platform::Error& e) {
      ++calls.answered;
      calls.failures.push_back(e.code);
    };
    switch (kind) {
      case R::AssetForURL: return library_->assetForURL(urlOf("P1", "JPG"), [=](auto) { answer(); }, failure);
      case R::EnumerateGroups:
        return library_->enumerateGroupsWithTypes(platform::ALAssetsGroupAll, [=](auto g, bool*) {
          if (!g) answer();
        }, failure);
      case R::EnumerateAssets:
        return roll->enumerateAssetsUsingBlock([=, &calls](auto a, std::int64_t, bool*) {
          // An asset reported while enumeration is failing is recorded as code 0, so the failures
          // check below catches it.
          if (a) calls.failures.push_back(0);  // an asset, where a failing enumeration shows none
          else answer();
        });
      case R::Write:
        return library_->writeImageDataToSavedPhotosAlbum(Bytes{0xFF, 0xD8, 0xFF, 0xD9}, {}, [=](std::string, auto e) {
          if (e) failure(*e);
          else answer();
        });
      case R::AddGroup: return library_->addAssetsGroupAlbumWithName("New", [=](auto) { answer(); }, failure);
      case R::AddAsset: return library_->addAssetURL(urlOf("P1", "JPG"), "云舟", answer, failure);
    }
  };
  for (R kind : {R::AssetForURL, R::EnumerateGroups, R::EnumerateAssets, R::Write, R::AddGroup, R::AddAsset}) {
    SCOPED_TRACE(static_cast<int>(kind));
    library_->setBehaviour(kind, B::NeverAnswer);
    Calls never;
    start(kind, never);
    // The empty sync returns once every request queued before has been handled. A dropped request
    // has then had every chance to call back.
    library_->queue()->sync([] {});  // every request made before has been handled
    EXPECT_EQ(never.answered, 0);

    library_->setBehaviour(kind, B::Fail);
    Calls failing;
    start(kind, failing);
    library_->queue()->sync([] {});
    EXPECT_EQ(failing.answered, 1);
    // An asset enumeration cannot report an error, so a failing one answers only with its closing
    // call and records no code.
    const auto expected = kind == R::EnumerateAssets ? std::vector<std::int64_t>{}
                                                     : std::vector<std::int64_t>{platform::ALAssetsLibraryUnknownError};
    EXPECT_EQ(failing.failures, expected);

    library_->setBehaviour(kind, B::Answer);
  }
  // The synchronous addition to an album fails while its kind is switched; it never hangs.
  for (B behaviour : {B::NeverAnswer, B::Fail}) {
    library_->setBehaviour(R::AddAsset, behaviour);
    platform::OptionalError error;
    EXPECT_FALSE(trip->addAsset(p1, &error));
    EXPECT_EQ(error->code, platform::ALAssetsLibraryUnknownError);
  }
}

}  // namespace
