// The update and feedback client over real HTTP against the local update service.
#include "app/Tundro/Tundro.h"

#include <gtest/gtest.h>

#include "app/Tundro/test_support.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/json.h"

namespace {

using platform::Value;

Value J(std::string_view text) { return platform::JSONSerialization::JSONObjectWithString(text).value_or(Value()); }

struct UpdateAnswer {
  bool called = false;
  bool success = false;
  std::shared_ptr<const TundroUpdateInfo> info;
  platform::OptionalError error;
};

class TundroTest : public tundro_test::UpdateServiceTest {
 protected:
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
    for (const auto& r : host.requests()) EXPECT_EQ(r.header("Host"), QMEnvConfig::tundroHostName()) << r.path;
  }

  void SetUp() override {
    UpdateServiceTest::SetUp();
    tundro = Tundro::create(kTundroProjectSlug);
  }

  std::shared_ptr<Tundro> tundro;
};

TEST_F(TundroTest, SharedInstanceKeepsItsFirstSlug) {
  auto first = Tundro::sharedTundroWithProjectSlug(kTundroProjectSlug);
  auto second = Tundro::sharedTundroWithProjectSlug("another-project");
  EXPECT_EQ(first, second);
  EXPECT_EQ(Tundro::sharedTundro(), first);
  EXPECT_EQ(second->projectSlug(), "plimbo-ios");
  EXPECT_EQ(second->projectURL(), host.baseURL() + "/plimbo-ios");
  EXPECT_EQ(second->feedbackWebURL(), host.baseURL() + "/plimbo-ios/feedbacks/new");
}

TEST_F(TundroTest, UpdateInformationBecomesItsRecord) {
  service->setUpdates(J(R"({"name": "Plimbo", "slug": "plimbo-ios", "app_store_url": "https://store.example/app/1",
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
  service->setUpdates(J(R"({"name": "Plimbo"})"));
  UpdateAnswer answer = fetchUpdates(*tundro);
  ASSERT_TRUE(answer.success);
  EXPECT_TRUE(answer.info->versions.empty());
  EXPECT_FALSE(answer.info->latestVersion());

  host.script("GET", "/plimbo-ios/updates.json", {.status = 500, .body = "<html>oops</html>", .contentType = "text/html"});
  answer = fetchUpdates(*tundro);
  EXPECT_TRUE(answer.success);  // the status is not examined; the body is no JSON
  ASSERT_TRUE(answer.error);
  EXPECT_EQ(answer.error->code, 3840);
  EXPECT_FALSE(answer.info->name);
  EXPECT_TRUE(answer.info->versions.empty());
}

TEST_F(TundroTest, TransportFailureKeepsThePreviousRecord) {
  service->setUpdates(J(R"({"name": "Plimbo", "versions": [{"name": "1.0", "build": "1"}]})"));
  const UpdateAnswer first = fetchUpdates(*tundro);
  ASSERT_TRUE(first.success);

  host.script("GET", "/plimbo-ios/updates.json", {.fault = localsvc::Fault::CloseConnection});
  UpdateAnswer failed = fetchUpdates(*tundro);
  EXPECT_FALSE(failed.success);
  EXPECT_FALSE(failed.info);
  ASSERT_TRUE(failed.error);
  EXPECT_EQ(failed.error->domain, "NSURLErrorDomain");
  EXPECT_EQ(tundro->updateInfo(), first.info);

  host.script("GET", "/plimbo-ios/updates.json", {.body = ""});
  failed = fetchUpdates(*tundro);
  EXPECT_FALSE(failed.success);  // no body came back
  EXPECT_EQ(tundro->updateInfo(), first.info);
}

TEST_F(TundroTest, ProjectInformation) {
  service->setProject(J(R"({"app_store_url": "https://store.example/app/1", "lastest_version": "3.2.0"})"));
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
  EXPECT_EQ(host.lastRequest()->path, "/plimbo-ios.json");
  expectHostOnEveryRequest();
}

TEST_F(TundroTest, FeedbackArrivesWithItsFields) {
  platform::Bundle::main().setInfo("CFBundleVersion", Value("3.2.0.100"));
  // Values holding the form's own separators arrive whole; a missing one is "(null)".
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
  const std::multimap<std::string, std::string> expected{{"feedback[version]", "3.2.0.100"},
                                                         {"feedback[title]", "Uploads & backup"},
                                                         {"feedback[body]", "a=b+c & 100% slow"},
                                                         {"feedback[name]", "小明"},
                                                         {"feedback[email]", "(null)"}};
  EXPECT_EQ(service->feedbacks()[0], expected);
  const std::string body = host.lastRequest()->body;
  EXPECT_LT(body.find("feedback[version]="), body.find("&feedback[title]="));
  EXPECT_LT(body.find("&feedback[body]="), body.find("&feedback[name]="));
  EXPECT_LT(body.find("&feedback[name]="), body.find("&feedback[email]="));
  expectHostOnEveryRequest();

  // A nil completion is allowed.
  tundro->sendFeedback(feedback, nullptr);
  ASSERT_TRUE(wait([&] { return service->feedbacks().size() == 2; }));
}

TEST_F(TundroTest, FeedbackFailsWhenTheConnectionDrops) {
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
  ASSERT_TRUE(platform::writeFileAtomically(binary, std::string("\xff\xfe\x00\x01", 4)));
  tundro->submitCrashLog(text, platform::Date{1400000000});
  ASSERT_TRUE(wait([&] { return service->crashes().size() == 1; }));
  tundro->submitCrashLog(binary, platform::Date{1400000000});
  ASSERT_TRUE(wait([&] { return service->crashes().size() == 2 && log_.contains("Crash log uploading status code: 201"); }));
  const auto crashes = service->crashes();
  auto value = [](const auto& form, const std::string& key) { return form.find(key)->second; };
  EXPECT_EQ(value(crashes[0], "crash[version]"), "3.2.0.100");
  EXPECT_EQ(value(crashes[0], "crash[crashed_at]"), "2014-05-13 16:53:20 +0000");
  EXPECT_EQ(value(crashes[0], "crash[log]"), "Thread 0 crashed: a&b=c+d\n");
  EXPECT_EQ(value(crashes[1], "crash[log]"), "(null)");
  expectHostOnEveryRequest();
}

}  // namespace
