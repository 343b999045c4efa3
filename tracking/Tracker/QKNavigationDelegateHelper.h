// QKNavigationDelegateHelper: the module of global navigation tracking, which
// hands the navigation controllers' did-show callbacks to the exec proxy.
// The UI hooks that reach it are not built yet: here it is the one shared
// module that the exec proxy adds to the module manager and starts when
// navigation tracking is turned on; tests deliver a callback through the
// proxy itself.
//
// Threads: any. Ownership: one shared instance for the process.
// Failure: none.
#pragma once

#include <memory>

#include "tracking/Tracker/QKModule.h"

class QKNavigationDelegateHelper : public QKRuntimeModule {
 public:
  static std::shared_ptr<QKNavigationDelegateHelper> sharedHelper() {
    static const auto helper = std::make_shared<QKNavigationDelegateHelper>();
    return helper;
  }
};
