// Test support of the promotion calls and screens: the orders fixture (a
// user signed in to the local print service) with the developer site of
// the deployment table pointed at the local service, which serves a small
// mapping for the test's partner key, and the guest accounts' mail domain.
//
// Threads: the test's (main) thread.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/user_defaults.h"
#include "print/orders/test_support.h"
#include "service/Core/Env/QMEnvConfig.h"

class PromotionsTest : public PrintOrdersTest {
 protected:
  void SetUp() override {
    PrintOrdersTest::SetUp();
    QMEnvConfig::overrideTableText("{\"print_kit\": {\"developer_site\": {\"default\": \"" + service.baseURL() +
                                   "\"}, \"guest_mail_domain\": {\"default\": \"guests.print.test\"}}}");
    print->setPromotionMapping(localsvc::PrintService::promotionMapping(appKey));
  }
  void TearDown() override {
    PrintOrdersTest::TearDown();
    QMEnvConfig::overrideTableText(std::nullopt);
  }

  // The requests of a path the service recorded.
  int requestsTo(const std::string& path) {
    int n = 0;
    for (const auto& r : service.requests())
      if (r.path == path) ++n;
    return n;
  }
  platform::Value cachedMap() {
    return platform::UserDefaults::standard().objectForKey("kGLWPromotionMappingDic");
  }
  // The host bound to the signed-in user.
  void bindHostToUser() {
    controller().setUserData(
        platform::Dict{{"userId", platform::Value(*controller().getCurrentUserIdMD5String())}});
  }
};
