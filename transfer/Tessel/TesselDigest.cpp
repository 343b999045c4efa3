// The whole-content MD5 and gcid of a stream (HttpTesselClient::calcMD5AndGCID).
//
// The content is read once, cut into segments of 256 KiB at fixed offsets
// (reads are repeated until a segment is full, so pages fall on 4 KiB
// boundaries of the content whatever the stream's read sizes), into a fixed
// ring of buffers: the read-ahead is bounded, whatever the content's size.
// The calling thread reads each segment and feeds it to the whole-content
// MD5; a few digesters on the shared worker pool take the published segments
// in order, as they come, and compute their pages' MD5s in place (no copy).
// Segments are recycled in order: before a buffer is read into again its
// page digests are folded into the current 4 MiB block, whose SHA-1 (the block
// id) goes into a running SHA-1 over all block ids. A segment no digester has
// taken yet when it must be folded is digested by the calling thread itself,
// so a busy pool slows the work down to one core at worst; the calling thread
// only waits for a segment a digester is working on (at most that work).
#include <openssl/evp.h>

#include <array>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/core/dispatch.h"
#include "platform/foundation/file_util.h"
#include "service/Utils/QMGCIDUtils.h"
#include "transfer/Tessel/HttpTesselClient.h"
#include "transfer/Tessel/TesselExtensions.h"

namespace {

constexpr std::size_t kMD5Length = 16;
constexpr std::size_t kSegmentSize = 262144;
constexpr std::size_t kPagesPerSegment = kSegmentSize / QMGCIDUtils::kPageSize;
constexpr std::size_t kSegmentsPerBlock = kTesselDefaultChunkSize / kSegmentSize;
constexpr std::size_t kRingSize = 16;
constexpr int kDigesters = 3;

struct DigestContext {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~DigestContext() { EVP_MD_CTX_free(ctx); }
  bool init(const EVP_MD* md) { return ctx && EVP_DigestInit_ex2(ctx, md, nullptr) == 1; }
  bool update(const std::uint8_t* data, std::size_t length) { return EVP_DigestUpdate(ctx, data, length) == 1; }
  platform::Bytes final() {
    platform::Bytes out(static_cast<std::size_t>(EVP_MD_get_size(EVP_MD_CTX_get0_md(ctx))));
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx, out.data(), &length) != 1) return {};
    return out;
  }
};

// One buffer of the ring: a segment's bytes and its page digests.
struct Segment {
  std::vector<std::uint8_t> data;
  std::size_t length = 0;
  std::array<std::uint8_t, kPagesPerSegment * kMD5Length> pageDigests{};
  bool done = false;       // its page digests are computed (under Ring::mu)
  bool digested = false;   // and the digest library did not fail
};

bool digestPages(Segment& s) { return QMGCIDUtils::md5OfPages(s.data.data(), s.length, s.pageDigests.data()); }

// The ring of segments, shared by the calling thread and the digesters (a
// digester that starts after the call has returned finds it ended and holds
// only this). Segment n lives in buffer n % kRingSize; segments are taken in
// order: those below `taken` by a digester or the calling thread.
struct Ring {
  std::array<Segment, kRingSize> segments;
  std::mutex mu;
  std::condition_variable published;  // a segment was published, or the input ended
  std::condition_variable digested;   // a digester finished a segment
  std::uint64_t count = 0;            // segments published
  std::uint64_t taken = 0;
  bool ended = false;

  Segment& at(std::uint64_t n) { return segments[n % kRingSize]; }

  // A digester: takes the next published segment until the input has ended
  // and every segment is taken.
  void digest() {
    std::unique_lock lock(mu);
    for (;;) {
      published.wait(lock, [&] { return ended || taken < count; });
      if (taken == count) return;
      Segment& s = at(taken++);
      lock.unlock();
      const bool ok = digestPages(s);
      lock.lock();
      s.digested = ok;
      s.done = true;
      digested.notify_all();
    }
  }

  void publish() {
    {
      std::lock_guard lock(mu);
      at(count).done = false;
      ++count;
    }
    published.notify_one();
  }

  // Segment n's page digests: computed here when no digester took it, else
  // waited for. False when the digest library failed.
  bool pagesOf(std::uint64_t n) {
    Segment& s = at(n);
    std::unique_lock lock(mu);
    if (taken == n) {
      ++taken;
      lock.unlock();
      return digestPages(s);
    }
    digested.wait(lock, [&] { return s.done; });
    return s.digested;
  }

  void end() {
    {
      std::lock_guard lock(mu);
      ended = true;
    }
    published.notify_all();
  }
};

