/*
 * Turns on the executor's dispatch once a session exists; the switch lock makes concurrent turn-on
 * calls run one after another.
 */
#include "tracking/Tracker/QKMethods.h"

#include "tracking/Tracker/QKExecProxy.h"
#include "tracking/Tracker/QKRuntime.h"
#include "tracking/Tracker/QKSession.h"

void QKMethods::turnOnHashQueue() {
  std::lock_guard hold(mHshaQueueSwitchLock);
  auto runtime = mRuntime();
  auto session = runtime ? runtime->mSession() : nullptr;
  auto proxy = runtime ? runtime->mExecProxy() : nullptr;
  if (session && proxy && session->mIsSessionCreated()) proxy->turnOnExecDispatch();
}
