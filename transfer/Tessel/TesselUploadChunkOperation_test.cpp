/*
 * Checks the chunk reader against an in-memory file. Each chunk's bytes, MD5 and content id must
 * match its slice whether the chunk was read ahead or by `take`. A `take` must wait for a read
 * ahead already under way rather than read again, and a chunk the file cannot fill whole must come
 * back as none. A chunk read ahead must be asked about once, and its question must pass the answer
 * on whether it came before or after the caller waits. `MemoryFile` counts reads per offset and
 * can block the read at one offset, so tests can stop a read ahead midway and tell reads ahead
 * from reads by takes.
 */
#include "transfer/Tessel/TesselUploadChunkOperation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "transfer/Tessel/TesselConstants.h"
#include "transfer/Tessel/TesselExtensions.h"
#include "transfer/Tessel/test_support.h"

using tesseltest::patternBytes;

namespace {

constexpr std::size_t kChunk = kTesselDefaultChunkSize;

// A file in memory that counts its reads and can hold the read at one offset
// until released.
class MemoryFile : public platform::RandomAccessFile {
 public:
  explicit MemoryFile(platform::Bytes bytes) : bytes_(std::move(bytes)) {}

  // Counts the read and notifies before blocking, so `waitForReadAt` sees a held read as started.
  // Copies at most what remains past `offset`; at or past the end it copies 0 bytes, a short read
  // the reader must turn into none.
  std::optional<std::size_t> read(std::int64_t offset, std::uint8_t* buffer, std::size_t length,
                                  platform::OptionalError* = nullptr) override {
    std::unique_lock lock(mu_);
    ++reads_;
    ++readsAt_[offset];
    changed_.notify_all();
    // Blocks only while this offset is the held one; `release` sets `holdAt_` to -1, which no read
    // offset equals.
    changed_.wait(lock, [&] { return offset != holdAt_; });
    const auto at = static_cast<std::size_t>(offset);
    const std::size_t n = at < bytes_.size() ? std::min(length, bytes_.size() - at) : 0;
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at), n, buffer);
    return n;
  }
  std::optional<std::int64_t> size(platform::OptionalError* = nullptr) override {
    return static_cast<std::int64_t>(bytes_.size());
  }

  int reads() {
    std::lock_guard lock(mu_);
    return reads_;
  }
  void hold(std::int64_t offset) {
    std::lock_guard lock(mu_);
    holdAt_ = offset;
  }
  void release() {
    std::lock_guard lock(mu_);
    holdAt_ = -1;
    changed_.notify_all();
  }
  // True once any read at `offset` has begun, even one still held; false after 10 seconds without
  // one.
  bool waitForReadAt(std::int64_t offset) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return readsAt_[offset] > 0; });
  }

 private:
  const platform::Bytes bytes_;
  std::mutex mu_;
  std::condition_variable changed_;
  int reads_ = 0;
  std::map<std::int64_t, int> readsAt_;
  std::int64_t holdAt_ = -1;
};

platform::Bytes slice(const platform::Bytes& bytes, std::size_t from, std::size_t length) {
  return platform::Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                         bytes.begin() + static_cast<std::ptrdiff_t>(from + length));
}

// Two whole chunks and a short last one.
const std::size_t kLength = 2 * kChunk + 1000;

TEST(TesselChunkReader, EachChunkHasItsOwnBytesAndDigestsWhetherReadNowOrAhead) {
  const platform::Bytes bytes = patternBytes(kLength, 7);
  auto file = std::make_shared<MemoryFile>(bytes);
  auto reader = std::make_shared<TesselChunkReader>(nullptr, file, kLength);
  ASSERT_EQ(reader->chunkCount(), 3u);

  // Past either end, nothing is read; beyond `kAhead` waiting chunks, nothing more.
  reader->readAhead(0);
  // Chunk 0 and chunk 4 (past the 3 chunks) are refused. Chunks 2 and 3 then fill the `kAhead` = 2
  // waiting places, so `readAhead(1)` is refused too and chunk 1 is read by its `take`.
  reader->readAhead(4);
  reader->readAhead(2);
  reader->readAhead(3);
  reader->readAhead(1);
  for (std::int32_t k : {1, 2, 3}) {
    SCOPED_TRACE(k);
    auto chunk = reader->take(k);
    ASSERT_TRUE(chunk);
    // The last chunk holds what follows the two whole ones: kLength - 2 x kChunk = 1000 bytes.
    const std::size_t length = k == 3 ? 1000 : kChunk;
    const platform::Bytes expected = slice(bytes, (k - 1) * kChunk, length);
    ASSERT_TRUE(chunk->bytes);
    EXPECT_TRUE(*chunk->bytes == expected);
    EXPECT_EQ(chunk->md5, tessel_MD5String(expected));
    EXPECT_EQ(chunk->cid, cid_hexString(expected));
  }
  // Chunks 2 and 3 read ahead, chunk 1 by its take: 3 reads in all.
  EXPECT_EQ(file->reads(), 3) << "each chunk read once";

  // A later try of a chunk reads it again.
  auto again = reader->take(2);
  ASSERT_TRUE(again);
  EXPECT_TRUE(*again->bytes == slice(bytes, kChunk, kChunk));
  // Taking chunk 2 a second time finds no chunk waiting and reads it now, so the read count goes
  // from 3 to 4.
  EXPECT_EQ(file->reads(), 4);
}

