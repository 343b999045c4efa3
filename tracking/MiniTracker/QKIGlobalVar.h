// QKIGlobalVar: the shared state of the mini tracker's public layer and its
// serial queue "QKIMethodQueue" (`methodDispatchSerialQueue`), on which page
// and web-page work runs in order.
//
// Fields, as a new process has them: no current page name, no previous
// web-page name, no web-page URL, no global reserves (empty), and both flags
// false:
//   - mGlobalReserves: made into the RESERVES field of every built record
//     (QKHitBuilder.h); nothing in the system adds to it;
//   - mCurrentPageName: the page last reported, the referrer of the next;
//   - mH5PrePageName: kept for the library's interface, read by nothing;
//   - mH5Url: the URL of the web page last loaded, until the next native
//     page comes into view;
//   - mIsH5MethodCalled: a web page reported itself since the last native
//     page appeared;
//   - mTurnOffCrashHandler: the mini crash capture was switched off.
//
// There is one object per process (`getInstance`, made on first use by
// whichever thread asks first); it cannot be copied.
//
// Threads: every member from any thread; each field is read and written
// whole under its own lock (`get()`, `set(v)`), with no lock across fields.
// Ownership: the object lives for the process and owns its queue.
// Failure: none.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "platform/core/dispatch.h"
#include "platform/core/guarded.h"
#include "platform/core/value.h"

class QKIGlobalVar {
 public:
  using Text = platform::Guarded<std::optional<std::string>>;

  static QKIGlobalVar& getInstance();
  // Puts the fields back as a new process has them (tests); the queue stays.
  static void clearProcessCache();

  platform::DispatchQueuePtr methodDispatchSerialQueue() const { return mMethodQueue; }

  platform::Guarded<platform::Dict> mGlobalReserves;
  Text mCurrentPageName, mH5PrePageName, mH5Url;
  std::atomic<bool> mIsH5MethodCalled{false};
  std::atomic<bool> mTurnOffCrashHandler{false};

  QKIGlobalVar(const QKIGlobalVar&) = delete;
  QKIGlobalVar& operator=(const QKIGlobalVar&) = delete;

 private:
  QKIGlobalVar();

  const platform::DispatchQueuePtr mMethodQueue;
};
