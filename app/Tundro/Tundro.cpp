/*
 * Implements the client of one project on the update and feedback service, together with the
 * upload of the crash reporter's report files. Every request passes through send, which sets the
 * host header, turns the answer into a body, a status and an error, and hands them to one
 * BodyHandler. fetchRecord builds a record from a GET's JSON and stores it in a Guarded slot
 * before the caller's completion runs. postForm builds the URL-encoded bodies of the feedback and
 * crash posts. reportCrashIfNeeded reads and advances a date kept in the user defaults, uploads
 * the reports newer than it and deletes every report.
 */
#include "app/Tundro/Tundro.h"

#include <algorithm>

#include "platform/core/log.h"
#include "platform/core/weak_ptr.h"
#include "platform/core/clock.h"
#include "platform/crash/crash_report.h"
#include "platform/crash/crash_reporter.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"
#include "platform/http/serialization.h"
#include "platform/text/date_format.h"
#include "platform/text/percent_encoding.h"
#include "platform/text/utf16.h"
#include "service/Core/Env/QMEnvConfig.h"

namespace {

constexpr platform::LogCategory kLog{"tundro"};

// A text field of the answer: its text, nothing for a missing key or another kind.
OptionalText textOf(const platform::Value& json, std::string_view key) {
  const platform::Value* v = json.find(key);
  if (!v || !v->isText()) return std::nullopt;
  return v->text();
}

// A text or a number (its decimal text).
OptionalText textOrNumberOf(const platform::Value& json, std::string_view key) {
  const platform::Value* v = json.find(key);
  // A number goes through stringValue, so "build": 101 becomes "101"; a list, an object or a
  // missing key gives nothing.
  if (!v || !(v->isText() || v->isInteger() || v->isReal())) return std::nullopt;
  return v->stringValue();
}

// The parsed body, or null with the parse error.
platform::Value parseBody(const std::string& body, platform::OptionalError& error) {
  // A body that does not parse gives a null Value. The record built from it then has every field
  // empty while `error` holds the reason, and fetchRecord still reports success.
  return platform::valueFromJSONData(body, &error).value_or(platform::Value());
}

std::string withoutTrailingSlash(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// The client of the project's own requests: any status and any body are an answer.
platform::HTTPClient::Ptr makeRawClient() {
  auto client = platform::HTTPClient::create();
  auto serializer = std::make_shared<platform::HTTPResponseSerializer>();
  // Accepting every status from 0 to 999 sends a 500 page to the success callback with its body.
  // That is why the GETs never see a status error and sendFeedback checks the status itself.
  serializer->setAcceptableStatusCodes(platform::StatusCodeSet(0, 999));
  client->setResponseSerializer(std::move(serializer));
  return client;
}

// A function-local static is built once, even when several threads call this first; the Guarded
// wrapper serialises reads and writes of the pointer.
platform::Guarded<std::shared_ptr<Tundro>>& sharedSlot() {
  static platform::Guarded<std::shared_ptr<Tundro>> slot;
  return slot;
}

}  // namespace

OptionalText TundroUpdateInfo::latestVersion() const {
  // Relies on the answer listing the newest version first; no sorting happens here.
  if (versions.empty()) return std::nullopt;
  return versions.front().versionName;
}

std::shared_ptr<Tundro> Tundro::sharedTundroWithProjectSlug(const std::string& slug) {
  // The test and the creation run inside the guard, so two racing first calls still make one
  // instance, and the loser's slug is ignored.
  return sharedSlot().with([&](std::shared_ptr<Tundro>& instance) {
    if (!instance) instance = create(slug);
    return instance;
  });
}

std::shared_ptr<Tundro> Tundro::sharedTundro() {
  // Only reads the slot; unlike sharedTundroWithProjectSlug it never creates an instance.
  auto instance = sharedSlot().get();
  if (!instance) platform::logWarning(kLog, "[WARNING] Tundro object has not initialized.");
  return instance;
}

std::shared_ptr<Tundro> Tundro::create(const std::string& slug) {
  return std::make_shared<Tundro>(slug, QMEnvConfig::defaultConfig()->tundroServerURL());
}

Tundro::Tundro(const std::string& slug, const std::string& baseURL)
    : projectSlug_(slug),
      projectURL_(withoutTrailingSlash(baseURL) + "/" +
                  platform::percentEscape(slug, platform::PercentEscapeSet::pathSegment())),
      client_(makeRawClient()) {}

std::shared_ptr<const TundroProjectInfo> Tundro::project() const { return project_.get(); }

std::shared_ptr<const TundroUpdateInfo> Tundro::updateInfo() const { return updateInfo_.get(); }

std::string Tundro::feedbackWebURL() const { return projectURL_ + "/feedbacks/new"; }

std::string Tundro::appVersion() {
  return platform::Bundle::main().objectForInfoDictionaryKey("CFBundleVersion").stringValue();
}

void Tundro::send(platform::URLRequest request, BodyHandler handler) const {
  // The host header is set here, so every GET and form post picks it up before the request reaches
  // the client.
  qm_add_tundro_host_header_if_need(request);
  // A OnceCallback can be moved into only one lambda, so both callbacks share it through this
  // pointer, and whichever one runs consumes it.
  auto done = std::make_shared<BodyHandler>(std::move(handler));
  auto operation = client_->operationWithRequest(
      request,
      [done](const platform::HTTPClient::OperationPtr& operation, const platform::Value& body) {
        const platform::Bytes& bytes = body.bytes();
        const auto response = operation->response();
        // An empty body becomes nothing rather than "", which both fetchRecord and sendFeedback
        // treat as no answer; a missing response gives status 0.
        std::move(*done)(bytes.empty() ? std::nullopt : std::optional<std::string>(std::string(bytes.begin(), bytes.end())),
                         response ? response->statusCode : 0, std::nullopt);
      },
      [done](const auto&, const platform::Error& error) { std::move(*done)(std::nullopt, 0, error); });
  client_->enqueue(operation);
}

void Tundro::postForm(const std::string& path, const std::vector<std::pair<std::string, OptionalText>>& fields,
                      BodyHandler handler) const {
  std::string body;
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body += '&';
    // Fields are joined with '&' in the order given, and the names are not escaped. A missing
    // value is sent as the literal text "(null)"; this is how an unreadable crash log arrives.
    body += name + "=" + platform::percentEscape(value.value_or("(null)"), platform::PercentEscapeSet::formValue());
  }
  // `path` is relative to the project URL, e.g. "feedbacks.json" becomes
  // ".../plimbo-ios/feedbacks.json".
  platform::URLRequest request(projectURL_ + "/" + path, "POST");
  request.body.assign(body.begin(), body.end());
  request.setValue("application/x-www-form-urlencoded", "Content-Type");
  send(std::move(request), std::move(handler));
}

