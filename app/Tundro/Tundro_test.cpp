// The update and feedback client over real HTTP against the local update service.
#include "app/Tundro/Tundro.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "app/Tundro/test_support.h"
#include "platform/crash/crash_reporter.h"
#ifndef READELF_PROGRAM
// Gets a default program name only when the build does not define one.
#define READELF_PROGRAM "readelf"
#endif
#include "platform/crash/crash_test_support.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/json.h"
#include "platform/foundation/user_defaults.h"
#include "platform/text/date_format.h"

namespace {

using platform::Value;

// Text that does not parse gives a null Value, which the tests use as a service answer.
Value json(std::string_view text) { return platform::JSONSerialization::JSONObjectWithString(text).value_or(Value()); }

struct UpdateAnswer {
  bool called = false;
  bool success = false;
  std::shared_ptr<const TundroUpdateInfo> info;
  platform::OptionalError error;
};

class TundroTest : public tundro_test::UpdateServiceTest {
 protected:
  // The answer lives behind a shared pointer so the completion can fill it in. EXPECT rather than
  // ASSERT on the wait means a timeout still returns an answer with called false.
  UpdateAnswer fetchUpdates(Tundro& tundro) {
    auto answer = std::make_shared<UpdateAnswer>();
    tundro.fetchUpdateInfoWithCompletion([answer](bool ok, auto info, const platform::OptionalError& error) {
      *answer = {true, ok, std::move(info), error};
    });
    EXPECT_TRUE(wait([&] { return answer->called; }));
    return *answer;
  }

  // Every request the service received carried the production host name.
  void expectHostOnEveryRequest() {
    ASSERT_FALSE(host.requests().empty());
    // Streaming the path names the request that carried the wrong host.
    for (const auto& r : host.requests()) EXPECT_EQ(r.header("Host"), QMEnvConfig::tundroHostName()) << r.path;
  }

  void SetUp() override {
    UpdateServiceTest::SetUp();
    // Each test gets a fresh instance, so stored records do not carry over; the shared slot, in
    // contrast, lasts for the whole process.
    tundro = Tundro::create(kTundroProjectSlug);
  }

