// The whole-content MD5 and gcid of a stream (HttpTesselClient::calcMD5AndGCID).
//
// The content is cut into segments of 256 KiB at fixed offsets (reads are
// repeated until a segment is full, so pages fall on 4 KiB boundaries of the
// content whatever the stream's read sizes). The calling thread reads each
// segment and feeds it to the whole-content MD5; the MD5s of the segment's
// pages are computed meanwhile on the shared worker pool. Segments are
// recycled in order: before a buffer is read into again its page digests are
// folded into the current 4 MiB block, whose SHA-1 (the block id) goes into a
// running SHA-1 over all block ids. A segment whose page digests no worker
// has taken up yet when it is folded is digested by the calling thread itself,
// so a busy machine slows the work down to one core at worst, never below.
// Memory: a fixed ring of buffers, whatever the content's size.
#include <openssl/evp.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <memory>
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
constexpr std::size_t kRingSize = 8;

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

struct Segment;

// The page digests of one filling of a segment: done by whichever of the
// worker and the calling thread claims it first. A worker that comes late
// finds it claimed and touches nothing else (it holds only the job).
struct PageJob {
  Segment* segment = nullptr;
  std::atomic<bool> claimed{false};
  bool digested = false;      // written by the claimer before `done`
  platform::Semaphore done;   // signalled by a worker that claimed the job
  bool claim() { return !claimed.exchange(true); }
};

// One buffer of the ring: a segment's bytes and its page digests.
struct Segment {
  std::vector<std::uint8_t> data;
  std::size_t length = 0;
  std::array<std::uint8_t, kPagesPerSegment * kMD5Length> pageDigests{};
  std::shared_ptr<PageJob> job;
};

bool digestPages(Segment& s) { return QMGCIDUtils::md5OfPages(s.data.data(), s.length, s.pageDigests.data()); }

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

  std::array<std::unique_ptr<Segment>, kRingSize> ring;
  std::uint64_t total = 0;
  std::size_t next = 0;  // ring index of the next segment
  std::size_t inFlight = 0;
  platform::OptionalError failure;

  // Folds the page digests of the oldest segment in flight, digesting them
  // here when no worker has taken them up, else waiting for that worker.
  auto foldOldest = [&] {
    Segment& s = *ring[(next + kRingSize - inFlight) % kRingSize];
    PageJob& job = *s.job;
    if (job.claim()) {
      if (!failure) job.digested = digestPages(s);
    } else {
      job.done.wait();
    }
    --inFlight;
    if (failure) return;
    const std::size_t pages = (s.length - 1) / QMGCIDUtils::kPageSize + 1;
    if (!job.digested || !blocks.addPages(s.pageDigests.data(), pages * kMD5Length)) {
      failure = digestError("the digest library failed");
    }
  };

  bool ended = false;
  while (!ended && !failure) {
    if (inFlight == kRingSize) foldOldest();
    if (failure) break;
    auto& slot = ring[next];
    if (!slot) {
      slot = std::make_unique<Segment>();
      slot->data.resize(kSegmentSize);
    }
    Segment& s = *slot;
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
    s.job = std::make_shared<PageJob>();
    s.job->segment = &s;
    platform::DispatchQueue::global().async([job = s.job] {
      if (!job->claim()) return;
      job->digested = digestPages(*job->segment);
      job->done.signal();
    });
    ++inFlight;
    next = (next + 1) % kRingSize;
    if (!whole.update(s.data.data(), s.length)) failure = digestError("the digest library failed");
  }
  while (inFlight > 0) foldOldest();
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
