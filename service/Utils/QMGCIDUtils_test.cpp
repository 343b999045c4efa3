/*
 * Checks content ids against an independent Python computation, for files and in-memory assets
 * whose sizes sit around the page and block boundaries. It also covers the nil id, the list-to-id
 * rule, failing reads through an injected file system and asset, file URLs and the comparison
 * rules.
 */
#include "service/Utils/QMGCIDUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "platform/foundation/file_system.h"
#include "service/Utils/DigestAdditions.h"
#include "service/Utils/test_support.h"

using platform::Bytes;
using utils_test::MemoryAsset;
using utils_test::pseudoRandomBytes;
using utils_test::TempFolder;

namespace {

// An independent computation of the content id with Python's hashlib.
constexpr const char* kReferenceScript = R"PY(
import hashlib, sys
data = open(sys.argv[1], 'rb').read()
BLOCK, PAGE = 4194304, 4096
if not data:
    print('F' * 40)
    print('F' * 40)
    sys.exit(0)
cids = []
for b in range(0, len(data), BLOCK):
    block = data[b:b + BLOCK]
    pages = b''.join(hashlib.md5(block[p:p + PAGE]).digest() for p in range(0, len(block), PAGE))
    cids.append(hashlib.sha1(pages).digest())
gcid = cids[0] if len(cids) == 1 else hashlib.sha1(b''.join(cids)).digest()
print(gcid.hex().upper())
print(','.join(c.hex().upper() for c in cids))
)PY";

// The script's output, parsed: the first line is the content id text and the second the
// comma-separated block id texts. For an empty file the script prints the nil text on both lines,
// matching the one-entry list that stringArrayWithCIDList gives for the nil list.
struct Reference {
  std::string gcid;
  std::vector<std::string> cids;
};

