// Pixel dimensions from JPEG and PNG headers, checked against python3's own
// reading of the same header bytes, and from a library's manifest.
#include "platform/photos/image_header.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/foundation/test_support.h"
#include "platform/photos/asset_library.h"
#include "platform/photos/test_support.h"

namespace {

using platform::Bytes;
using platform::PixelSize;

// Each value keeps only its low eight bits, so callers can write bytes and marker codes as plain
// ints, without casts.
void append(Bytes& b, std::initializer_list<int> bytes) {
  for (int v : bytes) b.push_back(static_cast<std::uint8_t>(v));
}

// A JPEG segment: marker, length, payload.
void segment(Bytes& b, int marker, const Bytes& payload) {
  // The length field counts its own two bytes but not the marker. A 9-byte payload gives 11,
  // written high byte first as 0x00 0x0B.
  const std::size_t length = payload.size() + 2;
  append(b, {0xFF, marker, static_cast<int>(length >> 8), static_cast<int>(length & 0xFF)});
  b.insert(b.end(), payload.begin(), payload.end());
}

// A start-of-frame payload: precision 8, height then width as big-endian 16-bit values, then one
// component with sampling 0x11 and table 0. For 160 by 120 it is 08 00 78 00 A0 01 01 11 00.
Bytes frame(int width, int height) {
  return Bytes{8, static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
               static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width), 1, 1, 0x11, 0};
}

// A camera's JPEG: a real picture whose first segment is an APP1 with an EXIF
// payload holding a thumbnail (a whole small JPEG header, with its own
// frame) that must be skipped, long and full of marker-like bytes.
Bytes cameraJPEG(int width, int height) {
  const Bytes picture = photostest::jpegImage(width, height);
  Bytes b{0xFF, 0xD8};
  Bytes exif{'E', 'x', 'i', 'f', 0, 0};
  Bytes thumbnail{0xFF, 0xD8};
  // The thumbnail's own frame says 160 by 120. A reader that does not skip the APP1 segment by its
  // length would report that size instead of the picture's.
  segment(thumbnail, 0xC0, frame(160, 120));
  append(thumbnail, {0xFF, 0xD9});
  exif.insert(exif.end(), thumbnail.begin(), thumbnail.end());
  // Three thousand 0xFF bytes, so a scan for markers inside the payload finds nothing but
  // marker-like bytes.
  exif.resize(exif.size() + 3000, 0xFF);
  segment(b, 0xE1, exif);
  // The picture's own start marker is dropped (begin() + 2), so its segments follow the APP1
  // directly and its frame carries the real size.
  b.insert(b.end(), picture.begin() + 2, picture.end());
  return b;
}

Bytes png(std::uint32_t width, std::uint32_t height) {
  Bytes b{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // Width, then height, each as four bytes, high byte first: 70000 becomes 00 01 11 70.
  for (std::uint32_t v : {width, height})
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
  // Bit depth 8, colour type 2, and three zero method bytes complete the 13 data bytes. The last
  // four zeros fill the chunk's CRC slot, which the Python reference never reads.
  append(b, {8, 2, 0, 0, 0, 0, 0, 0, 0});
  return b;
}

// python3 reads the header bytes itself: "<width> <height>", or "none", a
// line per file.
constexpr const char* kReferenceScript = R"PY(
import struct, sys
def jpeg(d):
    i = 2
    while i < len(d):
        if d[i] != 0xFF: return None
        while d[i] == 0xFF: i += 1
        m = d[i]; i += 1
        if m == 0x01 or 0xD0 <= m <= 0xD8: continue
        if m in (0xD9, 0xDA): return None
        (n,) = struct.unpack('>H', d[i:i + 2])
        if 0xC0 <= m <= 0xCF and m not in (0xC4, 0xC8, 0xCC):
            h, w = struct.unpack('>HH', d[i + 3:i + 7])
            return (w, h)
        i += n
    return None
for name in sys.argv[1:]:
    data = open(name, 'rb').read()
    size = None
    if data[:8] == b'\x89PNG\r\n\x1a\n' and data[12:16] == b'IHDR':
        size = struct.unpack('>II', data[16:24])
    elif data[:2] == b'\xff\xd8':
        size = jpeg(data)
    print('%d %d' % size if size and size[0] and size[1] else 'none')
)PY";

