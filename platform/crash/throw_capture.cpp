/*
 * Intercepts every C++ throw: while capture is on, `__cxa_throw` records the throwing thread's
 * stack and thrown type in a thread-local record, then hands the throw to the next `__cxa_throw`
 * found with `dlsym(RTLD_NEXT)`. `thrownStack` later copies that record out, but only on the same
 * thread and for the same type. `setThrowCapture` flips a global flag that each throw reads.
 */
#include "platform/crash/throw_capture.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/crash/crash_report_format.h"

namespace platform::crash_internal {
namespace {

using ThrowFunction = void (*)(void*, std::type_info*, void (*)(void*));

constexpr int kMaxFrames = static_cast<int>(crash_format::kMaxFrames);

struct ThrowRecord {
  const std::type_info* type;
  int count;
  void* frames[kMaxFrames];
};

// One record per thread, overwritten by each captured throw.
thread_local ThrowRecord tLastThrow;
std::atomic<bool> gCapture{false};

ThrowFunction findNextThrow() { return reinterpret_cast<ThrowFunction>(::dlsym(RTLD_NEXT, "__cxa_throw")); }

// Looked up before main, so that a throw of std::bad_alloc never needs it.
std::atomic<ThrowFunction> gNextThrow{findNextThrow()};

// The extra 8 frames leave room for this function and `__cxa_throw`, which sit above `caller` and
// are skipped; when `caller` is not found, the stack is kept from frame 0.
__attribute__((noinline)) void recordThrow(const std::type_info* type, const void* caller) {
  void* frames[kMaxFrames + 8];
  int count = ::backtrace(frames, kMaxFrames + 8);
  int first = 0;
  while (first < count && frames[first] != caller) ++first;
  if (first == count) first = 0;
  ThrowRecord& record = tLastThrow;
  record.type = type;
  record.count = count - first < kMaxFrames ? count - first : kMaxFrames;
  std::memcpy(record.frames, frames + first, static_cast<std::size_t>(record.count) * sizeof(void*));
}

}  // namespace

void setThrowCapture(bool on) { gCapture.store(on); }

int thrownStack(const std::type_info* type, void** frames, int capacity) {
  const ThrowRecord& record = tLastThrow;
  // A null type, no record yet, or another type answers 0.
  if (type == nullptr || record.type == nullptr || *record.type != *type) return 0;
  int count = record.count < capacity ? record.count : capacity;
  std::memcpy(frames, record.frames, static_cast<std::size_t>(count) * sizeof(void*));
  return count;
}

}  // namespace platform::crash_internal

using namespace platform::crash_internal;

extern "C" [[noreturn]] void __cxa_throw(void* object, std::type_info* type, void (*destroy)(void*)) {
  // The return address is the throw site, so the recorded stack starts there.
  if (gCapture.load(std::memory_order_relaxed)) recordThrow(type, __builtin_return_address(0));
  ThrowFunction next = gNextThrow.load(std::memory_order_relaxed);
  if (next == nullptr) {
    next = findNextThrow();  // a throw during static initialisation, before ours ran
    if (next == nullptr) std::abort();
    gNextThrow.store(next);
  }
  next(object, type, destroy);
  __builtin_unreachable();
}