Reference pythonReference(const std::string& scriptPath, const std::string& filePath) {
  // Debian's interpreter directly: a version manager's shim costs a second per call.
  const char* python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  // The content file becomes sys.argv[1] of the script.
  std::string command = std::string(python) + " '" + scriptPath + "' '" + filePath + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  // No pipe or no output leaves gcid empty, which the caller's 40-character assertion reports.
  if (!pipe) return {};
  std::string output;
  char chunk[512];
  while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
  ::pclose(pipe);
  Reference ref;
  auto newline = output.find('\n');
  if (newline == std::string::npos) return ref;
  ref.gcid = output.substr(0, newline);
  std::string rest = output.substr(newline + 1);
  // Drops the final newline so the last block id carries no trailing "\n".
  if (!rest.empty() && rest.back() == '\n') rest.pop_back();
  std::size_t start = 0;
  // Splits on commas; the loop ends after the piece that has no comma after it.
  while (start <= rest.size()) {
    auto comma = rest.find(',', start);
    ref.cids.push_back(rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return ref;
}

void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Parameterised by content size; each case gets its own temporary folder.
class GcidFileTest : public ::testing::TestWithParam<std::size_t> {
 protected:
  TempFolder tmp;
};

TEST_P(GcidFileTest, FileAndAssetMatchIndependentComputation) {
  const std::size_t size = GetParam();
  const std::string script = tmp.path() + "/gcid.py";
  std::ofstream(script) << kReferenceScript;
  const std::string file = tmp.path() + "/content-" + std::to_string(size) + ".bin";
  const Bytes content = pseudoRandomBytes(size, 0x1234 + size);
  writeFile(file, content);

  const Reference ref = pythonReference(script, file);
  ASSERT_EQ(ref.gcid.size(), 40u) << "python3 reference failed";

  auto gcid = QMGCIDUtils::gcidForURL(file);
  ASSERT_TRUE(gcid.has_value());
  EXPECT_EQ(QMGCIDUtils::stringWithGCID(gcid), ref.gcid);
  // The block id list is compared entry by entry, so a mismatch shows which block differs.
  EXPECT_EQ(QMGCIDUtils::stringArrayWithCIDList(QMGCIDUtils::cidListForURL(file)), ref.cids);

  auto asset = std::make_shared<MemoryAsset>(content);
  EXPECT_EQ(QMGCIDUtils::stringWithGCID(QMGCIDUtils::gcidForAsset(asset)), ref.gcid);
  // An empty asset is never read, because cidListForAsset returns the nil id first; otherwise
  // there is one read per 4 MiB block, for example three for 10485761 bytes.
  const std::size_t expectedBlocks = size == 0 ? 0 : (size - 1) / QMGCIDUtils::kBlockSize + 1;
  EXPECT_EQ(static_cast<std::size_t>(asset->reads), expectedBlocks) << "one read per block";
}

// Zero covers the nil id, and the other sizes straddle each boundary: one byte, exactly one page
// and one byte past it, exactly one block and one byte past it, and 10485761 bytes for three
// blocks with a short last one.
INSTANTIATE_TEST_SUITE_P(Sizes, GcidFileTest,
                         ::testing::Values(0, 1, 4096, 4097, 4194304, 4194305, 10485761),
                         [](const auto& info) { return "Bytes" + std::to_string(info.param); });

TEST(QMGCIDUtils, NilId) {
  EXPECT_EQ(QMGCIDUtils::nilGCIDString(), std::string(40, 'F'));
  EXPECT_EQ(QMGCIDUtils::nilGCID(), Bytes(20, 0xFF));
  EXPECT_EQ(QMGCIDUtils::stringWithGCID(std::nullopt), std::string(40, 'F'));
  EXPECT_EQ(QMGCIDUtils::stringArrayWithCIDList(std::nullopt), std::vector<std::string>{std::string(40, 'F')});
}

TEST(QMGCIDUtils, OneByteIsSha1OfThePageMd5) {
  const Bytes one{0x61};
  // One byte is one page and one block, so both its block id and its content id are the SHA-1 of
  // that page's MD5.
  EXPECT_EQ(QMGCIDUtils::cidForBuffer(one.data(), 1), SHA1(MD5(one)));
  auto asset = std::make_shared<MemoryAsset>(one);
  EXPECT_EQ(QMGCIDUtils::gcidForAsset(asset), SHA1(MD5(one)));
}

TEST(QMGCIDUtils, GcidFromCIDList) {
  EXPECT_FALSE(QMGCIDUtils::gcidFromCIDList(std::nullopt).has_value());
  const Bytes single(20, 0x11);
  EXPECT_EQ(QMGCIDUtils::gcidFromCIDList(single), single);
  // Any length other than 20, including zero, is hashed.
  const Bytes two(40, 0x22);
  EXPECT_EQ(QMGCIDUtils::gcidFromCIDList(two), SHA1(two));
  EXPECT_EQ(QMGCIDUtils::gcidFromCIDList(Bytes{}), SHA1(Bytes{}));
}

TEST(QMGCIDUtils, MissingFileGivesNothing) {
  TempFolder tmp;
  EXPECT_FALSE(QMGCIDUtils::cidListForURL(tmp.path() + "/missing.bin").has_value());
  EXPECT_FALSE(QMGCIDUtils::gcidForURL(tmp.path() + "/missing.bin").has_value());
}

TEST(QMGCIDUtils, UnreadableContentGivesNothing) {
  TempFolder tmp;
  // A folder has a size but reading it fails.
  EXPECT_FALSE(QMGCIDUtils::gcidForURL(tmp.path()).has_value());
}

TEST(QMGCIDUtils, EmptyFileGivesNilId) {
  TempFolder tmp;
  writeFile(tmp.path() + "/empty", {});
  EXPECT_EQ(QMGCIDUtils::cidListForURL(tmp.path() + "/empty"), QMGCIDUtils::nilGCID());
  EXPECT_EQ(QMGCIDUtils::gcidForURL(tmp.path() + "/empty"), QMGCIDUtils::nilGCID());
}

TEST(QMGCIDUtils, FileURLWithEscapesReadsThePath) {
  TempFolder tmp;
  const Bytes content = pseudoRandomBytes(5000);
  writeFile(tmp.path() + "/a photo #1.jpg", content);
  auto byPath = QMGCIDUtils::gcidForURL(tmp.path() + "/a photo #1.jpg");
  ASSERT_TRUE(byPath.has_value());
  // "%20" decodes to a space and "%23" to "#", naming the same file as the plain path.
  EXPECT_EQ(QMGCIDUtils::gcidForURL("file://" + tmp.path() + "/a%20photo%20%231.jpg"), byPath);
  // An escaped NUL must not cut the path down to another file.
  writeFile(tmp.path() + "/a", content);
  EXPECT_FALSE(QMGCIDUtils::gcidForURL("file://" + tmp.path() + "/a%00photo").has_value());
  // An empty string is no path and gives nothing.
  EXPECT_FALSE(QMGCIDUtils::gcidForURL("").has_value());
}

TEST(QMGCIDUtils, AssetEdgeCases) {
  EXPECT_FALSE(QMGCIDUtils::cidListForAsset(nullptr).has_value());
  // An empty asset gives the nil id list, just as an empty file does.
  EXPECT_EQ(QMGCIDUtils::cidListForAsset(std::make_shared<MemoryAsset>(Bytes{})), QMGCIDUtils::nilGCID());
}

// A file read through the file-system seam: a short read of any block (the
// file ended early, as far as the reader can tell) is an error, never a
// content id of the bytes that came; a file that vanishes is one too.
TEST(QMGCIDUtils, ShortFileReadGivesNothing) {
  TempFolder tmp;
  const std::string file = tmp.path() + "/two-blocks.bin";
  writeFile(file, pseudoRandomBytes(QMGCIDUtils::kBlockSize + 100));
  const auto whole = QMGCIDUtils::gcidForURL(file);
  ASSERT_TRUE(whole.has_value());

  platform::FaultInjectingFileSystem faults;
  platform::ScopedFileSystem use(faults);
  // The file spans two blocks, the second 100 bytes long, so a short read is tried on the first
  // read and then on the second.
  for (int nth : {1, 2}) {
    faults.inject(platform::FileOperation::Read, platform::FileFault::ShortRead, nth);
    EXPECT_FALSE(QMGCIDUtils::gcidForURL(file).has_value()) << "short read of block " << nth;
  }
  faults.inject(platform::FileOperation::OpenForReading, platform::FileFault::MissingFile);
  EXPECT_FALSE(QMGCIDUtils::gcidForURL(file).has_value());
  // Two short reads and one missing file: each injection is expected to have fired once.
  EXPECT_EQ(faults.faultsInjected(), 3);
  EXPECT_EQ(QMGCIDUtils::gcidForURL(file), whole);  // every read whole again
}

TEST(QMGCIDUtils, ShortAssetReadGivesNothing) {
  const Bytes content = pseudoRandomBytes(QMGCIDUtils::kBlockSize + 100);
  for (bool reportError : {true, false}) {
    // Failure offsets at the very start, inside the first block and inside the second block, each
    // with and without an error reported, which reaches both log texts in cidListForAsset.
    for (std::int64_t failAt : {std::int64_t{0}, std::int64_t{4096}, std::int64_t(QMGCIDUtils::kBlockSize + 50)}) {
      auto asset = std::make_shared<MemoryAsset>(content);
      asset->failAt = failAt;
      asset->reportError = reportError;
      EXPECT_FALSE(QMGCIDUtils::cidListForAsset(asset).has_value()) << failAt << " " << reportError;
      // gcidForAsset passes the failure through gcidFromCIDList as nothing.
      EXPECT_FALSE(QMGCIDUtils::gcidForAsset(asset).has_value());
    }
  }
}

TEST(QMGCIDUtils, ComparisonRules) {
  const Bytes nil = QMGCIDUtils::nilGCID();
  const Bytes a(20, 0x01), a2(20, 0x01), b(20, 0x02);
  struct Case {
    std::optional<Bytes> x, y;
    bool equal;
  } cases[] = {
      {std::nullopt, std::nullopt, true}, {std::nullopt, nil, true}, {nil, std::nullopt, true},
      {nil, nil, true},                   {nil, a, false},           {a, nil, false},
      {std::nullopt, a, false},           {a, std::nullopt, false},  {a, a2, true},
      {a, b, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QMGCIDUtils::gcid(c.x, c.y), c.equal)
        << (c.x ? hexStringValue(*c.x) : "nothing") << " vs " << (c.y ? hexStringValue(*c.y) : "nothing");
  }
  EXPECT_TRUE(QMGCIDUtils::gcid(a, std::string_view("0101010101010101010101010101010101010101")));
  // The text overload accepts lower case and any length, so a 2-byte id matches a 4-digit text.
  EXPECT_TRUE(QMGCIDUtils::gcid(Bytes{0xAB, 0xCD}, std::string_view("abcd")));
  EXPECT_FALSE(QMGCIDUtils::gcid(a, std::string_view("0101")));
  // Unlike the optional overload, nothing never equals the nil id's text.
  EXPECT_FALSE(QMGCIDUtils::gcid(std::nullopt, std::string_view(QMGCIDUtils::nilGCIDString())));
}

TEST(QMGCIDUtils, StringArraySplitsEveryTwentyBytes) {
  // The second id, made of 0x0C bytes, checks that every byte keeps its leading zero digit.
  Bytes list(40, 0xAB);
  std::fill(list.begin() + 20, list.end(), 0x0C);
  auto texts = QMGCIDUtils::stringArrayWithCIDList(list);
  ASSERT_EQ(texts.size(), 2u);
  std::string first, second;
  for (int i = 0; i < 20; ++i) first += "AB", second += "0C";
  EXPECT_EQ(texts[0], first);
  EXPECT_EQ(texts[1], second);
}

}  // namespace
