// Capture of the call stack where each exception is thrown (internal to
// platform/crash).
//
// This library defines `__cxa_throw`, the C++ runtime's entry for every
// `throw`: the program's definition comes first in the lookup order, so throws
// inside the C++ library come here too. While capture is on, it records the
// throwing thread's call stack (up to 128 return addresses, from the caller of
// `__cxa_throw`) and the thrown type in thread-local storage, then passes the
// throw on to the next definition (the sanitizer's, then the C++ library's).
// The terminate handler takes the record, because by the time it runs the
// stack may already be unwound (an exception that leaves a noexcept function).
//
// Threads: any; each thread has its own record. Failure: none; a throw while
// the next definition cannot be found aborts.
#pragma once

#include <typeinfo>

namespace platform::crash_internal {

void setThrowCapture(bool on);

// Copies the stack recorded at this thread's last throw when that throw was of
// `type`, and answers the number of frames (0 when there is no such record).
int thrownStack(const std::type_info* type, void** frames, int capacity);

}  // namespace platform::crash_internal
