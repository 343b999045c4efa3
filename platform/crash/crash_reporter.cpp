/*
 * Sets up crash capture for the process. enable stores the report paths, the application record
 * and the image records in the fixed buffers of gStorage, primes the unwinder, and only then
 * installs the fatal-signal handlers, the terminate handler and throw capture, so all of it is in
 * place before a crash can use it. The terminate handler stores an uncaught exception's type,
 * reason and throw stack in gStorage, and keptException reads them back. Image records are
 * double-buffered, and refreshImages rebuilds them only when the loader's load or unload counts
 * change. Impl's mutex orders enable, disable, refresh and callback changes.
 */
#include "platform/crash/crash_reporter.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>

#include "platform/core/log.h"
#include "platform/crash/crash_writer.h"
#include "platform/crash/symbolizer.h"
#include "platform/crash/throw_capture.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/paths.h"

namespace platform {
namespace {

using namespace crash_internal;
using crash_format::kMaxFrames;

constexpr LogCategory kLog{"crash"};
constexpr std::size_t kMaxApplicationText = 1000;

// Copies as much of `text` as fits, cut at a whole UTF-8 character, terminated.
void copyText(char* out, std::size_t capacity, std::string_view text) {
  // capacity - 1 leaves room for the terminator. When the text is cut, n steps back over
  // continuation bytes (10xxxxxx), so the cut starts a character, which is then left out. For
  // example, with "é" = C3 A9 and capacity 2, n = 1 is a continuation byte, so n becomes 0 and out
  // is empty.
  std::size_t n = std::min(text.size(), capacity - 1);
  if (n < text.size()) {
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

[[noreturn]] void keepUncaughtExceptionAndAbort() {
  Storage& s = gStorage;
  bool claimed = false;
  // Only the first thread to reach terminate fills the kept exception. A later one goes straight
  // to abort.
  if (s.exceptionClaimed.compare_exchange_strong(claimed, true)) {
    // No current exception type means terminate was reached with no exception in flight, so
    // nothing is kept.
    if (const std::type_info* type = abi::__cxa_current_exception_type()) {
      KeptException& kept = s.exception;
      copyText(kept.typeName, sizeof kept.typeName, type->name());
      kept.reason[0] = '\0';
      // Rethrowing inside try lets the catch find out whether the exception derives from
      // std::exception. Other types keep an empty reason.
      try {
        throw;
      } catch (const std::exception& e) {
        copyText(kept.reason, sizeof kept.reason, e.what());
      } catch (...) {
      }
      // A count of 0 from thrownStack means no stack was captured for this throw.
      kept.frameCount = thrownStack(type, kept.frames, static_cast<int>(kMaxFrames));
      if (kept.frameCount == 0) {
        // Thrown before capture was on: the stack here still holds the thrower
        // unless a noexcept function unwound it.
        kept.frameCount = ::backtrace(kept.frames, static_cast<int>(kMaxFrames));
      }
      // This release store pairs with the acquire load in keptException, so the text and frames
      // above are visible once the flag reads true.
      s.exceptionKept.store(true, std::memory_order_release);
    }
  }
  std::abort();
}

void encodeImages(const std::vector<LoadedImage>& images) {
  // publishedImages is 0 or 1. The other buffer is filled while the published one stays whole, and
  // the store at the end switches to it.
  const int next = 1 - gStorage.publishedImages.load();
  ImageRecords& target = gStorage.images[next];
  Encoder e{target.bytes, sizeof target.bytes};
  std::size_t count = 0;
  for (const LoadedImage& image : images) {
    // At most kMaxImages (4096) image records are written.
    if (count == crash_format::kMaxImages) break;
    const std::size_t before = e.size;
    std::size_t mark = e.beginRecord(crash_format::kImageRecord);
    e.u64(image.address);
    e.u64(image.size);
    e.u32(image.machine);
    // Build ids are trimmed to kMaxBuildIdSize (64) bytes, since the decoder rejects longer ones.
    e.text(reinterpret_cast<const char*>(image.buildId.data()),
           std::min(image.buildId.size(), crash_format::kMaxBuildIdSize));
    e.text(image.path.data(), image.path.size());
    e.endRecord(mark);
    // An overflowing record is rolled back to `before`, so the buffer holds whole records only,
    // and every later image is dropped.
    if (e.overflow) {  // the list is cut here; the main program comes first
      e.size = before;
      break;
    }
    ++count;
  }
  target.size = e.size;
  gStorage.publishedImages.store(next, std::memory_order_release);
}

void encodeApplication() {
  // The four texts are in the record's order: identifier, name, version, build.
  const Bundle& bundle = Bundle::main();
  std::string texts[] = {
      bundle.bundleIdentifier(),
      bundle.objectForInfoDictionaryKey("CFBundleName").stringValue(),
      bundle.objectForInfoDictionaryKey("CFBundleShortVersionString").stringValue(),
      bundle.objectForInfoDictionaryKey("CFBundleVersion").stringValue(),
  };
  Encoder e{gStorage.application, sizeof gStorage.application};
  std::size_t mark = e.beginRecord(crash_format::kApplicationRecord);
  for (const std::string& text : texts) {
    // Each text is cut to at most kMaxApplicationText (1000) bytes at a character start; the
    // array's extra byte is for the terminator.
    char cut[kMaxApplicationText + 1];
    copyText(cut, sizeof cut, text);
    e.text(cut, std::strlen(cut));
  }
  e.endRecord(mark);
  gStorage.applicationSize = e.size;
}

// The loader's counts of loads and unloads so far.
std::pair<unsigned long long, unsigned long long> loaderCounts() {
  // The callback returns 1 after the first object, which stops the walk; dlpi_adds and dlpi_subs
  // are counts for the whole process, so one object is enough. If no object is reported, both
  // counts stay 0.
  std::pair<unsigned long long, unsigned long long> counts{};
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        *static_cast<std::pair<unsigned long long, unsigned long long>*>(data) = {info->dlpi_adds, info->dlpi_subs};
        return 1;
      },
      &counts);
  return counts;
}

}  // namespace

struct CrashReporter::Impl {
  std::mutex mu;
  FatalSignalHandlers handlers{std::vector<int>(std::begin(kReporterSignals), std::end(kReporterSignals))};
  bool enabled = false;
  std::terminate_handler previousTerminate = nullptr;
  // All-ones counts make the next refreshImagesLocked find a change and encode the list.
  std::pair<unsigned long long, unsigned long long> imagesAt{~0ull, ~0ull};

