// The request operation's background option: an operation marked with
// `continueAsBackgroundTask` goes on as a platform background task when the
// application leaves the foreground.
//
// It begins one background task through the process's host
// (platform/core/background_task.h; the application object) when it starts,
// and ends it exactly once when it finishes: answered, failed or cancelled (a
// pause keeps the task open; an operation dropped while paused ends it).
// When the background time runs out first, the caller's expiration handler
// runs, then the operation is cancelled (NSURLErrorDomain -999; what a
// subclass wrote is kept as for any cancel, so a ranged download can resume
// from it), and the task ends within the host's expiration call. Without a
// host, or when the host refuses a task (no time left), the operation runs
// all the same, with no task.
//
// Threads: mark from any thread, before `start`. The expiration handler runs
// on the main thread (the host's). Ownership: the operation keeps the handler
// until it finishes. Failure: none of its own.
#pragma once

#include <functional>

#include "platform/http/request_operation.h"

namespace platform {

void continueAsBackgroundTask(HTTPRequestOperation& operation, std::function<void()> expirationHandler = {});

}  // namespace platform
