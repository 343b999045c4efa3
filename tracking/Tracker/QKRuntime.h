// QKRuntime: the usage tracker's one runtime object. It creates every
// component, wires them to one another and drives them through one module
// life cycle.
//
// `create` (the engine's pre-start): installs the automatic-tracing hooks,
// makes the variables and the soft configuration, makes the exec proxy and
// pre-starts it (from here on settings land in the soft configuration and
// tracking calls wait in the proxy's buffer), and makes the module manager.
//
// `preInit` (first step of the engine's start): turns the crash handler on
// when the soft configuration asks for it; takes the app key from the
// security SDK when its support is on; takes the bundle's short version when
// no app version was set; refuses (false, with the line "Fatal Error:
// Appkey can't be empty.") when there is no app key, creating nothing. Then
// it creates the components in this order: hard configuration, methods,
// protocol, URL wrapper, tracer, session, cookie helper, exception reporter,
// location utilities, online configuration manager (with its consumers:
// real-time debug, network time stamp, the tracer, gray release, session
// time-out, configuration centre, TPK), online trace configuration manager
// (with the trace configuration consumer), data uploader, system hooks; adds
// to the module manager, in this order: exception reporter, hard
// configuration, methods, URL wrapper, both configuration managers,
// protocol, its record manager, session, cookie helper, tracer, data
// uploader, system hooks; pre-starts them all; describes the device (an
// access of "2G/3G" sets the variables' switch); and turns real-time debug
// on with its upload address when the standard user defaults hold bytes of
// non-empty UTF-8 text under "DD".
//
// `init_` adds the exec proxy as the last module and starts every module.
// `preUninit` pre-stops and `uninit` stops them (last added first) and
// releases every component. Background and foreground go to the manager;
// a crash reaches the manager's own status only.
//
// Options (tests and the wiring of later parts): `makeExec` makes the
// executor the exec proxy drives; without it the executor is the plain
// `QKExec`.
//
// Threads: every call from any thread; the component references are
// guarded; the steps serialise on the module lock.
// Ownership: the runtime owns every component; components hold it weakly.
// Failure: `preInit` answers false as above; component getters answer none
// before the component exists and after `uninit`.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/core/guarded.h"

class QKCookieHelper;
class QKDataUploader;
class QKExcptionReporter;
class QKExec;
class QKExecProxy;
class QKHardConfig;
class QKLocationUtils;
class QKMethods;
class QKModuleManager;
class QKOnlineConfManager;
class QKOnlineTraceConfManager;
class QKProtocol;
class QKSession;
class QKSoftConfig;
class QKSystemHooks;
class QKTracer;
class QKUrlWrapper;
class QKVariables;
struct QKDeviceInfo;

struct QKRuntimeOptions {
  std::function<std::shared_ptr<QKExec>()> makeExec;
};

class QKRuntime : public std::enable_shared_from_this<QKRuntime> {
 public:
  explicit QKRuntime(QKRuntimeOptions options = {});

  void create();
  bool preInit();
  void init_();
  void preUninit();
  void uninit();
  void switchBackground();
  void switchForeground();
  void onCrashOccurred();

  std::shared_ptr<QKExecProxy> mExecProxy() const { return parts_.lock()->execProxy; }
  std::shared_ptr<QKExecProxy> getMExecProxy() const { return mExecProxy(); }
  std::shared_ptr<QKSoftConfig> mSoftConfig() const { return parts_.lock()->softConfig; }
  std::shared_ptr<QKSoftConfig> getMSoftConfig() const { return mSoftConfig(); }
  std::shared_ptr<QKTracer> mTracer() const { return parts_.lock()->tracer; }
  std::shared_ptr<QKProtocol> mProtocol() const { return parts_.lock()->protocol; }
  std::shared_ptr<QKUrlWrapper> mUrlWrapper() const { return parts_.lock()->urlWrapper; }
  std::shared_ptr<QKOnlineConfManager> onlineConfManager() const { return parts_.lock()->onlineConfManager; }
  std::shared_ptr<QKOnlineTraceConfManager> onlineTraceConfManager() const {
    return parts_.lock()->onlineTraceConfManager;
  }
  std::shared_ptr<QKVariables> mVariables() const { return parts_.lock()->variables; }
  std::shared_ptr<const QKDeviceInfo> mDeviceInfo() const { return parts_.lock()->deviceInfo; }
  std::shared_ptr<QKSession> mSession() const { return parts_.lock()->session; }
  std::shared_ptr<QKDataUploader> mDataUploader() const { return parts_.lock()->dataUploader; }
  std::shared_ptr<QKHardConfig> mHardConfig() const { return parts_.lock()->hardConfig; }
  std::shared_ptr<QKMethods> mMethods() const { return parts_.lock()->methods; }
  std::shared_ptr<QKSystemHooks> mSystemHooks() const { return parts_.lock()->systemHooks; }
  std::shared_ptr<QKModuleManager> mModuleManager() const { return parts_.lock()->moduleManager; }
  std::shared_ptr<QKExcptionReporter> mExceptionReporter() const { return parts_.lock()->exceptionReporter; }
  std::shared_ptr<QKLocationUtils> mLocation() const { return parts_.lock()->location; }
  std::shared_ptr<QKCookieHelper> mCookieHelper() const { return parts_.lock()->cookieHelper; }

  // The options' executor (see above).
  std::shared_ptr<QKExec> makeExec() const;

 private:
  struct Parts {
    std::shared_ptr<QKExecProxy> execProxy;
    std::shared_ptr<QKSoftConfig> softConfig;
    std::shared_ptr<QKTracer> tracer;
    std::shared_ptr<QKProtocol> protocol;
    std::shared_ptr<QKUrlWrapper> urlWrapper;
    std::shared_ptr<QKOnlineConfManager> onlineConfManager;
    std::shared_ptr<QKOnlineTraceConfManager> onlineTraceConfManager;
    std::shared_ptr<QKVariables> variables;
    std::shared_ptr<const QKDeviceInfo> deviceInfo;
    std::shared_ptr<QKSession> session;
    std::shared_ptr<QKDataUploader> dataUploader;
    std::shared_ptr<QKHardConfig> hardConfig;
    std::shared_ptr<QKMethods> methods;
    std::shared_ptr<QKSystemHooks> systemHooks;
    std::shared_ptr<QKModuleManager> moduleManager;
    std::shared_ptr<QKExcptionReporter> exceptionReporter;
    std::shared_ptr<QKLocationUtils> location;
    std::shared_ptr<QKCookieHelper> cookieHelper;
  };

  const QKRuntimeOptions options_;
  platform::Guarded<Parts> parts_;
};
