// The file-storage client's digests: helpers, the chunk content id, and the
// whole-content MD5 and gcid of a stream, against the content id helpers of
// the service core and a plain MD5.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/core/clock.h"
#include "platform/foundation/test_support.h"
#include "service/Utils/DigestAdditions.h"
#include "service/Utils/QMGCIDUtils.h"
#include "service/Utils/test_support.h"
#include "transfer/Tessel/HttpTesselClient.h"
#include "transfer/Tessel/RZALAssetRepresentationInputStream.h"
#include "transfer/Tessel/TesselExtensions.h"

using platform::Bytes;

namespace {

// Checks that HttpTesselClient::calcMD5AndGCID gives the plain MD5 and the block-wise gcid of a
// stream's whole content, for any kind of stream and any split of its reads. It also checks that a
// failing, short or over-announcing stream gives no digests and sets an error. referenceGcid
// builds the expected gcid block by block from the core helpers. ChoppyStream supplies uneven
// reads, early ends and read failures. Other tests pin the page and block edge sizes and the small
// helpers: hex, MD5 and SHA-1 strings, the chunk content id, the millisecond timestamp and
// temporary files.
std::string lowerCase(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A stream over bytes whose reads deliver at most the next size of a cycle
// of odd sizes (never filling the reader's buffer), and that may end early
// or fail after `failAfter` bytes.
class ChoppyStream : public platform::InputStream {
 public:
  ChoppyStream(Bytes data, std::vector<std::size_t> sizes) : data_(std::move(data)), sizes_(std::move(sizes)) {}
  // When set, expectedLength reports this value instead of the real size, so a stream can claim
  // more bytes than it will deliver.
  std::optional<std::int64_t> announced;  // the length it claims (default: the real one)
  // A negative value never cuts the stream; otherwise reads stop exactly at this byte offset.
  std::int64_t failAfter = -1;
  bool endInsteadOfFailing = false;

  void open() override { status_ = platform::StreamStatus::Open; }
  std::int64_t read(std::uint8_t* buffer, std::size_t maxLength) override {
    if (status_ == platform::StreamStatus::Error) return -1;
    // Each read takes the smallest of the caller's room, the next cycle size and what is left.
    // With sizes {1, 4095} the reads give 1 byte, then 4095, then 1 again, and so on.
    std::size_t n = std::min({maxLength, sizes_[turn_++ % sizes_.size()], data_.size() - offset_});
    // A read that would cross failAfter is cut to end exactly there. Only the next read, which
    // would get zero bytes, ends or fails. So with failAfter 300000 the reader first gets all
    // 300000 bytes.
    if (failAfter >= 0 && offset_ + n > static_cast<std::size_t>(failAfter)) {
      n = static_cast<std::size_t>(failAfter) - offset_;
      if (n == 0) {
        // Reports a plain end of stream, which the digest code must still treat as short because
        // expectedLength still says more.
        if (endInsteadOfFailing) return 0;
        status_ = platform::StreamStatus::Error;
        return -1;
      }
    }
    std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(offset_), n, buffer);
    offset_ += n;
    return static_cast<std::int64_t>(n);
  }
  bool hasBytesAvailable() const override { return offset_ < data_.size(); }
  platform::StreamStatus streamStatus() const override { return status_; }
  platform::OptionalError streamError() const override {
    if (status_ != platform::StreamStatus::Error) return std::nullopt;
    return platform::Error("test", 5, std::string("read failed"));
  }
  void close() override {}
  std::optional<std::int64_t> expectedLength() const override {
    return announced.value_or(static_cast<std::int64_t>(data_.size()));
  }

 private:
  Bytes data_;
  std::vector<std::size_t> sizes_;
  std::size_t offset_ = 0;
  std::size_t turn_ = 0;
  platform::StreamStatus status_ = platform::StreamStatus::NotOpen;
};

std::string referenceGcid(const Bytes& content) {
  // Empty content has the empty gcid. The core's file helper gives a nil id instead, so that
  // helper is compared only for non-empty files.
  if (content.empty()) return "";
  return lowerCase(QMGCIDUtils::stringWithGCID(QMGCIDUtils::gcidFromCIDList([&] {
    Bytes list;
    // The content is cut into blocks of kBlockSize, the last one possibly shorter. The gcid is
    // taken over the concatenated block ids.
    for (std::size_t off = 0; off < content.size(); off += QMGCIDUtils::kBlockSize) {
      const auto len = static_cast<std::uint32_t>(std::min(QMGCIDUtils::kBlockSize, content.size() - off));
      Bytes cid = QMGCIDUtils::cidForBuffer(content.data() + off, len);
      list.insert(list.end(), cid.begin(), cid.end());
    }
    return list;
  }())));
}

class CalcDigestsTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(CalcDigestsTest, EqualsTheContentIdAndPlainMd5WhateverTheReadSizes) {
  const std::size_t size = GetParam();
  // The seed varies with the size, so each size gets different bytes.
  const Bytes content = utils_test::pseudoRandomBytes(size, 0x5151 + size);
  const std::string md5 = lowerCase(md5HashString(content));
  const std::string gcid = referenceGcid(content);

