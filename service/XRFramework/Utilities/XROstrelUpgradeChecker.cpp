/*
 * Checks for a newer in-house build and offers it through an alert. checkUpgradeWithTaskId stores
 * the task id, key and current build number in one guarded class-wide state, then queues
 * checkNewVersion on the main queue. That copies the state, sends the GET and hands the answer to
 * didAnswer, which either logs why nothing is offered or keeps the download link and shows the
 * alert. The alert's delegate routes the dismissal to alertViewDidDismissWithButtonIndex, which
 * opens the kept link.
 */
#include "service/XRFramework/Utilities/XROstrelUpgradeChecker.h"

#include <memory>

#include "platform/core/dispatch.h"
#include "platform/core/guarded.h"
#include "platform/core/log.h"
#include "platform/http/http_client.h"
#include "platform/text/format.h"
#include "platform/text/url.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"

namespace {

constexpr platform::LogCategory kLog{"upgrade"};

// Everything shared between calls; it is reached only through state(), whose guard makes each read
// or write whole across threads.
struct CheckerState {
  XROstrelUpgradeChecker::Settings settings;
  XROstrelUpgradeChecker::Text taskId;
  XROstrelUpgradeChecker::Text rpcSecretKey;
  std::uint64_t currentBuildNumber = 0;
  XROstrelUpgradeChecker::Text downloadLink;
};

platform::Guarded<CheckerState>& state() {
  static platform::Guarded<CheckerState> s;
  return s;
}

// The class's stand-in as the alert's delegate.
class AlertDelegate : public platform::AlertViewDelegate {
 public:
  void alertViewDidDismissWithButtonIndex(platform::AlertView& alert, long buttonIndex) override {
    XROstrelUpgradeChecker::alertViewDidDismissWithButtonIndex(alert, buttonIndex);
  }
};

std::shared_ptr<AlertDelegate> alertDelegate() {
  // One delegate kept for the whole run, so a dismissed alert can still call it.
  static const auto delegate = std::make_shared<AlertDelegate>();
  return delegate;
}

// Why an answer offers nothing, or none when it offers a newer build.
std::optional<std::string> nothingToOffer(const platform::Value& answer, std::uint64_t latest, std::uint64_t current) {
  // The rules are checked in this order, and the first one that fails gives the logged reason;
  // e.g. a failed build that is also older logs the build status.
  if (!answer["success"].boolValue()) return "the query did not succeed";
  const platform::Value& result = answer["result"];
  if (result["buildStatus"].stringValue() != "SUCCESS") return "the latest build did not succeed";
  if (current >= latest) return "the latest build is not newer";
  // The link is the second entry of fileUrls; zero or one entry, or a non-text second entry,
  // offers nothing.
  if (!result["fileUrls"].at(1).isText()) return "the latest build has no download link";
  return std::nullopt;
}

void didAnswer(const platform::Value& answer) {
  const platform::Value& result = answer["result"];
  const auto latest = static_cast<std::uint64_t>(result["id"].intValue());
  const std::uint64_t current = state().lock()->currentBuildNumber;
  if (auto why = nothingToOffer(answer, latest, current)) {
    platform::logDebug(kLog, "No Ostrel update to offer: " + *why);
    return;
  }
  // Stored before the alert is shown, so the delegate finds the link on dismissal; a later newer
  // build replaces it.
  state().lock()->downloadLink = result["fileUrls"].at(1).text();
  auto alert = platform::AlertView::create(
      "检测到新版本", platform::stringWithFormat("最新的构建号:%06ld\n当前的构建号:%06ld", latest, current),
      alertDelegate(), std::string("知道了"), {"马上升级"});
  alert->show();
}

}  // namespace

void XROstrelUpgradeChecker::setSettings(Settings settings) { state().lock()->settings = std::move(settings); }

XROstrelUpgradeChecker::Settings XROstrelUpgradeChecker::settings() { return state().lock()->settings; }

XROstrelUpgradeChecker::Text XROstrelUpgradeChecker::downloadLink() { return state().lock()->downloadLink; }

void XROstrelUpgradeChecker::checkUpgradeWithTaskId(const Text& taskId, const Text& rpcSecretKey,
                                                    std::uint64_t currentBuildNumber) {
  state().with([&](CheckerState& s) {
    s.taskId = taskId;
    s.rpcSecretKey = rpcSecretKey;
    s.currentBuildNumber = currentBuildNumber;
  });
  platform::DispatchQueue::main().async(&XROstrelUpgradeChecker::checkNewVersion);
}

void XROstrelUpgradeChecker::checkNewVersion() {
  // Copied whole, so the request uses one snapshot even if another check stores new values
  // meanwhile.
  const CheckerState s = state().get();
  std::string base = s.settings.baseURL;
  while (!base.empty() && base.back() == '/') base.pop_back();
  // Trailing slashes of the base were dropped above, so a base ending in one or more slashes still
  // gives a single slash before the segment.
  const std::string url = base + "/" + s.settings.serviceSegment + "/rpc/package/latestBuild.json";
  auto client = platform::HTTPClient::create();
  client->GET(
      url, platform::Value{{"projectTaskId", s.taskId.value_or("")}, {"rpcKey", s.rpcSecretKey.value_or("")}},
      [](const auto&, const platform::Value& answer) { didAnswer(answer); },
      [](const auto&, const platform::Error& error) {
        // Only the error's domain, code and description are logged, not the URL or the parameters,
        // which carry the key.
        platform::logWarning(kLog, "Fetch Ostrel update info failed. Error: " + error.domain + " " +
                                       std::to_string(error.code) + " " + error.localizedDescription());
      });
}

void XROstrelUpgradeChecker::alertViewDidDismissWithButtonIndex(platform::AlertView& alert, long buttonIndex) {
  // Only the first other button, the upgrade one, acts; the cancel button returns here with
  // nothing opened.
  if (buttonIndex != alert.firstOtherButtonIndex()) return;
  const Text link = downloadLink();
  // No stored link, or one that does not parse, opens nothing.
  if (auto url = link ? platform::URL::parse(*link) : std::nullopt) platform::Application::shared().openURL(*url);
}
