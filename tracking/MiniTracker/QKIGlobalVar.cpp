/*
 * Creates the one process-wide QKIGlobalVar with its serial queue on first use, and resets its
 * fields to start values for tests.
 */
#include "tracking/MiniTracker/QKIGlobalVar.h"

QKIGlobalVar& QKIGlobalVar::getInstance() {
  static QKIGlobalVar* instance = new QKIGlobalVar();  // lives for the process
  return *instance;
}

QKIGlobalVar::QKIGlobalVar() : mMethodQueue(platform::DispatchQueue::serial("QKIMethodQueue")) {}

void QKIGlobalVar::clearProcessCache() {
  QKIGlobalVar& v = getInstance();
  v.mGlobalReserves.set({});
  // Each text field is cleared under its own lock, one after another.
  for (Text* text : {&v.mCurrentPageName, &v.mH5PrePageName, &v.mH5Url}) text->set(std::nullopt);
  v.mIsH5MethodCalled = false;
  v.mTurnOffCrashHandler = false;
}
