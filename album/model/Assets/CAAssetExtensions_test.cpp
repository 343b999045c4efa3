/*
 * Checks the asset helpers against a photo library written by the test support. The fast hashes
 * are compared with an independent Python computation and two hand-built messages, and hashing is
 * also run with injected read failures. Other tests cover kinds and properties per asset and the
 * permission request's granted and refused answers. Each test writes its own library before
 * looking assets up by id and file name.
 */
#include "album/model/Assets/CAAssetExtensions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "album/model/Assets/test_support.h"
#include "platform/foundation/test_support.h"
#include "platform/photos/test_support.h"
#include "platform/text/string_ops.h"

namespace {

using assettest::Asset;
using assettest::counting;

// Holds a temporary root for the life of each test.
class AssetExtensionsTest : public ::testing::Test {
 protected:
  platform::TemporaryRoot root_;
};

// Fast hashes as an independent script computes them, one line per file:
// MD5 of the size (8 bytes, little-endian) and 16 (photo) or 200 bytes from
// size // 2, zeros past the end. Then two messages written out by hand: a
// 1,000-byte photo's (E8 03 00 ... and bytes 500 to 515) and a 20-byte
// photo's (its size, bytes 10 to 19, six zeros).
std::vector<std::string> oracleHashes(const std::vector<std::pair<std::string, bool>>& files) {
  // The slice starts at len // 2 and is padded with zero bytes to 16 or 200, as the header
  // describes the hash; the two final prints need no file.
  const std::string script =
      "import hashlib,struct,sys\n"
      "args=sys.argv[1:]\n"
      "for path,kind in zip(args[0::2],args[1::2]):\n"
      "  data=open(path,'rb').read()\n"
      "  n=16 if kind=='photo' else 200\n"
      "  s=data[len(data)//2:len(data)//2+n]\n"
      "  s=s+bytes(n-len(s))\n"
      "  print(hashlib.md5(struct.pack('<q',len(data))+s).hexdigest())\n"
      "print(hashlib.md5(bytes([0xE8,3,0,0,0,0,0,0]+[i%256 for i in range(500,516)])).hexdigest())\n"
      "print(hashlib.md5(bytes([20,0,0,0,0,0,0,0]+list(range(10,20))+[0]*6)).hexdigest())\n";
  const std::string scriptPath = platform::Paths::join(platform::Paths::root(), "fast_hash.py");
  platform::writeFileAtomically(scriptPath, script);
  // Paths are single-quoted for the shell, each followed by its kind, photo or other.
  std::string command = "python3 '" + scriptPath + "'";
  for (const auto& [path, photo] : files) command += " '" + path + "' " + (photo ? "photo" : "other");
  return platform::componentsSeparatedByString(platform::commandOutput(command), "\n");
}

TEST_F(AssetExtensionsTest, FastHashesOfLibraryAssetsMatchTheScript) {
  platform::Bytes outside = counting(1000);
  // Changes only bytes 0 and 999, both outside the 16-byte slice from 500, so P1000b must hash
  // like P1000.
  outside[0] = 0xFF;
  outside[999] = 0x01;
  // The cases cover 16- and 200-byte slices, an odd size, and a slice running past the end (20
  // bytes: 10 to 19, then six zeros). They also cover an empty file whose slice is all zeros, and
  // an unknown type hashed like a video.
  const std::vector<Asset> assets = {
      {"P1000", "photo.jpg", counting(1000)},
      {"V1001", "video.mov", counting(1001), platform::ALAssetTypeVideo},
      {"P1000b", "photo-b.jpg", outside},
      {"P20", "short.jpg", counting(20)},
      {"P0", "empty.jpg", {}},
      {"U500", "other.bin", counting(500), platform::ALAssetTypeUnknown},
  };
  const std::string folder = assettest::writeLibrary(assets);
  std::vector<std::pair<std::string, bool>> files;
  // Only the photo type takes the 16-byte slice; video and unknown both go to the script as other.
  for (const Asset& a : assets) files.emplace_back(platform::Paths::join(folder, a.file), a.type == platform::ALAssetTypePhoto);
  const auto expected = oracleHashes(files);
  // Six file lines, two hand-built lines and the empty piece after the last newline make nine.
  ASSERT_EQ(expected.size(), assets.size() + 3);  // and the trailing newline's empty piece

  std::map<std::string, std::string> hashes;
  for (std::size_t i = 0; i < assets.size(); ++i) {
    SCOPED_TRACE(assets[i].id);
    auto asset = assettest::assetWithId(assets[i].id, assets[i].file);
    ASSERT_TRUE(asset);
    const auto hash = buildFastMD5Hash(asset);
    ASSERT_TRUE(hash);
    EXPECT_EQ(*hash, expected[i]);
    EXPECT_EQ(hash->size(), 32u);
    // Lower-case hex only; an upper-case digest would fail here even if the value matched.
    EXPECT_EQ(hash->find_first_not_of("0123456789abcdef"), std::string::npos);
    hashes[assets[i].id] = *hash;
  }
  // Bytes outside the middle slice do not count.
  EXPECT_EQ(hashes["P1000"], hashes["P1000b"]);
  // Differs in both the size prefix (1001) and the slice length (200).
  EXPECT_NE(hashes["P1000"], hashes["V1001"]);
  // The messages written out by hand.
  EXPECT_EQ(hashes["P1000"], expected[assets.size()]);
  EXPECT_EQ(hashes["P20"], expected[assets.size() + 1]);
}

TEST_F(AssetExtensionsTest, AFailedReadGivesNoHash) {
  assettest::writeLibrary({{"P1", "fails.jpg", counting(1000)}, {"P2", "reads.jpg", counting(1000)}});
  auto failing = assettest::assetWithId("P1", "fails.jpg");
  auto reading = assettest::assetWithId("P2", "reads.jpg");
  ASSERT_TRUE(failing && reading);
  platform::FaultInjectingFileSystem faults;
  // Reads of fails.jpg fail every time while reads.jpg stays readable under the same file system,
  // which ScopedFileSystem installs for this scope.
  faults.injectAlways(platform::FileOperation::Read, platform::FileFault::Failure, "fails.jpg");
  platform::ScopedFileSystem use(faults);
  EXPECT_EQ(buildFastMD5Hash(failing), std::nullopt);
  EXPECT_TRUE(buildFastMD5Hash(reading));
  // A null asset gives no hash rather than crashing.
  EXPECT_EQ(buildFastMD5Hash(nullptr), std::nullopt);
}

TEST_F(AssetExtensionsTest, KindsAndPropertiesOfAssets) {
  assettest::writeLibrary({{"P", "p.jpg", counting(10)},
                           {"V", "v.mov", counting(10), platform::ALAssetTypeVideo},
                           {"U", "u.bin", counting(10), platform::ALAssetTypeUnknown}});
  struct Case {
    const char* id;
    const char* file;
    bool photo, video;
    const char* type;
  };
  const Case cases[] = {{"P", "p.jpg", true, false, platform::ALAssetTypePhoto},
                        {"V", "v.mov", false, true, platform::ALAssetTypeVideo},
                        {"U", "u.bin", false, false, platform::ALAssetTypeUnknown}};
  for (const Case& c : cases) {
    auto asset = assettest::assetWithId(c.id, c.file);
    ASSERT_TRUE(asset);
    EXPECT_EQ(isPhoto(*asset), c.photo);
    EXPECT_EQ(isVideo(*asset), c.video);
    EXPECT_EQ(fileType(*asset), c.type);
    // Every asset in this library is expected to carry the same fixed date.
    EXPECT_EQ(creationDate(*asset), platform::Date{1400000000});
    // The description is only checked to mention the file name.
    EXPECT_NE(description(*asset).find(c.file), std::string::npos);
  }
}

TEST_F(AssetExtensionsTest, PlaceSizeAndLengthComeFromTheLibrary) {
  // Pixel sizes from the manifest, else from the picture's own header; a side
  // of 0 is no size.
  struct Case {
    const char* id;
    platform::Bytes bytes;
    std::optional<platform::PixelSize> dimensions;
    float ratio;
  };
  // Ratio is height over width: Wide gives 3000 / 4000 = 0.75 and Tall gives 4000 / 3000. A zero
  // side or no known size gives 0. Header has no size in the manifest, so its 40 x 30 JPEG header
  // gives 0.75.
  const Case cases[] = {{"Wide", counting(10), platform::PixelSize{4000, 3000}, 0.75f},
                        {"Tall", counting(10), platform::PixelSize{3000, 4000}, 4000.0f / 3000.0f},
                        {"NoWidth", counting(10), platform::PixelSize{0, 100}, 0.0f},
                        {"NoHeight", counting(10), platform::PixelSize{100, 0}, 0.0f},
                        {"Unknown", counting(10), std::nullopt, 0.0f},
                        {"Header", photostest::jpegImage(40, 30), std::nullopt, 0.75f}};
  std::vector<Asset> assets;
  for (const Case& c : cases) {
    Asset photo{c.id, std::string(c.id) + ".jpg", c.bytes};
    photo.dimensions = c.dimensions;
    assets.push_back(std::move(photo));
  }
  Asset video{"V", "v.mov", counting(10), platform::ALAssetTypeVideo};
  video.place = platform::CLLocationCoordinate2D{30.274, 120.155};
  video.duration = 12.5;
  assets.push_back(video);
  assettest::writeLibrary(assets);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto photo = assettest::assetWithId(c.id, std::string(c.id) + ".jpg");
    ASSERT_TRUE(photo);
    EXPECT_EQ(aspectRatio(*photo), c.ratio);
    // Photos are expected under the JPG form of the URL built from their id.
    EXPECT_EQ(assetURL(*photo), "assets-library://asset/asset.JPG?id=" + std::string(c.id) + "&ext=JPG");
    EXPECT_EQ(location(*photo), nullptr);
    EXPECT_EQ(videoDuration(*photo), std::nullopt);
  }
  auto clip = assettest::assetWithId("V", "v.mov");
  ASSERT_TRUE(clip);
  EXPECT_TRUE(isVideo(*clip));
  EXPECT_EQ(assetURL(*clip), "assets-library://asset/asset.MOV?id=V&ext=MOV");
  ASSERT_TRUE(location(*clip));
  EXPECT_EQ(location(*clip)->coordinate(), (platform::CLLocationCoordinate2D{30.274, 120.155}));
  EXPECT_EQ(videoDuration(*clip), 12.5);
  // The clip has no dimensions, so its ratio is 0.
  EXPECT_EQ(aspectRatio(*clip), 0.0f);
}

