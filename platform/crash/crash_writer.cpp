// The crash-time writer. Read crash_writer.h first: every call in this file
// must be async-signal-safe (the test crash_writer_calls_test checks the list).
#include "platform/crash/crash_writer.h"

#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <bit>
#include <cstring>

namespace platform::crash_internal {

static_assert(std::endian::native == std::endian::little, "reports are written little-endian");

constinit Storage gStorage{};

void Encoder::bytes(const void* data, std::size_t n) {
  if (overflow || n > capacity - size) {
    overflow = true;
    return;
  }
  std::memcpy(out + size, data, n);
  size += n;
}

void Encoder::u32(std::uint32_t v) { bytes(&v, sizeof v); }
void Encoder::u64(std::uint64_t v) { bytes(&v, sizeof v); }

void Encoder::text(const char* data, std::size_t n) {
  u32(static_cast<std::uint32_t>(n));
  bytes(data, n);
}

std::size_t Encoder::beginRecord(std::uint32_t tag) {
  u32(tag);
  std::size_t mark = size;
  u32(0);
  return mark;
}

void Encoder::endRecord(std::size_t mark) {
  if (overflow) return;
  std::uint32_t length = static_cast<std::uint32_t>(size - mark - sizeof(std::uint32_t));
  std::memcpy(out + mark, &length, sizeof length);
}

namespace {

using namespace crash_format;

// Room for the frames of the handler itself above the interrupted one.
constexpr int kSearchFrames = static_cast<int>(kMaxFrames) + 16;

std::uintptr_t interruptedPC(void* context) {
#if defined(__x86_64__)
  return static_cast<std::uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<std::uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.pc);
#else
  (void)context;
  return 0;
#endif
}

// The index of the interrupted frame: the one at the context's program
// counter, else the one after this handler's caller (the signal trampoline).
int firstInterruptedFrame(void* const* frames, int count, std::uintptr_t pc, const void* trampoline) {
  for (int i = 0; i < count; ++i) {
    if (reinterpret_cast<std::uintptr_t>(frames[i]) == pc) return i;
  }
  for (int i = 0; i < count; ++i) {
    if (frames[i] == trampoline) return i + 1;
  }
  return 0;
}

void setAction(int signal, void (*handler)(int)) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  action.sa_flags = SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

void unblock(int signal) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void resetCrashHandlers() {
  for (int signal : kReporterSignals) setAction(signal, SIG_DFL);
}

// Ends the process by `signal`'s default action, as the crash would have.
[[noreturn]] void endWithSignal(int signal) {
  setAction(signal, SIG_DFL);
  unblock(signal);
  raise(signal);
  _exit(128 + signal);  // not reached: every crash signal ends the process by default
}

void onWatchdog(int) { endWithSignal(gStorage.crashSignal.load()); }

void armWatchdog() {
  setAction(SIGALRM, onWatchdog);
  unblock(SIGALRM);
  unsigned seconds = gStorage.watchdogSeconds.load();
  alarm(seconds > 0 ? seconds : 1);
}

bool writeAll(int fd, const unsigned char* data, std::size_t n) {
  while (n > 0) {
    ssize_t written = ::write(fd, data, n);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    n -= static_cast<std::size_t>(written);
  }
  return true;
}

void encodeFrames(Encoder& e, void* const* frames, int count) {
  e.u32(static_cast<std::uint32_t>(count));
  for (int i = 0; i < count; ++i) e.u64(reinterpret_cast<std::uintptr_t>(frames[i]));
}

bool writeReport(int signal, const siginfo_t* info, void* const* frames, int frameCount) {
  int fd = ::open(gStorage.temporaryPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;

  // Magic, crash, frames and exception records: at most about 7 KiB.
  unsigned char buffer[16384];
  Encoder e{buffer, sizeof buffer};
  e.bytes(kMagic, sizeof kMagic);
  e.u32(kVersion);

  struct timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  std::size_t mark = e.beginRecord(kCrashRecord);
  e.u32(static_cast<std::uint32_t>(signal));
  e.u32(static_cast<std::uint32_t>(info ? info->si_code : 0));
  e.u64(info ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0);
  e.u64(static_cast<std::uint64_t>(getpid()));
  e.u64(static_cast<std::uint64_t>(gettid()));
  e.u64(static_cast<std::uint64_t>(now.tv_sec));
  e.u32(static_cast<std::uint32_t>(now.tv_nsec));
  e.endRecord(mark);

  mark = e.beginRecord(kFramesRecord);
  encodeFrames(e, frames, frameCount);
  e.endRecord(mark);

  if (gStorage.exceptionKept.load(std::memory_order_acquire)) {
    const KeptException& kept = gStorage.exception;
    mark = e.beginRecord(kExceptionRecord);
    e.text(kept.typeName, std::strlen(kept.typeName));
    e.text(kept.reason, std::strlen(kept.reason));
    encodeFrames(e, kept.frames, kept.frameCount);
    e.endRecord(mark);
  }

  const ImageRecords& images = gStorage.images[gStorage.publishedImages.load(std::memory_order_acquire)];
  unsigned char end[8];
  Encoder endRecord{end, sizeof end};
  endRecord.endRecord(endRecord.beginRecord(kEndRecord));

  bool ok = !e.overflow && writeAll(fd, buffer, e.size) &&
            writeAll(fd, gStorage.application, gStorage.applicationSize) &&
            writeAll(fd, images.bytes, images.size) && writeAll(fd, end, endRecord.size) && fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(gStorage.temporaryPath, gStorage.reportPath) == 0;
  if (!ok) ::unlink(gStorage.temporaryPath);
  return ok;
}

}  // namespace

void onCrashSignal(int signal, siginfo_t* info, void* context) {
  const pid_t self = gettid();
  pid_t crashing = 0;
  if (!gStorage.crashingThread.compare_exchange_strong(crashing, self)) {
    if (crashing == self) endWithSignal(signal);  // a fault inside the crash path itself
    for (;;) pause();  // another thread is reporting; its end ends the process
  }
  gStorage.crashSignal.store(signal);
  armWatchdog();  // also bounds the write (an unwinder that hangs, a stuck disk)

  void* frames[kSearchFrames];
  int count = backtrace(frames, kSearchFrames);
  int first = firstInterruptedFrame(frames, count, interruptedPC(context), __builtin_return_address(0));
  int kept = count - first < static_cast<int>(kMaxFrames) ? count - first : static_cast<int>(kMaxFrames);
  bool written = writeReport(signal, info, frames + first, kept);

  // From here on a fault (in the callback too) takes the default action.
  resetCrashHandlers();
  if (written) {
    if (PostCrashCallback callback = gStorage.callback.load()) {
      CrashInfo crash;
      crash.signal = signal;
      crash.code = info ? info->si_code : 0;
      crash.faultAddress = info ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0;
      crash.reportPath = gStorage.reportPath;
      armWatchdog();  // the callback gets the whole time
      callback(crash, gStorage.callbackContext.load());
    }
  }
  alarm(0);
  endWithSignal(signal);
}

}  // namespace platform::crash_internal
