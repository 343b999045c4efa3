// Test support of the recipient selection and the edit screen's save: the
// recipient screens' fixture with the geocoding stand-in on a local service
// of its own, the deployment table pointed at it (and the guest accounts'
// mail domain), and helpers that wait for the definite events of the flow
// (the top screen of the kit's stack, the recipient set, an alert) and
// record the recipient notifications in the order they were posted.
//
// Threads: the test's (main) thread.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/core/main_loop.h"
#include "platform/core/notification_center.h"
#include "platform/ui/alert_view.h"
#include "print/recipients/GLWRecipientNotifications.h"
#include "print/recipients/recipient_screens_support.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "testing/geocoding_service.h"

namespace recipients_test {

// The recipient notifications as they were posted.
struct PostedNotification {
  std::string name;
  platform::Value userInfo;
};

class RecipientSelectionTest : public RecipientScreensTest {
 protected:
  void SetUp() override {
    RecipientScreensTest::SetUp();
    geo.addService(geocoding);
    ASSERT_TRUE(geo.start());
    QMEnvConfig::overrideTableText("{\"print_kit\": {\"geocoding_endpoint\": {\"default\": \"" + geo.baseURL() +
                                   "\"}, \"guest_mail_domain\": {\"default\": \"guests.print.test\"}}}");
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const char* name : {kGLWContactSelectedNotification, kGLWContactEditedNotification})
      center.addObserver(this, name, nullptr, nullptr,
                         [this](const platform::Notification& n) { posted.push_back({n.name, n.userInfo}); });
  }
  void TearDown() override {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    geo.stop();
    QMEnvConfig::overrideTableText(std::nullopt);
    RecipientScreensTest::TearDown();
  }

  // Runs the loop until `done` (real time for the service's answers), then
  // lets the screens settle.
  bool waitFor(const std::function<bool()>& done) {
    const bool ok = platform::MainLoop::shared().runUntil(done, 10);
    driver_->settle();
    return ok;
  }
  template <typename T>
  T* top() {
    return dynamic_cast<T*>(controller().getTopViewController());
  }
  template <typename T>
  bool waitForTop() {
    return waitFor([this] { return top<T>() != nullptr; }) && (driver_->advance(1), top<T>() != nullptr);
  }
  bool waitForAlert() {
    return waitFor([] { return !platform::AlertView::visibleAlerts().empty(); });
  }
  std::size_t chosen() {
    const auto& set = controller().selectedContactsList();
    return set ? set->size() : 0;
  }
  std::vector<std::string> postedNames() const {
    std::vector<std::string> out;
    for (const auto& p : posted) out.push_back(p.name);
    return out;
  }
  // The REST calls of a path the service recorded, as "METHOD path".
  int callsTo(const std::string& method, const std::string& path) {
    int n = 0;
    for (const auto& r : restRequests())
      if (r.method == method && r.path == path) ++n;
    return n;
  }

  localsvc::LocalService geo;
  std::shared_ptr<localsvc::GeocodingService> geocoding = std::make_shared<localsvc::GeocodingService>();
  std::vector<PostedNotification> posted;
};

}  // namespace recipients_test