template <typename Info>
void Tundro::fetchRecord(const std::string& url, platform::Guarded<std::shared_ptr<const Info>> Tundro::*slot,
                         std::shared_ptr<Info> (Tundro::*make)(const platform::Value& json) const,
                         RecordCompletion<Info> completion) {
  // The status argument is ignored, so an error page with a body is parsed like any other answer.
  auto didAnswer = [slot, make](Tundro& self, RecordCompletion<Info>& done, const std::optional<std::string>& body,
                                long, const platform::OptionalError& error) {
    // Without a body, or with a transport error, the stored record is left as it was.
    if (!body || error) {
      if (done) std::move(done)(false, nullptr, error);
      return;
    }
    platform::OptionalError parseError;
    // The record is stored before the completion runs, so project() or updateInfo() read inside
    // the completion already return it. This happens even when the parse failed.
    std::shared_ptr<const Info> info = (self.*make)(parseBody(*body, parseError));
    (self.*slot).set(info);
    if (done) std::move(done)(true, info, parseError);
  };
  // The completion is moved into the weak binding and reaches didAnswer by reference, so it is
  // consumed only if the Tundro still exists.
  send(platform::URLRequest(url), platform::bindWeak(platform::weakFrom(this), didAnswer, std::move(completion)));
}

void Tundro::fetchProjectInfoWithCompletion(ProjectCompletion completion) {
  // The project record lives beside the project path, not under it: ".../plimbo-ios.json".
  fetchRecord(projectURL_ + ".json", &Tundro::project_, &Tundro::projectFromJSON, std::move(completion));
}

