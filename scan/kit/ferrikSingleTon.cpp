/*
 * Holds the scanning kit's process-wide pieces: a singleton that is never freed and keeps the
 * current screen, a resource bundle built once from the resources root plus the kit's folder,
 * pass-throughs to the camera manager's shared instance and to the kit's folder path, and the
 * start-up registration that fills in missing info-dictionary entries.
 */
#include "scan/kit/ferrikSingleTon.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/paths.h"
#include "platform/text/resources.h"
#include "scan/kit/AVCamCaptureManager_FK.h"
#include "scan/kit/FKGlobalFunction.h"

ferrikSingleTon& ferrikSingleTon::sharedInstance() {
  static auto* instance = new ferrikSingleTon();  // lives for the process
  return *instance;
}

const FKResourceBundle& ferrikSingleTon::sharedResBundle() {
  static const auto* bundle =
      new FKResourceBundle{platform::Paths::join(platform::Resources::root(), kFerrikResourceFolder)};
  return *bundle;
}

std::shared_ptr<AVCamCaptureManager_FK> ferrikSingleTon::sharedCameraInst() {
  return AVCamCaptureManager_FK::sharedInstance();
}

std::string ferrikSingleTon::ferrikDir() {
  return platform::Paths::join(platform::Paths::applicationSupport(), "ferrik");
}

std::shared_ptr<FKScanScreen> ferrikSingleTon::currentFerrikVC() const { return current_.get().lock(); }

void ferrikSingleTon::setCurrentFerrikVC(const std::shared_ptr<FKScanScreen>& screen) { current_.set(screen); }

void QMRegisterScanInterface() {
  platform::Resources::registerFolder(kFerrikResourceFolder);
  auto& bundle = platform::Bundle::main();
  // Each entry is written only when the main bundle lacks it, so a value the host app already set
  // in its info dictionary wins over the built-in one.
  if (bundle.objectForInfoDictionaryKey(kFerrikStorePageURLKey).isNull()) {
    bundle.setInfo(kFerrikStorePageURLKey, platform::Value(kFerrikStorePagePlaceholder));
  }
  // The scan screen's external hosts (a map service and two store hosts).
  if (bundle.objectForInfoDictionaryKey(kFerrikExternalHostsKey).isNull()) {
    bundle.setInfo(kFerrikExternalHostsKey,
                   platform::Value(platform::List{"maps.example.com", "store.example.com", "apps.example.com"}));
  }
}