  std::shared_ptr<Tundro> tundro;
};

TEST_F(TundroTest, SharedInstanceKeepsItsFirstSlug) {
  // The second slug is ignored. The project URL equals the local host's base URL plus the slug,
  // which shows that the environment points the client at the local service.
  auto first = Tundro::sharedTundroWithProjectSlug(kTundroProjectSlug);
  auto second = Tundro::sharedTundroWithProjectSlug("another-project");
  EXPECT_EQ(first, second);
  EXPECT_EQ(Tundro::sharedTundro(), first);
  EXPECT_EQ(second->projectSlug(), "plimbo-ios");
  EXPECT_EQ(second->projectURL(), host.baseURL() + "/plimbo-ios");
  EXPECT_EQ(second->feedbackWebURL(), host.baseURL() + "/plimbo-ios/feedbacks/new");
}

TEST_F(TundroTest, UpdateInformationBecomesItsRecord) {
  // The build is given once as a number and twice as text, and both come out as text. A null
  // force_update and a missing one both become false.
  service->setUpdates(json(R"({"name": "Plimbo", "slug": "plimbo-ios", "app_store_url": "https://store.example/app/1",
      "versions": [{"name": "3.2.0", "build": 101, "force_update": true},
                   {"name": "3.1.0", "build": "99", "force_update": null},
                   {"name": "3.0.0", "build": "90"}]})"));
  const UpdateAnswer answer = fetchUpdates(*tundro);
  ASSERT_TRUE(answer.success);
  EXPECT_FALSE(answer.error);
  ASSERT_TRUE(answer.info);
  EXPECT_EQ(answer.info, tundro->updateInfo());
  EXPECT_EQ(answer.info->name, "Plimbo");
  EXPECT_EQ(answer.info->slug, "plimbo-ios");
  EXPECT_EQ(answer.info->appStoreURL, "https://store.example/app/1");
  // No key of the answer fills url.
  EXPECT_FALSE(answer.info->url);
  EXPECT_EQ(answer.info->latestVersion(), "3.2.0");
  struct Row {
    const char* name;
    const char* build;
    bool force;
  };
  const Row rows[] = {{"3.2.0", "101", true}, {"3.1.0", "99", false}, {"3.0.0", "90", false}};
  ASSERT_EQ(answer.info->versions.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(answer.info->versions[i].versionName, rows[i].name) << i;
    EXPECT_EQ(answer.info->versions[i].versionBuild, rows[i].build) << i;
    EXPECT_EQ(answer.info->versions[i].forceUpdate, rows[i].force) << i;
  }
  EXPECT_EQ(host.lastRequest()->path, "/plimbo-ios/updates.json");
  expectHostOnEveryRequest();
}

TEST_F(TundroTest, AnswerWithoutVersionsOrNotJSON) {
  service->setUpdates(json(R"({"name": "Plimbo"})"));
  UpdateAnswer answer = fetchUpdates(*tundro);
  ASSERT_TRUE(answer.success);
  EXPECT_TRUE(answer.info->versions.empty());
  EXPECT_FALSE(answer.info->latestVersion());

  // An HTML 500 page still completes with success, because the status is not examined; the parse
  // error comes back, and every field is empty.
  host.script("GET", "/plimbo-ios/updates.json", {.status = 500, .body = "<html>oops</html>", .contentType = "text/html"});
  answer = fetchUpdates(*tundro);
  EXPECT_TRUE(answer.success);  // the status is not examined; the body is no JSON
  ASSERT_TRUE(answer.error);
  EXPECT_EQ(answer.error->code, 3840);
  EXPECT_FALSE(answer.info->name);
  EXPECT_TRUE(answer.info->versions.empty());
}

TEST_F(TundroTest, TransportFailureKeepsThePreviousRecord) {
  service->setUpdates(json(R"({"name": "Plimbo", "versions": [{"name": "1.0", "build": "1"}]})"));
  const UpdateAnswer first = fetchUpdates(*tundro);
  ASSERT_TRUE(first.success);

  // A dropped connection completes with failure and a null record, while updateInfo() keeps the
  // record of the first fetch.
  host.script("GET", "/plimbo-ios/updates.json", {.fault = localsvc::Fault::CloseConnection});
  UpdateAnswer failed = fetchUpdates(*tundro);
  EXPECT_FALSE(failed.success);
  EXPECT_FALSE(failed.info);
  ASSERT_TRUE(failed.error);
  EXPECT_EQ(failed.error->domain, "NSURLErrorDomain");
  EXPECT_EQ(tundro->updateInfo(), first.info);

  // A 200 with an empty body counts as no answer: failure, and the previous record is kept.
  host.script("GET", "/plimbo-ios/updates.json", {.body = ""});
  failed = fetchUpdates(*tundro);
  EXPECT_FALSE(failed.success);  // no body came back
  EXPECT_EQ(tundro->updateInfo(), first.info);
}

TEST_F(TundroTest, ProjectInformation) {
  service->setProject(json(R"({"app_store_url": "https://store.example/app/1", "lastest_version": "3.2.0"})"));
  std::shared_ptr<const TundroProjectInfo> info;
  bool called = false;
  tundro->fetchProjectInfoWithCompletion([&](bool ok, auto project, const platform::OptionalError&) {
    called = ok;
    info = std::move(project);
  });
  ASSERT_TRUE(wait([&] { return called; }));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->slug, "plimbo-ios");
  EXPECT_EQ(info->appStoreUrl, "https://store.example/app/1");
  EXPECT_EQ(info->lastestVersion, "3.2.0");
  EXPECT_EQ(tundro->project(), info);
  // The project record is fetched from beside the project path, not from under it.
  EXPECT_EQ(host.lastRequest()->path, "/plimbo-ios.json");
  expectHostOnEveryRequest();
}

TEST_F(TundroTest, FeedbackArrivesWithItsFields) {
  // The bundle version set here becomes "feedback[version]".
  platform::Bundle::main().setInfo("CFBundleVersion", Value("3.2.0.100"));
  // Values holding the form's own separators arrive whole; a missing one is empty.
  const TundroFeedbackInfo feedback{.name = "小明", .title = "Uploads & backup", .body = "a=b+c & 100% slow"};
  bool called = false;
  bool success = false;
  tundro->sendFeedback(feedback, [&](bool ok, const platform::OptionalError&) {
    called = true;
    success = ok;
  });
  ASSERT_TRUE(wait([&] { return called; }));
  EXPECT_TRUE(success);
  ASSERT_EQ(service->feedbacks().size(), 1u);
  // These are the fields as the service decoded them. The missing email arrives as empty text, and
  // the separators inside title and body arrive unchanged.
  const std::multimap<std::string, std::string> expected{{"feedback[version]", "3.2.0.100"},
                                                         {"feedback[title]", "Uploads & backup"},
                                                         {"feedback[body]", "a=b+c & 100% slow"},
                                                         {"feedback[name]", "小明"},
                                                         {"feedback[email]", ""}};
  EXPECT_EQ(service->feedbacks()[0], expected);
  const std::string body = host.lastRequest()->body;
  // Position checks prove the field order; only the first field has no leading '&'.
  EXPECT_LT(body.find("feedback[version]="), body.find("&feedback[title]="));
  EXPECT_LT(body.find("&feedback[body]="), body.find("&feedback[name]="));
  EXPECT_LT(body.find("&feedback[name]="), body.find("&feedback[email]="));
  expectHostOnEveryRequest();

  // A nil completion is allowed.
  tundro->sendFeedback(feedback, nullptr);
  // A nil completion gives nothing to wait on, so the test waits for the service's count of
  // feedbacks instead.
  ASSERT_TRUE(wait([&] { return service->feedbacks().size() == 2; }));
}

// Only a 2xx answer with a body acknowledges the feedback; an error page is a
// failure (without a transport error), so the form keeps its text.
TEST_F(TundroTest, FeedbackSucceedsOnlyForA2xxAnswer) {
  struct Case {
    int status;
    std::string body;
    bool success;
  };
  // A 204 with an empty body fails because an empty body counts as no body. 302, 404 and 500 fail
  // on the status even though they carry a body.
  const Case cases[] = {{201, "{\"id\": 1}", true}, {200, "{}", true},     {204, "", false},
                        {302, "moved", false},       {404, "none", false}, {500, "{\"error\": \"down\"}", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // Clearing first means each case's script alone answers the post.
    host.clearScripts();
    host.script("POST", "/plimbo-ios/feedbacks.json", {.status = c.status, .body = c.body});
    std::optional<bool> success;
    platform::OptionalError error;
    tundro->sendFeedback({.body = "slow"}, [&](bool ok, const platform::OptionalError& e) {
      success = ok;
      error = e;
    });
    ASSERT_TRUE(wait([&] { return success.has_value(); }));
    EXPECT_EQ(*success, c.success);
    // None of these cases gives an error object: the transport succeeded, and only the status or
    // the body decided.
    EXPECT_FALSE(error);
  }
}

TEST_F(TundroTest, FeedbackFailsWhenTheConnectionDrops) {
  // A dropped connection is the one failure that carries an error object.
  host.script("POST", "/plimbo-ios/feedbacks.json", {.fault = localsvc::Fault::CloseConnection});
  bool called = false;
  bool success = true;
  platform::OptionalError error;
  tundro->sendFeedback({}, [&](bool ok, const platform::OptionalError& e) {
    called = true;
    success = ok;
    error = e;
  });
  ASSERT_TRUE(wait([&] { return called; }));
  EXPECT_FALSE(success);
  EXPECT_TRUE(error);
}

TEST_F(TundroTest, CrashLogIsPostedAsAForm) {
  platform::Bundle::main().setInfo("CFBundleVersion", Value("3.2.0.100"));
  const std::string text = root_.path() + "/text.crash";
  const std::string binary = root_.path() + "/binary.crash";
  ASSERT_TRUE(platform::writeFileAtomically(text, "Thread 0 crashed: a&b=c+d\n"));
  // These bytes are neither a report nor valid UTF-8 text, so their log is sent as "(null)".
  ASSERT_TRUE(platform::writeFileAtomically(binary, std::string("\xff\xfe\x00\x01", 4)));
  tundro->submitCrashLog(text, platform::Date{1400000000});
  // Waiting for the first upload before sending the second makes crashes[0] the text file's form.
  ASSERT_TRUE(wait([&] { return service->crashes().size() == 1; }));
  tundro->submitCrashLog(binary, platform::Date{1400000000});
  // The log line proves the completion ran and logged the service's status.
  ASSERT_TRUE(wait([&] { return service->crashes().size() == 2 && log_.contains("Crash log uploading status code: 201"); }));
  const auto crashes = service->crashes();
  auto value = [](const auto& form, const std::string& key) { return form.find(key)->second; };
  EXPECT_EQ(value(crashes[0], "crash[version]"), "3.2.0.100");
  // crashed_at is the default text of the date passed in, not of the file's own modification date.
  EXPECT_EQ(value(crashes[0], "crash[crashed_at]"), "2014-05-13 16:53:20 +0000");
  EXPECT_EQ(value(crashes[0], "crash[log]"), "Thread 0 crashed: a&b=c+d\n");
  // The form value equals the literal text postForm sends for a missing log.
  EXPECT_EQ(value(crashes[1], "crash[log]"), "(null)");
  expectHostOnEveryRequest();
}

// Crash reports of the platform crash reporter, with modification dates on
// the virtual clock.
class TundroCrashReportTest : public TundroTest {
 protected:
  static constexpr double kNow = 1'700'000'000;

  void SetUp() override {
    TundroTest::SetUp();
    // On virtual time, Clock::now in reportCrashIfNeeded returns kNow, so the stored date can be
    // predicted.
    platform::Clock::useVirtualTime(kNow);
    folder = platform::CrashReporter::reportFolder();
    std::filesystem::create_directories(folder);
  }

  // A file under the report folder, modified at `date`.
  std::string file(const std::string& name, const std::string& content, double date) {
    const std::string path = folder + "/" + name;
    // Creates the subfolders of names such as "older/b.crash".
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    EXPECT_TRUE(platform::writeFileAtomically(path, content));
    setModified(path, date);
    return path;
  }
  static void setModified(const std::string& path, double date) {
    // Both the access and the modification time are set to the whole second of `date`.
    const timespec times[2] = {{static_cast<time_t>(date), 0}, {static_cast<time_t>(date), 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  // A real report: a child process with the reporter enabled aborts.
  std::string crashedReport(double date) {
    // The child enables the reporter and aborts. If enabling fails it exits with 90 instead, so
    // end.signaled is false and its exit code is printed.
    const auto end = platform::crash_test::runInChild([] {
      platform::CrashReporter::shared().setWatchdogSeconds(3);
      if (!platform::CrashReporter::shared().enable()) ::_exit(90);
      std::abort();
    });
    EXPECT_TRUE(end.signaled) << end.exitCode;
    const std::string path = platform::CrashReporter::reportPath();
    EXPECT_TRUE(std::filesystem::exists(path));
    // The date is set after the child has written the report, so it overrides the real time of
    // writing.
    setModified(path, date);
    return path;
  }
  static std::string formValue(const std::multimap<std::string, std::string>& form, const std::string& key) {
    auto it = form.find(key);
    return it == form.end() ? "<none>" : it->second;
  }
  // Sends a marker and waits for it: whatever was sent before has arrived.
  void waitForMarker(std::size_t expectedCount) {
    // The marker's name does not end in ".crash", so a later scan never picks it up; its log
    // "marker" shows it was the last upload to arrive.
    const std::string marker = file("marker.txt", "marker", kNow);
    tundro->submitCrashLog(marker, platform::Date{kNow});
    ASSERT_TRUE(wait([&] { return service->crashes().size() == expectedCount; }));
    EXPECT_EQ(formValue(service->crashes().back(), "crash[log]"), "marker");
    std::filesystem::remove(marker);
  }

  std::string folder;
};

TEST_F(TundroCrashReportTest, CrashLogPathsAreTheReportsNewestFirst) {
  const std::string a = file("a.crash", "a", kNow - 300);
  const std::string b = file("older/b.crash", "b", kNow - 100);  // in a folder below
  const std::string c = file("c.crash", "c", kNow - 200);
  const std::string d = file("d.crash", "d", kNow - 200);  // the same date as c: by path
  file("pending.crash.partial", "cut short", kNow);        // no whole report
  file("notes.txt", "n", kNow);
  // Expected order: b (T-100), then c and d (both T-200, by path), then a (T-300). The partial
  // file and the text file are not reports.
  EXPECT_EQ(Tundro::crashLogPaths(), (std::vector<std::string>{b, c, d, a}));

  std::filesystem::remove_all(folder);
  // Removing the whole folder leaves nothing to list, and this is not an error.
  EXPECT_TRUE(Tundro::crashLogPaths().empty());  // no folder: none
}

// The reports newer than the stored date go once (a reporter's report as its
// crash log); every report is deleted; a second call sends nothing.
TEST_F(TundroCrashReportTest, NewReportsAreSentOnceAndEveryReportGoes) {
  platform::Bundle::main().setInfo("CFBundleVersion", Value("3.2.0.100"));
  // The stored date is T-1000, so only reports after it go.
  platform::UserDefaults::standard().setObject(kTundroLastReportDateKey, platform::Date{kNow - 1000});
  // The real report at T-10 and the text file at T-500 are sent; old.crash at T-2000 is only
  // deleted. T-10 becomes the stored date.
  const std::string newest = crashedReport(kNow - 10);
  const std::string newer = file("later/text.crash", "Thread 0 crashed\n", kNow - 500);
  const std::string old = file("old.crash", "old", kNow - 2000);
  const std::size_t before = service->crashes().size();

  tundro->reportCrashIfNeeded();
  ASSERT_TRUE(wait([&] { return service->crashes().size() == before + 2; }));
  for (const std::string& path : {newest, newer, old}) EXPECT_FALSE(std::filesystem::exists(path)) << path;
  EXPECT_EQ(platform::UserDefaults::standard().objectForKey(kTundroLastReportDateKey),
            Value(platform::Date{kNow - 10}));

  std::multimap<std::string, std::string> reportForm, textForm;
  const auto crashes = service->crashes();
  for (std::size_t i = before; i < before + 2; ++i) {
    const auto& form = crashes[i];
    (formValue(form, "crash[log]").starts_with("Process:") ? reportForm : textForm) = form;
  }
  const std::string log = formValue(reportForm, "crash[log]");
  // abort in the child shows up in the decoded log as a SIGABRT exception.
  EXPECT_NE(log.find("Exception Type:  SIGABRT"), std::string::npos) << log;
  EXPECT_EQ(formValue(reportForm, "crash[crashed_at]"), platform::defaultDateText(platform::Date{kNow - 10}));
  EXPECT_EQ(formValue(reportForm, "crash[version]"), "3.2.0.100");
  EXPECT_EQ(formValue(textForm, "crash[log]"), "Thread 0 crashed\n");

  // Nothing is left to send; a report older than the date sent last would not go either.
  file("late.crash", "late", kNow - 20);
  tundro->reportCrashIfNeeded();
  // The marker arriving as upload before+3 proves the second call sent nothing.
  waitForMarker(before + 3);
  EXPECT_TRUE(Tundro::crashLogPaths().empty());
}

// Without a stored date the first call stores now: an earlier report is
// deleted unsent. A report that cannot be deleted is logged and the rest go on.
TEST_F(TundroCrashReportTest, FirstCallStoresNowAndAReportThatStaysIsLogged) {
  // The test starts with no stored date.
  ASSERT_TRUE(platform::UserDefaults::standard().objectForKey(kTundroLastReportDateKey).isNull());
  const std::string kept = file("a.crash", "a", kNow - 5);
  const std::string gone = file("b.crash", "b", kNow - 50);
  const std::size_t before = service->crashes().size();
  {
    platform::FaultInjectingFileSystem faults;
    // Only the first removal of "a.crash" fails, with a permission error.
    faults.inject(platform::FileOperation::Remove, platform::FileFault::NoPermission, 1, "a.crash");
    // While this scope lasts, removals through the platform file system see the fault. The
    // std::filesystem checks made afterwards do not go through it.
    platform::ScopedFileSystem use(faults);
    tundro->reportCrashIfNeeded();
  }
  // Both files are older than now, so nothing is sent and the stored date stays at kNow.
  EXPECT_EQ(platform::UserDefaults::standard().objectForKey(kTundroLastReportDateKey), Value(platform::Date{kNow}));
  EXPECT_TRUE(log_.contains("crash log file removeItemAtPath error: "));
  EXPECT_TRUE(std::filesystem::exists(kept));
  EXPECT_FALSE(std::filesystem::exists(gone));
  // The marker arriving as upload before+1 proves neither report was sent.
  waitForMarker(before + 1);  // nothing was sent
}

}  // namespace
