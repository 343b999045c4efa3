// Test support of the kit's order and recipient calls: the print kit's test
// fixture with a user "ann@example.com" signed in through the kit's login
// task (so the REST endpoint and the token are the service's), a delegate
// that hears every success and failure operation, and helpers to run a task
// to its one report and to read what the service recorded.
//
// Threads: the test's (main) thread.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/json.h"
#include "print/Networking/GLWLoginRegTask.h"
#include "print/test_support.h"

// Hears every operation a task reports with (success, failure, stop).
class HeardTask : public GLWTaskDelegate {
 public:
  bool respondsTo(std::string_view) const override { return true; }
  void performWithObject(std::string_view s, const platform::Value& object) override {
    selector = s;
    this->object = object;
    ++calls;
  }
  void performWithError(std::string_view s, const platform::Error& e) override {
    selector = s;
    error = e;
    ++calls;
  }
  std::string selector;
  platform::Value object;
  platform::OptionalError error;
  int calls = 0;
};

class PrintOrdersTest : public PrintKitTest {
 protected:
  static constexpr const char* kUser = "ann@example.com";

  void SetUp() override {
    PrintKitTest::SetUp();
    print->addAccount(kUser, "secret");
    signIn(controller().auth(), kUser, "secret");
  }

  void signIn(const std::shared_ptr<GLWAuthentication>& auth, const std::string& email, const std::string& password) {
    auto login = std::make_shared<HeardTask>();
    std::make_shared<GLWLoginTask>(auth, email, password, login)->start();
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return login->calls > 0; }, 10));
    ASSERT_FALSE(login->error) << login->error->code;
  }

  // Starts `task` and waits for its one report.
  std::shared_ptr<HeardTask> run(const std::function<std::shared_ptr<GLWTask>(std::shared_ptr<HeardTask>)>& make) {
    auto heard = std::make_shared<HeardTask>();
    make(heard)->start();
    EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return heard->calls > 0; }, 10));
    platform::MainLoop::shared().runUntilIdle();
    EXPECT_EQ(heard->calls, 1);
    return heard;
  }

  // The REST requests the service recorded, oldest first.
  std::vector<localsvc::RecordedRequest> restRequests() {
    std::vector<localsvc::RecordedRequest> out;
    for (auto& r : service.requests())
      if (r.path.rfind("/services/rest/v2/", 0) == 0 && r.path.find("loginrestricted") == std::string::npos)
        out.push_back(r);
    return out;
  }

  void answerOnce(const std::string& method, const std::string& path, int status, std::string body) {
    localsvc::ScriptedAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    answer.times = 1;
    service.script(method, path, answer);
  }


 public:
  // JSON texts and values (keys in order).
  static platform::Value json(const std::string& text) {
    auto v = platform::JSONSerialization::JSONObjectWithString(text);
    EXPECT_TRUE(v) << text;
    return v.value_or(platform::Value());
  }
  static platform::Value body(const localsvc::RecordedRequest& r) { return json(r.body); }
  static std::string text(const platform::Value& v) {
    return platform::JSONSerialization::stringWithJSONObject(v).value_or("");
  }
};