std::vector<std::string> fromPython(const std::string& script, const std::vector<std::string>& files) {
  // Prefers /usr/bin/python3 when it is executable; otherwise the shell looks python3 up on its
  // PATH.
  const char* python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  std::string command = std::string(python) + " '" + script + "'";
  for (const auto& f : files) command += " '" + f + "'";
  std::istringstream out(platform::commandOutput(command));
  std::vector<std::string> lines;
  // One line per file, in the order the paths were passed. If Python fails, fewer lines come back,
  // and the caller's size check catches that.
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  return lines;
}

// Same form as the script prints ("W H" or "none"), so the reader's answer and Python's compare as
// plain strings.
std::string text(const std::optional<PixelSize>& size) {
  return size ? std::to_string(size->width) + " " + std::to_string(size->height) : "none";
}

TEST(ImageHeaderTest, DimensionsFromJPEGAndPNGHeadersMatchPythonsReading) {
  platform::TemporaryFolder folder;
  const std::string script = folder.path() + "/size.py";
  std::ofstream(script) << kReferenceScript;
  Bytes cut = cameraJPEG(403, 302);
  cut.resize(3100);  // ends inside the EXIF segment
  // A zero width has to give no size, because the script prints "none" whenever either dimension
  // is zero.
  Bytes zero = png(0, 10);
  const struct {
    const char* name;
    Bytes bytes;
    std::string expected;
  } cases[] = {
      {"camera.jpg", cameraJPEG(403, 302), "403 302"},
      {"portrait.jpg", cameraJPEG(108, 192), "108 192"},
      {"wide.png", png(70000, 3), "70000 3"},
      {"square.png", png(1, 1), "1 1"},
      {"cut.jpg", cut, "none"},
      {"zero.png", zero, "none"},
      {"text.txt", Bytes{'h', 'e', 'l', 'l', 'o'}, "none"},
  };
  std::vector<std::string> paths;
  for (const auto& c : cases) {
    paths.push_back(folder.path() + "/" + c.name);
    ASSERT_TRUE(photostest::writePlainFile(paths.back(), c.bytes));
  }
  const auto python = fromPython(script, paths);
  // Checked before indexing, since a failed interpreter returns fewer lines than there are files.
  ASSERT_EQ(python.size(), paths.size()) << "python3 reference failed";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    // The reference is held to the expected text first, so a later mismatch points at the reader
    // under test rather than at Python.
    ASSERT_EQ(python[i], cases[i].expected) << "the reference itself";
    // The file reader and the in-memory reader must both agree with the reference.
    EXPECT_EQ(text(platform::imagePixelSizeOfFile(paths[i])), python[i]);
    EXPECT_EQ(text(platform::imagePixelSize(cases[i].bytes)), python[i]);
  }
  EXPECT_EQ(text(platform::imagePixelSizeOfFile(folder.path() + "/missing.jpg")), "none");
}

// "told" has 100 by 200 in its manifest, which must win over its header's 403 by 302. "read" has
// no manifest size, so its header decides. The video's 100 zero bytes give no size.
TEST(ImageHeaderTest, TheManifestsDimensionsComeBeforeTheHeaders) {
  platform::TemporaryFolder folder;
  photostest::AssetFile told{"T", "told.JPG", cameraJPEG(403, 302)};
  told.dimensions = PixelSize{100, 200};
  photostest::AssetFile read{"R", "read.JPG", cameraJPEG(403, 302)};
  photostest::AssetFile video{"V", "clip.MOV", Bytes(100, 0), 1700000000, platform::ALAssetTypeVideo};
  photostest::writeLibrary(folder.path(), {told, read, video});
  auto library = platform::ALAssetsLibrary::create(folder.path());
  std::vector<std::optional<PixelSize>> sizes;
  photostest::Answer<bool> done;
  library->enumerateGroupsWithTypes(platform::ALAssetsGroupSavedPhotos, [&](auto g, bool*) {
    // A null group marks the end of the groups.
    if (!g) return;
    g->enumerateAssetsUsingBlock([&](auto a, std::int64_t, bool*) {
      // A null asset ends the enumeration. Without the set, the wait below would run out its ten
      // seconds and return nothing.
      if (!a) return done.set(true);
      sizes.push_back(a->defaultRepresentation()->dimensions());
    });
  }, nullptr);
  ASSERT_EQ(done.wait(), true);
  // The order is the manifest's, since writeLibrary puts every asset into one Camera Roll in the
  // order given.
  EXPECT_EQ(sizes, (std::vector<std::optional<PixelSize>>{PixelSize{100, 200}, PixelSize{403, 302}, std::nullopt}));
}

}  // namespace