  platform::TemporaryFolder tmp;
  const std::string path = tmp.path() + "/content.bin";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(content.data()), size);
  // The file's gcid by the core helper (upper case; the nil id for no content).
  if (size > 0) {
    EXPECT_EQ(lowerCase(QMGCIDUtils::stringWithGCID(QMGCIDUtils::gcidForURL(path))), gcid);
  }

  auto asset = std::make_shared<utils_test::MemoryAsset>(content);
  // The same content is read as a file, as an asset, and through two uneven read patterns. The
  // digests must not depend on how the reads align with pages or blocks.
  std::vector<std::pair<const char*, std::shared_ptr<platform::InputStream>>> streams = {
      {"file", platform::InputStream::withFileAtPath(path)},
      {"asset", inputStreamWithALAssetRepresentation(asset)},
      {"short reads", std::make_shared<ChoppyStream>(content, std::vector<std::size_t>{1, 4095, 7777, 333, 65537})},
      {"one byte then big reads", std::make_shared<ChoppyStream>(content, std::vector<std::size_t>{1, 262144})},
  };
  for (auto& [name, stream] : streams) {
    SCOPED_TRACE(name);
    platform::OptionalError error;
    auto digests = HttpTesselClient::calcMD5AndGCID(*stream, &error);
    // On failure the message shows the error the call reported.
    ASSERT_TRUE(digests) << error->localizedDescription();
    EXPECT_EQ((*digests)["md5"].text(), md5);
    EXPECT_EQ((*digests)["gcid"].text(), gcid);
  }
}

// The sizes of the core's gcid test.
INSTANTIATE_TEST_SUITE_P(Sizes, CalcDigestsTest, ::testing::Values(0, 1, 4096, 4097, 4194304, 4194305, 10485761),
                         [](const auto& info) { return "Bytes" + std::to_string(info.param); });

