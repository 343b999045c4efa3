/*
 * Checks that the file and memory streams give the same bytes, expected length and status sequence
 * for the same content, and that a missing file fails at `open` with the no-such-file code instead
 * of reading as empty.
 */
#include "platform/foundation/input_stream.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/foundation/file_util.h"
#include "platform/foundation/test_support.h"

using namespace platform;

namespace {

// Reads the whole stream in pieces of `piece` bytes.
Bytes drain(InputStream& s, std::size_t piece) {
  // Stops at 0 (end) or -1 (error), so an error shows as shortened output.
  Bytes out;
  Bytes buf(piece);
  for (;;) {
    auto n = s.read(buf.data(), buf.size());
    if (n <= 0) break;
    out.insert(out.end(), buf.begin(), buf.begin() + n);
  }
  return out;
}

}  // namespace

TEST(InputStream, FileAndDataStreamsDeliverTheirBytesAndKnowTheirLength) {
  TemporaryFolder tmp;
  const std::string path = tmp.path() + "/f.bin";
  Bytes content(10000);
  // Pieces of 333 bytes do not divide 10000, so the last read is short: 30 * 333 = 9990, leaving
  // 10.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(content.data()), content.size());

  for (auto stream : {InputStream::withFileAtPath(path), InputStream::withData(content)}) {
    EXPECT_EQ(stream->streamStatus(), StreamStatus::NotOpen);
    stream->open();
    EXPECT_EQ(stream->expectedLength(), 10000);
    EXPECT_TRUE(stream->hasBytesAvailable());
    EXPECT_EQ(drain(*stream, 333), content);
    EXPECT_EQ(stream->streamStatus(), StreamStatus::AtEnd);
    // Once at the end, further reads keep answering 0.
    EXPECT_EQ(stream->read(content.data(), 1), 0);
    stream->close();
    EXPECT_EQ(stream->streamStatus(), StreamStatus::Closed);
  }
}

TEST(InputStream, AMissingFileIsAnErrorNotAnEmptyStream) {
  auto stream = InputStream::withFileAtPath("/nonexistent/plimbo/file");
  stream->open();
  EXPECT_EQ(stream->streamStatus(), StreamStatus::Error);
  std::uint8_t b;
  EXPECT_EQ(stream->read(&b, 1), -1);
  ASSERT_TRUE(stream->streamError());
  EXPECT_EQ(stream->streamError()->code, kFileReadNoSuchFileError);
  // No length is known, since the size is taken only by a successful open.
  EXPECT_FALSE(stream->expectedLength());
}
