/*
 * Builds the tracker's components and drives them through their life cycle. create makes what is
 * needed before start: variables, soft configuration, exec proxy and module manager. preInit
 * checks the soft configuration, builds the other components into a local Parts, swaps that in
 * while keeping the four from create, registers the modules and pre-starts them. init_, preUninit,
 * uninit and the switch and crash calls only forward to the module manager, so they do nothing
 * before create or after uninit has cleared the parts.
 */
#include "tracking/Tracker/QKRuntime.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/user_defaults.h"
#include "tracking/Tracker/QKCookieHelper.h"
#include "tracking/Tracker/QKDataUploader.h"
#include "tracking/Tracker/QKDeviceInfo.h"
#include "tracking/Tracker/QKExcptionReporter.h"
#include "tracking/Tracker/QKExecProxy.h"
#include "tracking/Tracker/QKHardConfig.h"
#include "tracking/Tracker/QKLocationUtils.h"
#include "tracking/Tracker/QKLogger.h"
#include "tracking/Tracker/QKMethods.h"
#include "tracking/Tracker/QKOnlineConf.h"
#include "tracking/Tracker/QKProtocol.h"
#include "tracking/Tracker/QKSession.h"
#include "tracking/Tracker/QKSoftConfig.h"
#include "tracking/Tracker/QKSystemHooks.h"
#include "tracking/Tracker/QKTrackHook.h"
#include "tracking/Tracker/QKTracer.h"
#include "tracking/Tracker/QKVariables.h"

QKRuntime::QKRuntime(QKRuntimeOptions options) : options_(std::move(options)) {}

std::shared_ptr<QKExec> QKRuntime::makeExec() const {
  return options_.makeExec ? options_.makeExec() : std::make_shared<QKExec>();
}

void QKRuntime::create() {
  QKEasyTraceHookRegister::hookRegister();
  // shared_from_this requires the runtime to be owned by a shared_ptr already.
  auto self = shared_from_this();
  {
    // Each parts_.lock() is a separate short hold, and proxy->preStart runs with none of them
    // held.
    auto parts = parts_.lock();
    parts->variables = std::make_shared<QKVariables>();
    parts->softConfig = std::make_shared<QKSoftConfig>();
  }
  auto proxy = std::make_shared<QKExecProxy>();
  proxy->setMRuntime(self);
  parts_.lock()->execProxy = proxy;
  proxy->preStart();
  auto manager = std::make_shared<QKModuleManager>();
  manager->setMRuntime(self);
  parts_.lock()->moduleManager = manager;
}

bool QKRuntime::preInit() {
  auto soft = mSoftConfig();
  auto manager = mModuleManager();
  // Before create runs, both are null and preInit answers false.
  if (!soft || !manager) return false;
  if (soft->mIsCrashHandleEnable()) QKCrashHandler::enableCrashHandler(true);
  if (soft->mIsSecuritySDKSupport()) soft->setMAppKey(VDSecretHelper::appKey());
  if (!soft->mAppVersion()) {
    const platform::Value version = platform::Bundle::main().objectForInfoDictionaryKey("CFBundleShortVersionString");
    if (version.isText()) soft->setMAppVersion(version.text());
  }
  // The key is checked after the security SDK step, so that step can supply it.
  if (soft->mAppKey().value_or("").empty()) {
    QKLogger::e(1, "Fatal Error", "Appkey can't be empty.");
    return false;
  }

  // Built locally and assigned under one lock, so getters never see a half-filled set.
  Parts made;
  made.hardConfig = std::make_shared<QKHardConfig>();
  made.methods = std::make_shared<QKMethods>();
  made.protocol = std::make_shared<QKProtocol>();
  made.urlWrapper = std::make_shared<QKUrlWrapper>();
  made.tracer = std::make_shared<QKTracer>();
  made.session = std::make_shared<QKSession>();
  made.cookieHelper = std::make_shared<QKCookieHelper>();
  made.exceptionReporter = std::make_shared<QKExcptionReporter>();
  made.location = std::make_shared<QKLocationUtils>();
  made.onlineConfManager = std::make_shared<QKOnlineConfManager>();
  using Business = std::shared_ptr<QKOnlineConfBusiness>;
  // The tracer is both a configuration consumer here and a module below; it is the same object in
  // both roles.
  for (const Business& business : std::initializer_list<Business>{
           std::make_shared<QKRealTimeDebugBusiness>(), std::make_shared<QKNetworkTimestampBusiness>(), made.tracer,
           std::make_shared<QKGrayReleaseBusiness>(), std::make_shared<QKSessionBusiness>(),
           std::make_shared<QKConfCenter>(), std::make_shared<QKTPKBusiness>()})
    made.onlineConfManager->addConfBusiness(business);
  made.onlineTraceConfManager = std::make_shared<QKOnlineTraceConfManager>();
  made.onlineTraceConfManager->addConfBusiness(std::make_shared<QKTraceConfigBusiness>());
  made.dataUploader = std::make_shared<QKDataUploader>();
  made.systemHooks = std::make_shared<QKSystemHooks>();
  {
    auto parts = parts_.lock();
    // `*parts = made` replaces every member, so the four parts made by create are copied into
    // `made` first.
    made.execProxy = parts->execProxy;
    made.softConfig = parts->softConfig;
    made.variables = parts->variables;
    made.moduleManager = parts->moduleManager;
    *parts = made;
  }

  // The record manager is not a Parts member; it is reached through the protocol and registered
  // right after it.
  for (const std::shared_ptr<QKRuntimeModule>& module : std::initializer_list<std::shared_ptr<QKRuntimeModule>>{
           made.exceptionReporter, made.hardConfig, made.methods, made.urlWrapper, made.onlineConfManager,
           made.onlineTraceConfManager, made.protocol, made.protocol->mRecordManager(), made.session,
           made.cookieHelper, made.tracer, made.dataUploader, made.systemHooks})
    manager->addModule(module);
  manager->preStart();

  auto device = QKDevice2::getDevice(made.hardConfig->mDevicePersistentConfig());
  parts_.lock()->deviceInfo = device;
  // This only ever sets the switch to true; other access values leave it as it was.
  if (device->mAccess == "2G/3G") made.variables->setMIs2G_3G(true);

  const platform::Value debug = platform::UserDefaults::standard().objectForKey("DD");
  // Only non-empty bytes turn debug on, and those bytes become the upload address unchanged.
  if (debug.isBytes() && !debug.bytes().empty()) {
    made.variables->setMRealTimeDebug(true);
    made.variables->setMUploadUrl(std::string(debug.bytes().begin(), debug.bytes().end()));
  }
  return true;
}

void QKRuntime::init_() {
  auto manager = mModuleManager();
  if (!manager) return;
  // The exec proxy joins only now, so the manager's preStart never covered it; create pre-started
  // it directly.
  manager->addModule(mExecProxy());
  manager->start();
}

void QKRuntime::preUninit() {
  if (auto manager = mModuleManager()) manager->preStop();
}

void QKRuntime::uninit() {
  if (auto manager = mModuleManager()) manager->stop();
  *parts_.lock() = Parts{};
}

void QKRuntime::switchBackground() {
  if (auto manager = mModuleManager()) manager->switchBackground();
}

void QKRuntime::switchForeground() {
  if (auto manager = mModuleManager()) manager->switchForeground();
}

void QKRuntime::onCrashOccurred() {
  if (auto manager = mModuleManager()) manager->crashOccurred();
}