TEST(CalcDigests, EdgeValuesOfThePart) {
  auto digestsOf = [](Bytes b) { return *HttpTesselClient::calcMD5AndGCID(*platform::InputStream::withData(b)); };
  EXPECT_EQ(digestsOf({})["md5"].text(), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(digestsOf({})["gcid"].text(), "");
  // One byte is one page, so the chunk id is the SHA-1 of that page's MD5. With a single block,
  // the gcid is that id.
  EXPECT_EQ(digestsOf({'a'})["gcid"].text(), tessel_SHA1String(MD5(Bytes{'a'})));
  // Exactly one block: its id, not a second SHA-1; one byte more: two blocks.
  const Bytes block(4194304, 9);
  // A content of exactly one block gives that block's own id as its gcid, with no further SHA-1
  // over it.
  EXPECT_EQ(digestsOf(block)["gcid"].text(), lowerCase(cid_hexString(block)));
  Bytes more = block;
  more.push_back(1);
  Bytes ids = QMGCIDUtils::cidForBuffer(block.data(), 4194304);
  Bytes second = QMGCIDUtils::cidForBuffer(more.data() + 4194304, 1);
  ids.insert(ids.end(), second.begin(), second.end());
  // Two blocks give the SHA-1 over both block ids concatenated in order.
  EXPECT_EQ(digestsOf(more)["gcid"].text(), tessel_SHA1String(ids));
}

TEST(CalcDigests, AStreamThatFailsOrEndsEarlyIsAnError) {
  const Bytes content = utils_test::pseudoRandomBytes(600000, 3);
  struct Case {
    const char* name;
    std::int64_t failAfter;
    bool endInsteadOfFailing;
    std::optional<std::int64_t> announced;
  };
  const Case cases[] = {
      {"read error", 300000, false, std::nullopt},
      {"ends before its length", 300000, true, std::nullopt},
      {"announces more than it has", -1, false, 700000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Alternating 4096 and 100000 byte reads reach the 300000 cut partway through a large read.
    ChoppyStream stream(content, {4096, 100000});
    stream.failAfter = c.failAfter;
    stream.endInsteadOfFailing = c.endInsteadOfFailing;
    stream.announced = c.announced;
    platform::OptionalError error;
    EXPECT_FALSE(HttpTesselClient::calcMD5AndGCID(stream, &error));
    EXPECT_TRUE(error);
  }
  // An asset whose library read fails mid-way: the library's error.
  auto asset = std::make_shared<utils_test::MemoryAsset>(content);
  asset->failAt = 400000;
  platform::OptionalError error;
  EXPECT_FALSE(HttpTesselClient::calcMD5AndGCID(*inputStreamWithALAssetRepresentation(asset), &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, "ALAssetsLibraryErrorDomain");
  // A file that is not there.
  EXPECT_FALSE(HttpTesselClient::calcMD5AndGCID(*platform::InputStream::withFileAtPath("/nonexistent/x"), &error));
  // The error is overwritten by this call, so the code checked is the one for the missing file.
  EXPECT_EQ(error->code, 260);
}

TEST(TesselExtensions, HexDigestsClockAndTemporaryFiles) {
  const Bytes bytes{0x0A, 0xFF};
  EXPECT_EQ(tessel_hexString(bytes), "0aff");
  // qpnHexString gives upper case where tessel_hexString gives lower case.
  EXPECT_EQ(qpnHexString(bytes), "0AFF");
  EXPECT_EQ(tessel_hexString({}), "");
  EXPECT_EQ(tessel_MD5String(std::string_view("abc")), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(tessel_MD5String(std::string_view("abc\0def", 7)), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(tessel_MD5String(Bytes{'a', 'b', 'c'}), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(tessel_SHA1String(Bytes{'a', 'b', 'c'}), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(tessel_SHA1(Bytes{'a', 'b', 'c'}).size(), 20u);
  // A trailing odd digit becomes a byte of its own.
  EXPECT_EQ(tessel_dataWithHexString("0aff1"), (Bytes{0x0A, 0xFF, 0x01}));
  EXPECT_EQ(tessel_dataWithHexString("zz"), (Bytes{0x00}));

  // A chunk of 4,097 bytes has two pages: 4,096 bytes and 1 byte.
  const Bytes chunk = utils_test::pseudoRandomBytes(4097, 11);
  // A chunk id is the SHA-1 over the concatenated MD5s of its 4096-byte pages, the last page
  // possibly shorter.
  Bytes pages = MD5(Bytes(chunk.begin(), chunk.begin() + 4096));
  Bytes last = MD5(Bytes(chunk.begin() + 4096, chunk.end()));
  pages.insert(pages.end(), last.begin(), last.end());
  EXPECT_EQ(cid_hexString(chunk), sha1HashString(pages));

  platform::Clock::useVirtualTime(1.9999);
  // The timestamp is in whole milliseconds, truncated: 1.9999 s is 1999.9 ms, which becomes 1999.
  EXPECT_EQ(tessel_unixTimestamp(), 1999u);
  platform::Clock::useRealTime();

  // Temporary paths are created under this test root rather than the real temporary folder.
  platform::TemporaryRoot root;
  auto path = tessel_genTempPath();
  ASSERT_TRUE(path);
  EXPECT_TRUE(std::filesystem::is_regular_file(*path));
  EXPECT_EQ(std::filesystem::file_size(*path), 0u);
  EXPECT_EQ(std::filesystem::path(*path).filename().string().rfind("tessletemp.", 0), 0u);
  // Each call creates a new, distinct empty file.
  EXPECT_NE(*path, *tessel_genTempPath());
}

}  // namespace