TEST(TesselChunkReader, TakingAChunkBeingReadAheadWaitsForThatRead) {
  const platform::Bytes bytes = patternBytes(kLength, 8);
  auto file = std::make_shared<MemoryFile>(bytes);
  auto reader = std::make_shared<TesselChunkReader>(nullptr, file, kLength);
  // kChunk is the offset of chunk 2, so its read ahead stops inside the file read.
  file->hold(kChunk);
  reader->readAhead(2);
  ASSERT_TRUE(file->waitForReadAt(kChunk));

  // The read at that offset is held: a take that read the chunk itself
  // would wait there too, and count a second read.
  std::optional<TesselChunkReader::Chunk> taken;
  std::thread taker([&] { taken = reader->take(2); });
  file->release();
  taker.join();
  ASSERT_TRUE(taken);
  EXPECT_TRUE(*taken->bytes == slice(bytes, kChunk, kChunk));
  EXPECT_EQ(file->reads(), 1) << "taken from the read ahead, not read twice";
}

TEST(TesselChunkReader, AChunkThatCannotBeReadWholeIsNoneAlsoWhenReadAhead) {
  // The file is shorter than the length the upload began with.
  auto file = std::make_shared<MemoryFile>(patternBytes(kChunk + 10, 9));
  auto reader = std::make_shared<TesselChunkReader>(nullptr, file, kLength);
  // Chunk 2 gets only 10 bytes, fewer than kChunk, and chunk 3 starts past the end and gets 0, so
  // both are none; chunk 1 is whole.
  reader->readAhead(2);
  EXPECT_FALSE(reader->take(2));
  EXPECT_FALSE(reader->take(3));
  EXPECT_TRUE(reader->take(1));
}

TEST(TesselChunkReader, AChunkReadAheadIsAskedAboutOnceAndCarriesTheAnswer) {
  struct Asked {
    std::int32_t k;
    std::string md5, cid;
    std::function<void(bool)> answered;
  };
  std::mutex mu;
  std::vector<Asked> asked;
  auto file = std::make_shared<MemoryFile>(patternBytes(kLength, 10));
  auto reader = std::make_shared<TesselChunkReader>(
      nullptr, file, kLength,
      [&](std::int32_t k, const std::string& md5, const std::string& cid, std::function<void(bool)> answered) {
        std::lock_guard lock(mu);
        asked.push_back({k, md5, cid, std::move(answered)});
      });

  reader->readAhead(2);
  reader->readAhead(3);
  // Without this wait, a take could find a chunk still queued and read it itself, leaving it with
  // no question.
  ASSERT_TRUE(file->waitForReadAt(kChunk) && file->waitForReadAt(2 * kChunk));  // read ahead, not by the takes
  auto second = reader->take(2);
  auto third = reader->take(3);
  ASSERT_TRUE(second && third);
  ASSERT_TRUE(second->question && third->question);
  auto first = reader->take(1);
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->question) << "a chunk read by its own try is asked about by the try";

  std::lock_guard lock(mu);
  ASSERT_EQ(asked.size(), 2u);
  // Workers ask in any order, so the questions are sorted by chunk number before they are
  // compared.
  std::sort(asked.begin(), asked.end(), [](const Asked& a, const Asked& b) { return a.k < b.k; });
  EXPECT_EQ(asked[0].k, 2);
  EXPECT_EQ(asked[0].md5, second->md5);
  EXPECT_EQ(asked[0].cid, second->cid);
  EXPECT_EQ(asked[1].k, 3);

  // The try goes on with the answer whether it came before it asked or after.
  std::optional<bool> heldSecond, heldThird;
  // Chunk 2 is answered before `whenAnswered`, so the callback runs at once. Chunk 3 is answered
  // after, so its callback runs inside `answer(false)`.
  asked[0].answered(true);
  second->question->whenAnswered([&](bool held) { heldSecond = held; });
  EXPECT_EQ(heldSecond, true);
  third->question->whenAnswered([&](bool held) { heldThird = held; });
  EXPECT_FALSE(heldThird);
  asked[1].answered(false);
  EXPECT_EQ(heldThird, false);
}

}  // namespace