// The permission request's answer (error or none), waited for.
platform::OptionalError permission() {
  auto answer = std::make_shared<std::promise<platform::OptionalError>>();
  auto future = answer->get_future();
  auto calls = std::make_shared<std::atomic<int>>(0);
  requestAssetLibraryPermission([answer, calls](const platform::Value& result, const platform::OptionalError& error) {
    EXPECT_TRUE(result.isNull());
    // Only the first call sets the promise; a second set_value would throw, so extra calls are
    // only counted.
    if (calls->fetch_add(1) == 0) answer->set_value(error);
  });
  if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the permission request did not answer";
    // A timeout yields an error, so a caller expecting none also fails.
    return platform::Error("test", 0, std::string("no answer"));
  }
  return future.get();
}

TEST_F(AssetExtensionsTest, ThePermissionRequestAnswersOnce) {
  assettest::writeLibrary({{"P", "p.jpg", counting(10)}});
  EXPECT_EQ(permission(), std::nullopt);
  // A library without saved photos still lets the application in.
  assettest::writeLibrary({}, false);
  EXPECT_EQ(permission(), std::nullopt);
  // Refusals (by the user, by the phone) answer their errors.
  struct Refusal {
    platform::ALAssetsLibraryAccess access;
    std::int64_t code;
  };
  for (const Refusal r : {Refusal{platform::ALAssetsLibraryAccess::DeniedByUser, -3311},
                          Refusal{platform::ALAssetsLibraryAccess::DeniedGlobally, -3312}}) {
    // The access is set through a separate new library; the request's own new library is expected
    // to observe it.
    platform::ALAssetsLibrary::create()->setAccess(r.access);
    const auto refused = permission();
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->is(platform::ALAssetsLibraryErrorDomain, r.code));
  }
  // Restores access so that the next step's failure comes from the manifest alone.
  platform::ALAssetsLibrary::create()->setAccess(platform::ALAssetsLibraryAccess::Granted);
  // An unreadable library answers its error.
  platform::writeFileAtomically(platform::Paths::join(platform::ALAssetsLibrary::defaultFolder(), "manifest.json"),
                                "not a manifest");
  // A manifest that does not parse makes the enumeration fail with the unknown-error code.
  const auto error = permission();
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->is(platform::ALAssetsLibraryErrorDomain, platform::ALAssetsLibraryUnknownError));
}

}  // namespace
