// The whole-content MD5 and gcid of a stream (HttpTesselClient::calcMD5AndGCID).
//
// The content is cut into segments of 256 KiB at fixed offsets (reads are
// repeated until a segment is full, so pages fall on 4 KiB boundaries of the
// content whatever the stream's read sizes). The calling thread reads each
// segment once and feeds it to the whole-content MD5; the MD5s of the
// segment's pages (sixteen pages at a time, platform/foundation/
// page_digest.h) are computed meanwhile by two helpers on the shared worker
// pool, from the same buffer. Segments are folded in order: their page
// digests go into the current 4 MiB block, whose SHA-1 (the block id) goes
// into a running SHA-1 over all block ids. The calling thread folds the
// segments whose digests are done and reads ahead into new buffers while the
// helpers are still at the oldest one, up to a bound; only at the bound does
// it fold the oldest segment itself, never waiting: it digests the pages when
// no helper has taken them up yet, and also when a helper has but is not done
// (on a busy machine that helper may not run again for a while): it then
// digests them into its own array and leaves the buffer to the helper. So a
// busy machine slows the work down to one core at worst, never below.
// The helpers are woken only once a few segments wait for them, never per
// segment: each wake-up may take the calling thread's core for a while.
// Memory: at most kMaxSegments buffers, and one more per helper left with a
// buffer, whatever the content's size.
#include <openssl/evp.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <deque>
#include <condition_variable>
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
constexpr std::size_t kMaxSegments = 16;  // the read-ahead bound: 4 MiB
constexpr std::size_t kWakeAt = 8;        // segments waiting before a sleeping helper is woken
constexpr int kHelpers = 2;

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

// One buffer: a segment's bytes and its page digests.
struct Segment {
  std::vector<std::uint8_t> data;
  std::size_t length = 0;
  std::array<std::uint8_t, kPagesPerSegment * kMD5Length> pageDigests{};
};

// The page digests of one filling of a segment. A helper that claims the job
// first digests the pages into the segment's array; one that comes late
// finds it claimed and touches nothing else. The job owns the segment with
// the calling thread, so a buffer the calling thread left to a helper stays
// alive until that helper is done with it.
struct PageJob {
  std::shared_ptr<Segment> segment;
  std::atomic<bool> claimed{false};
  bool digested = false;              // written by the claiming helper before `finished`
  std::atomic<bool> finished{false};  // set by the claiming helper
  bool claim() { return !claimed.exchange(true, std::memory_order_acq_rel); }
};

bool digestPages(const Segment& s, std::uint8_t* out) { return QMGCIDUtils::md5OfPages(s.data.data(), s.length, out); }

// The jobs handed to the helpers, shared by the calling thread and the
// helpers (which may outlive the call). The calling thread `close`s it on
// every way out, so no helper stays asleep.
class PageWork {
 public:
  // Runs the helper loop on the calling thread until closed.
  void help() {
    std::unique_lock lock(mu_);
    for (;;) {
      while (pending_.empty() && !closed_) {
        ++sleeping_;
        cv_.wait(lock);
        --sleeping_;
      }
      if (pending_.empty()) return;
      std::shared_ptr<PageJob> job = std::move(pending_.front());
      pending_.pop_front();
      lock.unlock();
      if (job->claim()) {
        job->digested = digestPages(*job->segment, job->segment->pageDigests.data());
        job->finished.store(true, std::memory_order_release);
      }
      job.reset();
      lock.lock();
    }
  }
  void add(std::shared_ptr<PageJob> job) {
    std::unique_lock lock(mu_);
    pending_.push_back(std::move(job));
    const bool wake = sleeping_ > 0 && pending_.size() >= kWakeAt;
    lock.unlock();
    if (wake) cv_.notify_one();
  }
  void close() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
      pending_.clear();
    }
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<PageJob>> pending_;  // handed over, not yet taken by a helper
  int sleeping_ = 0;
  bool closed_ = false;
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

  auto work = std::make_shared<PageWork>();
  struct Closer {
    PageWork& work;
    ~Closer() { work.close(); }
  } closer{*work};
  for (int i = 0; i < kHelpers; ++i) platform::DispatchQueue::global().async([work] { work->help(); });

  stream.open();
  if (stream.streamStatus() == platform::StreamStatus::Error) {
    return fail(stream.streamError().value_or(digestError("the stream cannot be opened")));
  }

  struct InFlight {
    std::shared_ptr<Segment> segment;
    std::shared_ptr<PageJob> job;
  };
  std::deque<InFlight> inFlight;                // read, page digests not yet folded; oldest first
  std::vector<std::shared_ptr<Segment>> spare;  // folded, ready to be read into again
  std::array<std::uint8_t, kPagesPerSegment * kMD5Length> ownDigests{};
  std::uint64_t total = 0;
  platform::OptionalError failure;

  // Folds the page digests of the oldest segment in flight. With `force`,
  // the digests a helper has not finished are computed here (into the
  // segment when no helper has taken the job, else into `ownDigests`, the
  // buffer then left to the helper); without, only finished ones are folded
  // (true when the oldest was).
  auto foldOldest = [&](bool force) {
    InFlight& f = inFlight.front();
    PageJob& job = *f.job;
    const std::uint8_t* digests = f.segment->pageDigests.data();
    bool digested = false;
    bool reusable = true;
    if (job.finished.load(std::memory_order_acquire)) {
      digested = job.digested;
    } else {
      if (!force) return false;
      if (job.claim()) {
        digested = !failure && digestPages(*f.segment, f.segment->pageDigests.data());
      } else {
        digested = !failure && digestPages(*f.segment, ownDigests.data());
        digests = ownDigests.data();
        reusable = false;
      }
    }
    if (!failure) {
      const std::size_t pages = (f.segment->length - 1) / QMGCIDUtils::kPageSize + 1;
      if (!digested || !blocks.addPages(digests, pages * kMD5Length)) {
        failure = digestError("the digest library failed");
      }
    }
    if (reusable) spare.push_back(std::move(f.segment));
    inFlight.pop_front();
    return true;
  };

  bool ended = false;
  while (!ended && !failure) {
    while (!inFlight.empty() && foldOldest(false)) {
    }
    if (inFlight.size() == kMaxSegments) foldOldest(true);
    if (failure) break;
    if (spare.empty()) {
      spare.push_back(std::make_shared<Segment>());
      spare.back()->data.resize(kSegmentSize);
    }
    std::shared_ptr<Segment> slot = std::move(spare.back());
    spare.pop_back();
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
    auto job = std::make_shared<PageJob>();
    job->segment = slot;
    inFlight.push_back({std::move(slot), job});
    work->add(std::move(job));
    if (!whole.update(s.data.data(), s.length)) failure = digestError("the digest library failed");
  }
  while (!inFlight.empty()) foldOldest(true);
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