void Tundro::fetchUpdateInfoWithCompletion(UpdateCompletion completion) {
  fetchRecord(projectURL_ + "/updates.json", &Tundro::updateInfo_, &Tundro::updateInfoFromJSON, std::move(completion));
}

std::shared_ptr<TundroProjectInfo> Tundro::projectFromJSON(const platform::Value& json) const {
  auto info = std::make_shared<TundroProjectInfo>();
  // The slug comes from this client, not from the answer.
  info->slug = projectSlug_;
  info->appStoreUrl = textOf(json, "app_store_url");
  info->lastestVersion = textOf(json, "lastest_version");
  return info;
}

std::shared_ptr<TundroUpdateInfo> Tundro::updateInfoFromJSON(const platform::Value& json) const {
  auto info = std::make_shared<TundroUpdateInfo>();
  info->name = textOf(json, "name");
  info->slug = textOf(json, "slug");
  info->appStoreURL = textOf(json, "app_store_url");
  // An answer without "versions" iterates nothing here, so versions stays empty and
  // latestVersion() gives nothing.
  for (const platform::Value& element : json["versions"].list()) {
    TundroVersionInfo version;
    version.versionName = textOrNumberOf(element, "name");
    version.versionBuild = textOrNumberOf(element, "build");
    // An absent or null force_update keeps the default false.
    if (const platform::Value* force = element.find("force_update"); force && !force->isNull())
      version.forceUpdate = force->boolValue();
    info->versions.push_back(std::move(version));
  }
  return info;
}

void Tundro::sendFeedback(const TundroFeedbackInfo& feedback, SendCompletion completion) {
  // Missing values become "", so "(null)" never appears in a feedback form.
  postForm("feedbacks.json",
           {{"feedback[version]", appVersion()},
            {"feedback[title]", feedback.title.value_or("")},
            {"feedback[body]", feedback.body.value_or("")},
            {"feedback[name]", feedback.name.value_or("")},
            {"feedback[email]", feedback.email.value_or("")}},
           [completion = std::move(completion)](const std::optional<std::string>& body, long status,
                                                const platform::OptionalError& error) mutable {
             // The service answers a kept feedback with 201; an error page is
             // no acknowledgement, so the caller keeps the text.
             const bool accepted = status >= 200 && status < 300;
             // Needs all three conditions; e.g. a 204 with an empty body fails because an empty
             // body counts as no body, and a 500 with a body fails on the status.
             if (completion) std::move(completion)(body.has_value() && !error && accepted, error);
           });
}

void Tundro::submitCrashLog(const std::string& path, platform::Date fileDate) {
  OptionalText log;
  // If the file cannot be read, log stays empty and "(null)" is sent.
  if (auto bytes = platform::readFile(path)) {
    // The file is first decoded as a crash reporter report; only if that fails is it taken as raw
    // text, and only when that text is valid UTF-8.
    if (auto report = platform::CrashReport::decode(*bytes)) {
      log = report->crashLog();
    } else if (std::string text(bytes->begin(), bytes->end()); platform::isValidUTF8(text)) {
      log = std::move(text);
    }
  }
  postForm("crashes.json",
           {{"crash[version]", appVersion()}, {"crash[crashed_at]", platform::defaultDateText(fileDate)}, {"crash[log]", log}},
           [](const std::optional<std::string>&, long status, const platform::OptionalError&) {
             platform::logInfo(kLog, "Crash log uploading status code: " + std::to_string(status));
           });
}

