// Test support of the recipient screens: the kit on the Chinese website over
// the repository's resources (with a small province list), a UI driver per
// device, the kit's stack on an order summary, people made from a line of
// fields, and the golden dumps of testdata/ (PLIMBO_WRITE_GOLDEN=1 writes
// them anew, to be read over by hand).
//
// Threads: the test's (main) thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/addressbook/address_book.h"
#include "platform/foundation/test_support.h"
#include "platform/text/locale.h"
#include "platform/text/resources.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/text_field.h"
#include "platform/ui/ui_driver.h"
#include "print/GLWWidgetController.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/recipients/GLWAddress.h"
#include "print/recipients/GLWKitContactListController.h"
#include "print/screens/GLWKitScreens.h"
#include "print/screens/checkout_test_support.h"
#include "print/orders/test_support.h"

namespace recipients_test {

inline std::string sourceDir() { return platform::sourceRoot(); }

// Province B with z, then province A with x and y.
inline constexpr const char* kProvinces = R"(<?xml version="1.0" encoding="UTF-8"?>
<China>
  <Province name="B"><city name="z"/></Province>
  <Province name="A"><city name="x"/><city name="y"/></Province>
</China>
)";

// A person: display name, last name, given name, e-mail, then the first
// address's country, province, city, street 1 and phone ("-" for absent;
// no country at all for a person without address: "noaddress").
inline std::shared_ptr<GLWPeople> person(const std::string& display, const std::string& last = "-",
                                         const std::string& given = "-", const std::string& email = "-",
                                         const std::string& country = "CN", const std::string& phone = "-",
                                         const std::string& street = "1 Road") {
  auto text = [](const std::string& v) -> GLWText { return v == "-" ? GLWText{} : GLWText{v}; };
  auto p = std::make_shared<GLWPeople>();
  p->displayName = text(display);
  p->lastName = text(last);
  p->email = text(email);
  if (given != "-") {
    p->name = std::make_shared<GLWContactName>();
    p->name->givenName = given;
  }
  if (country == "noaddress") return p;
  auto a = std::make_shared<GLWContactAddress>();
  a->country = text(country);
  a->province = "Hubei";
  a->city = "Wuhan";
  a->street1 = text(street);
  a->phone = text(phone);
  a->postalCode = "430000";
  p->addressList = std::vector<std::shared_ptr<GLWContactAddress>>{a};
  return p;
}

inline platform::Value people(const std::vector<std::shared_ptr<GLWPeople>>& list) {
  platform::List out;
  for (const auto& p : list) out.push_back(platform::Value::object(p));
  return platform::Value(std::move(out));
}

// Signed in as kUser (PrintOrdersTest).
class RecipientScreensTest : public PrintOrdersTest {
 protected:
  void SetUp() override {
    PrintOrdersTest::SetUp();
    previousLocale_ = platform::Locale::currentIdentifier();
    platform::Locale::setCurrent("en_US");
    std::filesystem::create_directories(resources_.path() + "/print");
    std::filesystem::copy(sourceDir() + "/resources/print", resources_.path() + "/print",
                          std::filesystem::copy_options::recursive);
    writeProvinces(kProvinces);
    platform::Resources::unregisterAll();
    platform::Resources::setRoot(resources_.path());
    platform::Resources::registerFolder("print");
    platform::ABAddressBookTesting::reset();
    useWebsite("glimpera_cn", "en_US");
    signIn(controller().auth(), kUser, "secret");
    signInWithUserId();
    GLWRegisterRecipientNibs();
  }
  void TearDown() override {
    driver_.reset();
    platform::ABAddressBookTesting::reset();
    GLWUIUtils::resetDeviceClassesForTesting();
    platform::Resources::unregisterAll();
    platform::Locale::setCurrent(previousLocale_);
    PrintOrdersTest::TearDown();
  }
  // The website's change drops the authentications: sign in again after it.
  // The kit counts a user as signed in with an account of one's own once
  // the settings carry the user's id.
  void signInWithUserId() {
    auto auth = controller().auth();
    ASSERT_TRUE(auth && auth->getLoginSettings());
    platform::Dict settings = *auth->getLoginSettings();
    settings["userId"] = platform::Value("u-ann");
    auth->setLoginSettings(settings);
  }
  void writeProvinces(const std::string& text) {
    std::ofstream(resources_.path() + "/print/china_province_cities.xml", std::ios::trunc) << text;
  }
  void useWebsite(const std::string& website, const std::string& locale) {
    controller().setGlobalWebsite(website);
    controller().setGlobalLocale(locale);
    controller().setLocaleAndWebsite();
  }
  platform::UiDriver& useDevice(const platform::ScreenProfile& profile) {
    driver_.reset();
    driver_.emplace(profile);
    GLWUIUtils::resetDeviceClassesForTesting();
    return *driver_;
  }
  // The kit's stack on an order summary in the window, then `screen` of
  // the factory with `context`, settled.
  template <typename T>
  T& open(int screen, const platform::Value& context) {
    if (!driver_) useDevice(platform::ScreenProfile::phone375x667);
    holdCheckoutStartUpResults();
    controller().showUIScreen(5, nullptr);
    driver_->window().setRootViewController(controller().navigationController());
    driver_->settle();
    controller().showUIScreen(screen, nullptr, context);
    driver_->settle();
    driver_->advance(1);
    auto* top = dynamic_cast<T*>(controller().getTopViewController());
    if (!top) throw std::runtime_error("the factory did not push the screen");
    return *top;
  }
  // The dump against testdata/<name>.txt.
  void expectGolden(const std::string& name, const std::string& dump) {
    const std::string path = sourceDir() + "/print/recipients/testdata/" + name + ".txt";
    if (std::getenv("PLIMBO_WRITE_GOLDEN")) {
      std::ofstream(path, std::ios::trunc) << dump;
      return;
    }
    std::ifstream in(path);
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(golden.str(), dump) << "golden " << path;
  }

  platform::TemporaryFolder resources_;
  std::string previousLocale_;
  std::optional<platform::UiDriver> driver_;
};

}  // namespace recipients_test
