// Tundro: the client of the maker's update and feedback service, a plain HTTP
// service organised by projects, each named by a slug. The application's
// project is "plimbo-ios" (kTundroProjectSlug).
//
// The service's base URL is the environment table's "tundro" entry
// (`QMEnvConfig::tundroServerURL`); the project URL is the base URL with the
// slug appended as a path component. The client's requests, relative to the
// project URL:
//
//   GET  <project>.json      project information: "app_store_url", "lastest_version"
//   GET  updates.json        update information: "name", "slug", "app_store_url",
//                            "versions" (newest first: "name", "build", "force_update")
//   POST feedbacks.json      the feedback form (see `sendFeedback`)
//   POST crashes.json        a crash log (see `submitCrashLog`)
//
// The shared HTTP client of the service (`sharedTundroClient`) serves the
// in-app events and the banners, relative to the base URL itself, and decodes
// its answers as JSON.
//
// Every request to the service carries the header "Host" with the service's
// production host name (the host of the table's "tundro" "default" entry),
// whichever environment supplies the base URL.
//
// Answers: the HTTP status of the GETs is not examined (an error page with a
// body counts as an answer); feedback counts as sent only for a 2xx answer
// with a body. A transport failure or an empty body completes with
// (false, nothing, the transport error) and keeps the stored record; a body
// that is not JSON completes with (true, a record whose fields are empty, the
// parse error). Form values are percent-escaped as form values, so a value
// holding "&", "=" or "+" arrives whole; a missing feedback value is sent as
// empty text.
//
// Threads: the shared instance and the shared HTTP client are made once, from
// any thread. Requests may be started from any thread; completions and the
// replacement of `project` and `updateInfo` run on the main thread. A nil
// completion is allowed.
// Ownership: `sharedTundroWithProjectSlug` keeps its instance for the run; a
// completion holds its Tundro weakly, so an answer that arrives after an
// instance is gone is dropped.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/callback.h"
#include "platform/core/error.h"
#include "platform/core/guarded.h"
#include "platform/core/value.h"
#include "platform/http/http_client.h"

inline constexpr const char* kTundroProjectSlug = "plimbo-ios";
// The user default holding the modification date of the last crash report sent.
inline constexpr const char* kTundroLastReportDateKey = "com.tundro.lastReportData";

using OptionalText = std::optional<std::string>;

struct TundroProjectInfo {
  OptionalText slug;  // the client's own slug
  OptionalText appStoreUrl;
  OptionalText lastestVersion;
};

struct TundroVersionInfo {
  OptionalText versionName;
  OptionalText versionBuild;  // a number in the answer becomes its decimal text
  bool forceUpdate = false;
};

struct TundroUpdateInfo {
  OptionalText name;
  OptionalText slug;
  OptionalText url;  // no answer fills it
  OptionalText appStoreURL;
  std::vector<TundroVersionInfo> versions;  // newest first; empty when the answer has none

  // The first version's name, or nothing.
  OptionalText latestVersion() const;
};

struct TundroFeedbackInfo {
  OptionalText name;
  OptionalText email;
  OptionalText title;
  OptionalText body;
};

class Tundro : public std::enable_shared_from_this<Tundro> {
 public:
  template <typename Info>
  using RecordCompletion =
      platform::OnceCallback<void(bool success, std::shared_ptr<const Info>, const platform::OptionalError&)>;
  using ProjectCompletion = RecordCompletion<TundroProjectInfo>;
  using UpdateCompletion = RecordCompletion<TundroUpdateInfo>;
  using SendCompletion = platform::OnceCallback<void(bool success, const platform::OptionalError&)>;
  // The body of an answer (nothing when none came), its HTTP status (0 when
  // none) and the transport error.
  using BodyHandler =
      platform::OnceCallback<void(const std::optional<std::string>&, long status, const platform::OptionalError&)>;

  // The shared instance, made once with the first call's slug; later slugs
  // are ignored.
  static std::shared_ptr<Tundro> sharedTundroWithProjectSlug(const std::string& slug);
  // The shared instance, or nothing (with the warning
  // "[WARNING] Tundro object has not initialized.") before it was made.
  static std::shared_ptr<Tundro> sharedTundro();

  // initWithProjectSlug: on the environment's base URL.
  static std::shared_ptr<Tundro> create(const std::string& slug);

  const std::string& projectSlug() const { return projectSlug_; }
  const std::string& projectURL() const { return projectURL_; }
  // The records of the last answers (nothing before one).
  std::shared_ptr<const TundroProjectInfo> project() const;
  std::shared_ptr<const TundroUpdateInfo> updateInfo() const;

  void fetchProjectInfoWithCompletion(ProjectCompletion completion);
  void fetchUpdateInfoWithCompletion(UpdateCompletion completion);
  // POST feedbacks.json: "feedback[version]" (appVersion), "feedback[title]",
  // "feedback[body]", "feedback[name]", "feedback[email]", in this order.
  // Success: a body came back with a 2xx status and the transport reported
  // no error; an error status (with its body) is a failure without an error
  // object.
  void sendFeedback(const TundroFeedbackInfo& feedback, SendCompletion completion);
  // POST crashes.json: "crash[version]", "crash[crashed_at]" (the date's
  // default text) and "crash[log]": the crash log of a crash reporter's
  // report (platform/crash/crash_report.h), else the file's UTF-8 text,
  // "(null)" when it is neither. The answer's status is only logged.
  void submitCrashLog(const std::string& path, platform::Date fileDate);
  // The crash reporter's reports: every file named "*.crash" in its folder
  // (platform::CrashReporter::reportFolder) and the folders below, newest
  // modification date first (equal dates by path).
  static std::vector<std::string> crashLogPaths();
  // Sends every report modified after the date stored under
  // kTundroLastReportDateKey (when none is stored, now is stored and used)
  // with `submitCrashLog`, stores the newest date sent, deletes every report,
  // sent or not ("crash log file removeItemAtPath error: ..." logged for one
  // that stays), and writes the user defaults.
  void reportCrashIfNeeded();
  // "feedbacks/new" under the project URL: the service's own feedback page.
  std::string feedbackWebURL() const;
  // The bundle's "CFBundleVersion".
  static std::string appVersion();

  Tundro(const std::string& slug, const std::string& baseURL);

 private:
  void send(platform::URLRequest request, BodyHandler handler) const;
  void postForm(const std::string& path, const std::vector<std::pair<std::string, OptionalText>>& fields,
                BodyHandler handler) const;
  // GETs `url` and stores the record `make` builds from the answer in `slot`.
  template <typename Info>
  void fetchRecord(const std::string& url, platform::Guarded<std::shared_ptr<const Info>> Tundro::*slot,
                   std::shared_ptr<Info> (Tundro::*make)(const platform::Value& json) const,
                   RecordCompletion<Info> completion);
  std::shared_ptr<TundroProjectInfo> projectFromJSON(const platform::Value& json) const;
  std::shared_ptr<TundroUpdateInfo> updateInfoFromJSON(const platform::Value& json) const;

  const std::string projectSlug_;
  const std::string projectURL_;
  const platform::HTTPClient::Ptr client_;
  platform::Guarded<std::shared_ptr<const TundroProjectInfo>> project_;
  platform::Guarded<std::shared_ptr<const TundroUpdateInfo>> updateInfo_;
};

// The service's shared HTTP client on the base URL (JSON answers, the "Host"
// header on every request), made once on first use.
platform::HTTPClient::Ptr sharedTundroClient();