// The block ids: the first one kept (a one-block content's gcid is its block
// id) and all of them in a running SHA-1 (the gcid of a longer content).
class BlockIds {
 public:
  bool init() { return ids_.init(EVP_sha1()) && block_.init(EVP_sha1()); }
  // The page digests of the next segment, in order.
  bool addPages(const std::uint8_t* digests, std::size_t length) {
    if (!block_.update(digests, length)) return false;
    pending_ = true;
    if (++segmentsInBlock_ == kSegmentsPerBlock) return endBlock();
    return true;
  }
  // The gcid text: "" without content.
  std::optional<std::string> finish() {
    if (pending_ && !endBlock()) return std::nullopt;
    if (count_ == 0) return std::string();
    if (count_ == 1) return tessel_hexString(first_);
    platform::Bytes gcid = ids_.final();
    if (gcid.empty()) return std::nullopt;
    return tessel_hexString(gcid);
  }

 private:
  bool endBlock() {
    platform::Bytes id = block_.final();
    if (id.empty() || !ids_.update(id.data(), id.size()) || !block_.init(EVP_sha1())) return false;
    if (count_++ == 0) first_ = std::move(id);
    segmentsInBlock_ = 0;
    pending_ = false;
    return true;
  }

  DigestContext ids_;
  DigestContext block_;
  platform::Bytes first_;
  std::size_t count_ = 0;
  std::size_t segmentsInBlock_ = 0;
  bool pending_ = false;
};

platform::Error digestError(const std::string& what) {
  return platform::Error(platform::kCocoaErrorDomain, platform::kFileReadUnknownError, what);
}

}  // namespace

std::optional<platform::Value> HttpTesselClient::calcMD5AndGCID(platform::InputStream& stream,
                                                                platform::OptionalError* error) {
  auto fail = [&](platform::Error e) -> std::optional<platform::Value> {
    if (error) *error = std::move(e);
    return std::nullopt;
  };
  DigestContext whole;
  BlockIds blocks;
  if (!whole.init(EVP_md5()) || !blocks.init()) return fail(digestError("the digest library failed"));

  stream.open();
  if (stream.streamStatus() == platform::StreamStatus::Error) {
    return fail(stream.streamError().value_or(digestError("the stream cannot be opened")));
  }

  auto ring = std::make_shared<Ring>();
  for (int i = 0; i < kDigesters; ++i) platform::DispatchQueue::global().async([ring] { ring->digest(); });
  std::uint64_t total = 0;
  std::uint64_t folded = 0;  // segments folded into the block ids
  platform::OptionalError failure;

  // Folds the page digests of the oldest segment not folded yet.
  auto foldOldest = [&] {
    const std::uint64_t n = folded++;
    if (!ring->pagesOf(n)) {
      if (!failure) failure = digestError("the digest library failed");
      return;
    }
    const Segment& s = ring->at(n);
    const std::size_t pages = (s.length - 1) / QMGCIDUtils::kPageSize + 1;
    if (!failure && !blocks.addPages(s.pageDigests.data(), pages * kMD5Length)) {
      failure = digestError("the digest library failed");
    }
  };

  bool ended = false;
  while (!ended && !failure) {
    if (ring->count - folded == kRingSize) foldOldest();
    if (failure) break;
    Segment& s = ring->at(ring->count);
    if (s.data.empty()) s.data.resize(kSegmentSize);
    s.length = 0;
    while (s.length < kSegmentSize) {
      const std::int64_t n = stream.read(s.data.data() + s.length, kSegmentSize - s.length);
      if (n < 0) {
        failure = stream.streamError().value_or(digestError("the stream failed"));
        break;
      }
      if (n == 0) {
        ended = true;
        break;
      }
      s.length += static_cast<std::size_t>(n);
    }
    if (failure || s.length == 0) break;
    total += s.length;
    ring->publish();
    if (!whole.update(s.data.data(), s.length)) failure = digestError("the digest library failed");
  }
  ring->end();
  while (folded < ring->count) foldOldest();
  stream.close();

  if (failure) return fail(*failure);
  if (auto expected = stream.expectedLength(); expected && total < static_cast<std::uint64_t>(*expected)) {
    return fail(digestError("the stream ended after " + std::to_string(total) + " of " + std::to_string(*expected) +
                            " bytes"));
  }
  std::optional<std::string> gcid = blocks.finish();
  platform::Bytes md5 = whole.final();
  if (!gcid || md5.empty()) return fail(digestError("the digest library failed"));
  return platform::Value{{"gcid", *gcid}, {"md5", tessel_hexString(md5)}};
}