namespace {

struct CrashLogFile {
  std::string path;
  platform::Date modified;
};

// The "*.crash" files in `folder` and the folders below it.
void collectCrashLogs(const std::string& folder, std::vector<CrashLogFile>& into) {
  auto& fs = platform::fileSystem();
  // A folder that cannot be listed counts as empty, so a missing report folder yields no files.
  for (const std::string& name : fs.list(folder).value_or(std::vector<std::string>{})) {
    const std::string path = platform::Paths::join(folder, name);
    const auto info = fs.info(path);
    if (!info) continue;
    if (info->isDirectory) {
      collectCrashLogs(path, into);
    } else if (name.size() > 6 && name.ends_with(".crash")) {
      into.push_back({path, info->modificationDate});
    }
  }
}

std::vector<CrashLogFile> crashLogFiles() {
  std::vector<CrashLogFile> files;
  collectCrashLogs(platform::CrashReporter::reportFolder(), files);
  std::sort(files.begin(), files.end(), [](const CrashLogFile& a, const CrashLogFile& b) {
    // Newest first by whole modification seconds, with equal dates ordered by path; e.g. c.crash
    // and d.crash at the same second keep the order c, d.
    if (a.modified.seconds != b.modified.seconds) return a.modified.seconds > b.modified.seconds;
    return a.path < b.path;
  });
  return files;
}

}  // namespace

std::vector<std::string> Tundro::crashLogPaths() {
  std::vector<std::string> paths;
  for (const CrashLogFile& file : crashLogFiles()) paths.push_back(file.path);
  return paths;
}

void Tundro::reportCrashIfNeeded() {
  auto& defaults = platform::UserDefaults::standard();
  platform::Value stored = defaults.objectForKey(kTundroLastReportDateKey);
  // On the first run, now is stored. Every report already on disk is older than now, so it is
  // deleted without being sent.
  if (!stored.isDate()) {
    stored = platform::Value(platform::Date{platform::Clock::now()});
    defaults.setObject(kTundroLastReportDateKey, stored);
  }
  const double lastReported = stored.date().seconds;
  double newestSent = lastReported;
  for (const CrashLogFile& file : crashLogFiles()) {
    // The comparison is strict: a report modified exactly at the stored date is not sent. For
    // example, with the stored date at T-1000 and files at T-10, T-500 and T-2000, two are sent
    // and T-10 is stored.
    if (file.modified.seconds > lastReported) {
      submitCrashLog(file.path, file.modified);
      newestSent = std::max(newestSent, file.modified.seconds);
    }
    // Every report is removed whether it was sent or not. submitCrashLog has already read the file
    // before posting, so the removal does not take the text away from the upload.
    platform::OptionalError error;
    if (!platform::fileSystem().remove(file.path, &error))
      platform::logWarning(kLog, "crash log file removeItemAtPath error: " + error->localizedDescription());
  }
  // The stored date only moves forward, and only when something newer was sent.
  if (newestSent > lastReported) defaults.setObject(kTundroLastReportDateKey, platform::Date{newestSent});
  defaults.synchronize();
}

platform::HTTPClient::Ptr sharedTundroClient() {
  // Built once on first use. The base URL is given exactly one trailing slash so relative paths
  // resolve under it, and the Host header is set only when a host name is configured.
  static const platform::HTTPClient::Ptr client = [] {
    auto made = platform::HTTPClient::create(withoutTrailingSlash(QMEnvConfig::defaultConfig()->tundroServerURL()) + "/");
    if (std::string host = QMEnvConfig::tundroHostName(); !host.empty()) made->requestSerializer()->setValue(host, "Host");
    return made;
  }();
  return client;
}
