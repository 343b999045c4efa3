// Test support of the print kit: a fresh controller over a temporary root
// (keychain, user defaults) with the local print service's token endpoint,
// a partner key and a secret made at test time, on the virtual clock.
//
// Threads: the test's (main) thread.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/core/awaited_answers.h"
#include "platform/core/clock.h"
#include "platform/core/main_loop.h"
#include "platform/core/random.h"
#include "platform/foundation/test_support.h"
#include "platform/foundation/user_defaults.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWAuthUtils.h"
#include "print/Networking/GLWAuthentication.h"
#include "testing/local_service.h"
#include "testing/print_service.h"

class PrintKitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::MainLoop::shared().bindToCurrentThread();
    platform::UserDefaults::standard().reload();
    platform::Clock::useVirtualTime();
    GLWWidgetController::sharedController().resetForTesting();
    // A secret holding the characters a form must escape.
    appKey = "partner-" + platform::Random::UUIDString().substr(0, 8);
    secret = "s+&=/" + platform::Random::UUIDString().substr(0, 8);
    print->addClient(appKey, secret);
    service.addService(print);
    ASSERT_TRUE(service.start());
    GLWPartnerCredentials cn;
    cn.initialEndpoint = platform::URL::parse(service.baseURL() + "/");
    cn.appKey = appKey;
    cn.secret = secret;
    cn.cobrand = "plimbo";
    GLWWidgetController::sharedController().setCredentials({{"glimpera_cn", cn}});
    GLWWidgetController::sharedController().setGlobalWebsite("glimpera_cn");
  }
  void TearDown() override {
    service.releaseStalls();
    platform::MainLoop::shared().runUntil([] { return platform::AwaitedAnswers::owed() == 0; }, 10);
    service.stop();
    platform::MainLoop::shared().runUntilIdle();
    GLWWidgetController::sharedController().resetForTesting();
    platform::Clock::useRealTime();
    platform::UserDefaults::standard().reload();
  }

  GLWWidgetController& controller() { return GLWWidgetController::sharedController(); }
  // Signs `request` asynchronously and waits (real time) for the answer.
  platform::OptionalError signAndWait(GLWOAuth2& client, const std::shared_ptr<platform::URLRequest>& request) {
    bool done = false;
    platform::OptionalError result;
    client.authorizeRequest(request, [&](const platform::OptionalError& e) {
      result = e;
      done = true;
    });
    EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return done; }, 10));
    return result;
  }
  // Settings of a signed-in user whose token has `secondsLeft` to live.
  platform::Dict userSettings(const std::string& refreshToken, double secondsLeft, const std::string& userId = "u-1") {
    return platform::Dict{{"access_token", platform::Value("AT-login")},
                          {"refresh_token", platform::Value(refreshToken)},
                          {"userId", platform::Value(userId)},
                          {"expiration_time", platform::Value(platform::Date{platform::Clock::now() + secondsLeft})}};
  }

  platform::TemporaryRoot root;
  localsvc::LocalService service;
  std::shared_ptr<localsvc::PrintService> print = std::make_shared<localsvc::PrintService>();
  std::string appKey;
  std::string secret;
};
