/*
 * Runs the store-version check. `checkVersion` asks Tundro for update info, `didFetchUpdateInfo`
 * shows the alert only when a listed version is newer, and the button handler then reads the two
 * fields stored there. RZOstrelUpdater keeps its settings in a guarded static and passes them to
 * the internal upgrade checker on each check.
 */
#include "app/Tundro/AppVersionHelper.h"

#include "platform/core/dispatch.h"
#include "platform/foundation/bundle.h"
#include "platform/text/format.h"
#include "platform/text/string_ops.h"
#include "platform/text/url.h"
#include "platform/ui/application.h"
#include "service/XRFramework/Utilities/XROstrelUpgradeChecker.h"

namespace {

constexpr double kForcedExitDelay = 0.5;

// A missing name or build becomes "(null)" inside the compared text; the check does not stop.
std::string textOrNull(const OptionalText& text) { return text.value_or("(null)"); }

}  // namespace

std::shared_ptr<AppVersionHelper> AppVersionHelper::sharedVersionHelper() {
  // A function-local static, so the helper is made once even when several threads ask for it
  // first.
  static const auto helper = std::make_shared<AppVersionHelper>();
  return helper;
}

AppVersionHelper::AppVersionHelper() : AppVersionHelper(Tundro::sharedTundroWithProjectSlug(kTundroProjectSlug)) {}

AppVersionHelper::AppVersionHelper(std::shared_ptr<Tundro> tundro) : tundro_(std::move(tundro)) {}

bool AppVersionHelper::_currentVersionShouldUpdate(const TundroUpdateInfo* info, bool& forced) {
  if (!info) return false;
  const std::string running = Tundro::appVersion();
  bool newer = false;
  for (const TundroVersionInfo& version : info->versions) {
    const std::string candidate = textOrNull(version.versionName) + "." + textOrNull(version.versionBuild);
    if (platform::numericCompare(running, candidate) >= 0) continue;
    newer = true;
    if (version.forceUpdate) forced = true;
  }
  return newer;
}

// `shared_from_this` needs the helper to be owned by a shared_ptr already. The service's error is
// dropped, and only success and info are passed on.
void AppVersionHelper::checkVersion() {
  // The check holds the helper until its answer has been handled.
  tundro_->fetchUpdateInfoWithCompletion(
      [self = shared_from_this()](bool success, std::shared_ptr<const TundroUpdateInfo> info,
                                  const platform::OptionalError&) { self->didFetchUpdateInfo(success, info); });
}

void AppVersionHelper::didFetchUpdateInfo(bool success, const std::shared_ptr<const TundroUpdateInfo>& info) {
  bool forced = false;
  // A failed request or nothing newer returns before any field is set, so no alert is shown and
  // the stored info keeps its earlier value.
  if (!_currentVersionShouldUpdate(info.get(), forced) || !success) return;
  forcedUpdate_ = forced;
  tundroUpdateInfo_ = info;
  const std::string latest = textOrNull(info->latestVersion());
  const std::string message = forced
                                  ? platform::stringWithFormat("你当前的版本太低，需要升级到新版本:%@ 才可以继续使用", latest)
                                  : platform::stringWithFormat("已经有新版本:%@ 可用，立即更新?", latest);
  // For a forced update the cancel title is left out, so that alert has only "确定".
  auto alert = platform::AlertView::create("升级提醒", message, weak_from_this(),
                                           forced ? std::nullopt : std::optional<std::string>("取消"), {"确定"});
  alert->show();
}

void AppVersionHelper::alertViewClickedButtonAtIndex(platform::AlertView& alert, long buttonIndex) {
  // Only "确定" acts, and cancel just closes the alert. An empty or unparsable store link opens
  // nothing, yet a forced update still schedules the exit.
  if (buttonIndex != alert.firstOtherButtonIndex() || !tundroUpdateInfo_) return;
  if (auto url = platform::URL::parse(tundroUpdateInfo_->appStoreURL.value_or("")))
    platform::Application::shared().openURL(*url);
  if (forcedUpdate_)
    platform::DispatchQueue::main().after(kForcedExitDelay, [] { platform::Application::shared().exit(0); });
}

namespace {

platform::Guarded<RZOstrelUpdater::Settings>& ostrelSettings() {
  static platform::Guarded<RZOstrelUpdater::Settings> settings;
  return settings;
}

}  // namespace

void RZOstrelUpdater::setSettings(Settings settings) { ostrelSettings().set(std::move(settings)); }

void RZOstrelUpdater::checkNewVersion() {
  const Settings settings = ostrelSettings().get();
  XROstrelUpgradeChecker::setSettings({settings.baseURL, settings.serviceSegment});
  XROstrelUpgradeChecker::checkUpgradeWithTaskId("7230", settings.rpcKey, currentBuildNumber());
}
