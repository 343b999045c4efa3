// XROstrelUpgradeChecker: the update check of in-house test builds. It asks
// the internal build platform for the latest build of a project task and,
// when that build succeeded and is newer than the running one, shows an alert
// that offers to open the build's download link.
//
// The query: GET <base URL>/<service segment>/rpc/package/latestBuild.json
// with "projectTaskId" and "rpcKey" (each the empty text when not given), the
// answer read as JSON: {"success": true, "result": {"id": latest build number,
// "buildStatus": "SUCCESS", "fileUrls": [..., download link, ...]}}. The base
// URL and the segment are settings (`setSettings`): the checker reads no
// application setting.
//
// The alert, for a successful build whose number is greater than the current
// one: title "检测到新版本", message "最新的构建号:%06ld\n当前的构建号:%06ld"
// (the latest build first), cancel button "知道了" (index 0: nothing more) and
// "马上升级" (index 1: opens the remembered download link outside the
// application). An answer that is no JSON object, without "success", of
// another status, of a build that is not newer, or whose "fileUrls" holds no
// second entry (no download link to offer) shows nothing, with a debug log
// line "No Ostrel update to offer: <why>". A failed query logs
// "Fetch Ostrel update info failed. Error: ..." with the error's domain, code
// and description (never the query, which carries the key).
//
// Threads: every call from any thread; the query is started and answered on
// the main queue, where the alert is shown. The class-wide state (task id,
// key, current build number, download link, settings) is guarded.
// Ownership: class operations only; the alert's delegate lives for the run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {
class AlertView;
}

class XROstrelUpgradeChecker {
 public:
  using Text = std::optional<std::string>;

  struct Settings {
    std::string baseURL;         // the build platform, e.g. "https://builds.example"
    std::string serviceSegment;  // the first segment of the query's path
  };

  XROstrelUpgradeChecker() = delete;

  static void setSettings(Settings settings);
  static Settings settings();

  // Stores the three values, then queues `checkNewVersion` on the main queue.
  static void checkUpgradeWithTaskId(const Text& taskId, const Text& rpcSecretKey, std::uint64_t currentBuildNumber);
  // Sends the query with the stored values.
  static void checkNewVersion();
  // The alert's delegate: "马上升级" (index 1) opens the download link.
  static void alertViewDidDismissWithButtonIndex(platform::AlertView& alert, long buttonIndex);

  // The download link of the newer build last found, or none.
  static Text downloadLink();
};
