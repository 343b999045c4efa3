// Named locks: one process-wide recursive lock per name, as code that locks
// on a constant text expects ("S_READ_WRITE_LOCK", "G_CALL_LOCK"): every
// caller that names the same text, from whatever object or thread, takes the
// same lock, and the thread that holds it may take it again.
//
//   std::lock_guard hold(platform::namedLock("S_READ_WRITE_LOCK"));
//
// Threads: any. Ownership: the locks live for the whole process (a name's
// lock is made on first use and never freed), so the reference may be kept.
// Failure: none. Every lock is held for a bounded piece of work; never wait
// for another thread's answer while holding one.
#pragma once

#include <mutex>
#include <string_view>

namespace platform {

std::recursive_mutex& namedLock(std::string_view name);

}  // namespace platform