  // The caller holds mu. The list is encoded only when the load or unload count has changed since
  // the last encode.
  void refreshImagesLocked() {
    auto counts = loaderCounts();
    if (counts == imagesAt) return;
    encodeImages(loadedImages());
    imagesAt = counts;
  }
};

CrashReporter::CrashReporter() : impl_(std::make_unique<Impl>()) {
  // The default watchdog is set at construction, so it holds before any enable or
  // setWatchdogSeconds.
  gStorage.watchdogSeconds.store(kDefaultCrashWatchdogSeconds);
}

CrashReporter& CrashReporter::shared() {
  static CrashReporter* reporter = new CrashReporter();  // lives for the whole process
  return *reporter;
}

std::string CrashReporter::reportFolder() { return Paths::join(Paths::applicationSupport(), "CrashReports"); }
std::string CrashReporter::reportPath() { return Paths::join(reportFolder(), "pending.crash"); }

bool CrashReporter::enable(OptionalError* error) {
  std::lock_guard lock(impl_->mu);
  // Enabling again while enabled succeeds without doing anything.
  if (impl_->enabled) return true;
  const std::string folder = reportFolder();
  if (!Paths::ensureFolder(folder)) {
    if (error) *error = Error(kCrashReporterErrorDomain, kCrashReporterFolderError, "Cannot make " + folder);
    logWarning(kLog, "cannot make " + folder + "; not enabled");
    return false;
  }
  const std::string path = reportPath(), partial = path + ".partial";
  // The ".partial" path is the longer of the two, so it is the one checked against
  // gStorage.temporaryPath.
  if (partial.size() >= sizeof gStorage.temporaryPath) {
    if (error) *error = Error(kCrashReporterErrorDomain, kCrashReporterPathTooLong, "Report path too long: " + path);
    logWarning(kLog, "report path too long; not enabled");
    return false;
  }
  copyText(gStorage.reportPath, sizeof gStorage.reportPath, path);
  copyText(gStorage.temporaryPath, sizeof gStorage.temporaryPath, partial);
  ::unlink(partial.c_str());  // cut short by a crash during an earlier write
  encodeApplication();
  impl_->imagesAt = {~0ull, ~0ull};
  impl_->refreshImagesLocked();
  void* prime[2];
  ::backtrace(prime, 2);  // the first call loads the unwinder, which allocates

  // If install fails, the stored paths and records stay filled, but the terminate handler, throw
  // capture and `enabled` are left unchanged.
  if (!impl_->handlers.install(onCrashSignal, error)) {
    logWarning(kLog, "cannot install the signal handlers; not enabled");
    return false;
  }
  // The previous terminate handler is kept so disable can put it back.
  impl_->previousTerminate = std::set_terminate(keepUncaughtExceptionAndAbort);
  setThrowCapture(true);
  impl_->enabled = true;
  return true;
}

void CrashReporter::disable() {
  std::lock_guard lock(impl_->mu);
  if (!impl_->enabled) return;
  // Undoes enable in the reverse order.
  setThrowCapture(false);
  std::set_terminate(impl_->previousTerminate);
  impl_->handlers.uninstall();
  impl_->enabled = false;
}

bool CrashReporter::isEnabled() const {
  std::lock_guard lock(impl_->mu);
  return impl_->enabled;
}

void CrashReporter::setPostCrashCallback(PostCrashCallback callback, void* context) {
  std::lock_guard lock(impl_->mu);
  // The callback is cleared before the context changes and set only after, so the old callback is
  // never stored alongside the new context.
  gStorage.callback.store(nullptr);
  gStorage.callbackContext.store(context);
  gStorage.callback.store(callback);
}

// Zero is raised to 1 second.
void CrashReporter::setWatchdogSeconds(unsigned seconds) { gStorage.watchdogSeconds.store(seconds > 0 ? seconds : 1); }

void CrashReporter::refreshImages() {
  std::lock_guard lock(impl_->mu);
  // While disabled nothing is encoded; enable encodes the list itself.
  if (impl_->enabled) impl_->refreshImagesLocked();
}

bool CrashReporter::hasPendingReport() const {
  struct stat st {};
  // Only a regular file counts; a failed stat, as for a missing file, gives false.
  return ::stat(reportPath().c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<Bytes> CrashReporter::loadPendingReport(OptionalError* error) const {
  return readFile(reportPath(), error);
}

bool CrashReporter::deletePendingReport(OptionalError* error) {
  const std::string path = reportPath();
  // A missing report counts as deleted. errno is copied before strerror and Error run.
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  int err = errno;
  if (error) {
    *error = Error(kCocoaErrorDomain, err == EACCES || err == EPERM ? kFileWriteNoPermissionError : kFileWriteUnknownError,
                   "Cannot delete \"" + path + "\": " + std::strerror(err));
  }
  return false;
}

std::optional<CrashReport::Exception> CrashReporter::keptException() const {
  if (!gStorage.exceptionKept.load(std::memory_order_acquire)) return std::nullopt;
  const KeptException& kept = gStorage.exception;
  CrashReport::Exception exception;
  // The stored name is the compiler's type name, for example "St13runtime_error", which demangles
  // to "std::runtime_error".
  exception.typeName = demangle(kept.typeName);
  exception.reason = kept.reason;
  // The kept frames are pointers, turned into integer addresses in their stored order.
  for (int i = 0; i < kept.frameCount; ++i) exception.frames.push_back(reinterpret_cast<std::uintptr_t>(kept.frames[i]));
  return exception;
}

}  // namespace platform
