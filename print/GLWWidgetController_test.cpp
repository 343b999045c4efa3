/*
 * Exercises GLWWidgetController through the PrintKitTest fixture's controller(). The tests cover
 * locale-bundle and website fallback, the per-user store, the encrypted keychain item, the reset
 * that ends an order, cache reading, and skin loading and merging. Tests that swap the resource
 * root save it first and restore it with unregisterAll, setRoot and registerFolder, in that order.
 * Most tests set state through setters and then check it through getters or the platform stores
 * underneath.
 */
#include "print/GLWWidgetController.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/core/log.h"
#include "platform/foundation/keychain.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/reinstall.h"
#include "platform/text/resources.h"
#include "platform/ui/application.h"
#include "platform/ui/navigation_controller.h"
#include "print/GLWTracker.h"
#include "print/Utilities/GLWApp.h"
#include "print/Utilities/GLWUISkinItems.h"
#include "print/Utilities/GLWUserInfo.h"
#include "print/orders/GLWAppInfo.h"
#include "print/orders/GLWMrchPrice.h"
#include "print/orders/GLWOrder.h"
#include "print/orders/GLWProductInfo.h"
#include "print/orders/GLWProjectBase.h"
#include "print/orders/GLWProjectDetailSheet.h"
#include "print/orders/GLWRetailStore.h"
#include "print/orders/GLWServerProject.h"
#include "print/orders/GLWShippingOptions.h"
#include "print/orders/GLWUploadManager.h"
#include "print/recipients/GLWAddress.h"
#include "print/recipients/GLWContactUtils.h"
#include "print/test_support.h"
#include "service/Utils/DigestAdditions.h"

using platform::Dict;
using platform::Value;

namespace {

// Adds a sign-in helper on top of the shared kit fixture.
class GLWWidgetControllerTest : public PrintKitTest {
 protected:
  // Signs a user in (login state 1) under `email`.
  void signIn(const std::string& email, const std::string& userId = "u-1") {
    // The e-mail is set before the login settings, so the per-user store can key on it once the
    // user counts as signed in.
    controller().setEmailAddress(email);
    controller().auth()->setLoginSettings(Dict{{"access_token", Value("AT")}, {"userId", Value(userId)}});
  }
};

// Each case installs only some string tables and checks which folder getBundleForLocale returns.
TEST_F(GLWWidgetControllerTest, TheLanguageBundleFallsBackToTheShortFormThenEnglish) {
  struct Case {
    const char* locale;
    std::vector<std::string> installed;
    std::string expected;  // the folder's name, "" for none
  };
  // The full locale, with underscores turned into dashes, is tried first, then its language part,
  // then English. "fr" finds no French table and falls to en. With no tables at all, the result is
  // empty.
  const std::vector<Case> cases = {
      {"zh_Hans_CN", {"zh-Hans-CN", "zh", "en"}, "zh-Hans-CN.lproj"},
      {"zh_Hans_CN", {"zh", "en"}, "zh.lproj"},
      {"zh_Hans_CN", {"en"}, "en.lproj"},
      {"fr", {"zh", "en"}, "en.lproj"},
      {"zh_Hans_CN", {}, ""},
  };
  // Saved so the real resource root can be restored after the temporary folders.
  const std::string previousRoot = platform::Resources::root();
  for (const auto& c : cases) {
    // Labels every failure with the locale and the number of installed tables.
    SCOPED_TRACE(c.locale + std::string(" with ") + std::to_string(c.installed.size()) + " tables");
    platform::TemporaryFolder resources;
    for (const auto& l : c.installed) {
      std::filesystem::create_directories(resources.path() + "/print/" + l + ".lproj");
      // Each table maps "Sign In" to its own folder name, so the tables differ from one another.
      std::ofstream(resources.path() + "/print/" + l + ".lproj/Localizable_glwlib.strings")
          << "\"Sign In\" = \"" << l << "\";\n";
    }
    // Old registrations are cleared before the root moves, so no folder from the previous case
    // survives.
    platform::Resources::unregisterAll();
    platform::Resources::setRoot(resources.path());
    platform::Resources::registerFolder("print");
    const auto catalogue = controller().productInfoUtil();
    const auto user = controller().auth();
    const std::string bundle = controller().getBundleForLocale(c.locale);
    // Only the folder's file name is compared; an empty bundle is compared as "".
    EXPECT_EQ(bundle.empty() ? "" : std::filesystem::path(bundle).filename().string(), c.expected);
    // The catalogue and the user's authentication are made again for the new locale.
    EXPECT_NE(controller().productInfoUtil(), catalogue);
    EXPECT_NE(controller().auth(), user);
  }
  // Puts the original resources back for the checks below and for later tests.
  platform::Resources::unregisterAll();
  platform::Resources::setRoot(previousRoot);

  // The kit's own tables, through its registering call's folder.
  platform::Resources::registerFolder("print");
  controller().setGlobalLocale("zh_Hans_CN");
  controller().setLocaleAndWebsite();
  // With the kit's real tables, the zh_Hans_CN locale gives the Chinese text.
  EXPECT_EQ(controller().localizedString("Sign In"), "登录");
  // A key missing from the table comes back unchanged.
  EXPECT_EQ(controller().localizedString("Not in the table"), "Not in the table");
  platform::Resources::unregisterAll();
}

// Setting a website and locale with no credentials and then asking for auth() rewrites both
// globals to the US pair. The resulting auth has no endpoint, app key or token URL.
TEST_F(GLWWidgetControllerTest, AuthFallsBackToTheUSWebsiteWithoutItsCredentials) {
  controller().setGlobalWebsite("glimpera_jp");
  controller().setGlobalLocale("ja_JP");
  auto auth = controller().auth();
  EXPECT_EQ(controller().globalWebsite(), "glimpera_us");
  EXPECT_EQ(controller().globalLocale(), "en_US");
  EXPECT_FALSE(auth->initialEndpoint());
  EXPECT_FALSE(auth->appKey());
  EXPECT_FALSE(auth->oAuth2()->token_url());
  EXPECT_EQ(auth->cobrand(), "glimpera");

  // Clearing the cached auth makes the next auth() build a new one for the cn website, which gets
  // the fixture's appKey.
  controller().setAuth(nullptr);
  controller().setGlobalWebsite("glimpera_cn");
  auto cn = controller().auth();
  EXPECT_EQ(cn->appKey(), appKey);
  EXPECT_EQ(cn->cobrand(), "plimbo");
  EXPECT_EQ(controller().globalWebsite(), "glimpera_cn");
  // The guest auth shares the cobrand but is a different object from the user's auth.
  EXPECT_EQ(controller().dummyAuth()->cobrand(), "plimbo");
  EXPECT_NE(controller().dummyAuth(), cn);
}

// Writes made while signed out never reach UserDefaults.
TEST_F(GLWWidgetControllerTest, ThePerUserStoreKeepsTenUsersAndOnlySignedInWrites) {
  controller().setObject(Value("x"), "kMyAddress");
  EXPECT_TRUE(platform::UserDefaults::standard().objectForKey(kGLWStoredDataKey).isNull())
      << "signed out, a write changes nothing";
  EXPECT_TRUE(controller().objectForKey("kMyAddress").isNull());

  // Ten users each store their own value under one key, giving ten entries in the shared
  // dictionary.
  for (int i = 0; i < 10; ++i) {
    signIn("user" + std::to_string(i) + "@example.com");
    controller().setObject(Value(i), "kMyAddress");
  }
  EXPECT_EQ(platform::UserDefaults::standard().objectForKey(kGLWStoredDataKey).dict().size(), 10u);
  // Signing back in as user3 reads back user3's own value, 3.
  signIn("user3@example.com");
  EXPECT_EQ(controller().objectForKey("kMyAddress"), Value(3));

  // An eleventh user's write leaves only that user's entry; the other ten are dropped together,
  // not one at a time.
  signIn("eleventh@example.com");
  controller().setObject(Value("mine"), "kMyAddress");
  const Dict all = platform::UserDefaults::standard().objectForKey(kGLWStoredDataKey).dict();
  EXPECT_EQ(all.size(), 1u);
  // Each entry is keyed by the e-mail followed by "_cn".
  EXPECT_TRUE(all.count("eleventh@example.com_cn"));

  controller().setHasStoredDummyAccount(true);
  EXPECT_TRUE(controller().hasStoredDummyAccount());
  // Setting a null Value deletes the key rather than storing null.
  controller().setObject(Value(), "kMyAddress");
  EXPECT_TRUE(controller().objectForKey("kMyAddress").isNull()) << "a null value removes the key";
  controller().setObject(Value("v"), "");
  EXPECT_FALSE(platform::UserDefaults::standard().objectForKey(kGLWStoredDataKey).dict().at(
                   "eleventh@example.com_cn").dict().count(""))
      << "an empty key is ignored";

  // The guest account alone is no user.
  controller().auth()->setLoginSettings(std::nullopt);
  controller().dummyAuth()->setLoginSettings(Dict{{"access_token", Value("G")}});
  // Reads with only the guest signed in come back null.
  EXPECT_TRUE(controller().objectForKey("setHasStoredDummyAccount").isNull());
}

TEST_F(GLWWidgetControllerTest, TheKeychainItemRoundTripsEncryptedUnderTheInstallationsKey) {
  controller().setEmailAddress("ann@example.com");
  controller().setLoginSettingsToCache(Dict{{"refresh_token", Value("RT-1")}, {"userId", Value("u-1")}});
  // md5 returns an optional, and its text must equal the hex form of md5Hash.
  const std::string md5One = *GLWWidgetController::md5("u-1");
  EXPECT_EQ(md5One, hexDescription(md5Hash(std::string_view("u-1"))));
  // Bound e-mails are keyed by digest, so the third call replaces ann with ann2 under md5One.
  controller().writeToKeychainWithBindedEmail("ann@example.com", md5One);
  controller().writeToKeychainWithBindedEmail("bob@example.com", "digest-2");
  controller().writeToKeychainWithBindedEmail("ann2@example.com", md5One);

  EXPECT_EQ(controller().getEmailAddress(), "ann@example.com");
  EXPECT_EQ(controller().getLoginSettingsFromCache(),
            (Dict{{"refresh_token", Value("RT-1")}, {"userId", Value("u-1")}}));
  EXPECT_EQ(controller().bindedEmails(),
            (Dict{{md5One, Value("ann2@example.com")}, {"digest-2", Value("bob@example.com")}}));

  // Nothing in the clear, and each text decrypts with openssl given the key
  // and the vector in front of it.
  const auto item = *platform::Keychain::attributesForGeneric(kGLWKeychainIdentifier);
  // The account attribute holds base64 text, and no plain e-mail appears in it.
  const std::string sealedEmail = item.at(platform::kSecAttrAccount).text();
  EXPECT_EQ(sealedEmail.find("ann@"), std::string::npos);
  const auto key = *platform::Keychain::passwordData(kGLWKeychainIdentifier, "aes-256-key");
  // A 32-byte key matches the AES-256 cipher used below.
  ASSERT_EQ(key.size(), 32u);
  const auto sealed = *base64DecodedData(sealedEmail);
  platform::TemporaryFolder folder;
  // The first 16 decoded bytes are the IV; only the bytes after them are written as ciphertext.
  std::ofstream(folder.path() + "/c.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(sealed.data()) + 16, static_cast<std::streamsize>(sealed.size() - 16));
  const std::string iv = hexDescription(platform::Bytes(sealed.begin(), sealed.begin() + 16));
  // Decrypts with -nosalt and the raw key and IV, so the item must be plain AES-256-CBC with no
  // salt header.
  EXPECT_EQ(platform::commandOutput("openssl enc -d -aes-256-cbc -nosalt -K " + hexDescription(key) + " -iv " + iv +
                                    " -in '" + folder.path() + "/c.bin'"),
            "ann@example.com");

  // A reinstall keeps the keychain and its key; a fresh keychain draws a new one.
  platform::simulateReinstall();
  EXPECT_EQ(controller().getEmailAddress(), "ann@example.com");
  // Deleting the keychain folder makes the next write draw a fresh key that differs from the old
  // one.
  std::filesystem::remove_all(platform::Paths::deviceRoot() + "/Keychains");
  controller().setEmailAddress("new@example.com");
  EXPECT_NE(*platform::Keychain::passwordData(kGLWKeychainIdentifier, "aes-256-key"), key);
  EXPECT_EQ(controller().getEmailAddress(), "new@example.com");

  // Nothing empties the whole item: e-mail, bound map and settings.
  controller().writeToKeychainWithBindedEmail("ann@example.com", md5One);
  controller().setLoginSettingsToCache(std::nullopt);
  EXPECT_FALSE(controller().getEmailAddress());
  EXPECT_FALSE(controller().bindedEmails());
  EXPECT_FALSE(controller().getLoginSettingsFromCache());
}

TEST_F(GLWWidgetControllerTest, ADamagedKeychainGivesTheStoresErrorAndASignedOutKit) {
  controller().setEmailAddress("ann@example.com");
  controller().setLoginSettingsToCache(Dict{{"refresh_token", Value("RT-1")}, {"userId", Value("u-1")}});
  // Both the store and the generic-items file are overwritten with text that is not a property
  // list.
  for (const auto& path : {platform::Keychain::storePath(), platform::Keychain::genericItemsPath()})
    std::ofstream(path, std::ios::trunc) << "not a property list";

  // A failed read returns nothing, records the keychain error, and leaves the kit signed out
  // (state 0).
  EXPECT_FALSE(controller().getLoginSettingsFromCache());
  ASSERT_TRUE(controller().lastKeychainError());
  EXPECT_EQ(controller().lastKeychainError()->domain, "KeychainErrorDomain");
  EXPECT_FALSE(controller().getEmailAddress());
  EXPECT_FALSE(controller().auth()->getLoginSettings());
  EXPECT_EQ(GLWAuthUtils::currentLoggedInState(), 0);
}

TEST_F(GLWWidgetControllerTest, QuantityResetAndClose) {
  // A quantity of 0 reads back as 1.
  controller().setQuantity(0);
  EXPECT_EQ(controller().quantity(), 1);
  controller().setQuantity(3);
  auto first = controller().auth();
  // A second listener with empty handlers shows that the reset removes only the controller's own
  // listener.
  struct Listener : AppListener {
    void appEnteredBackground() override {}
    void appEnteredForeground() override {}
  };
  auto other = std::make_shared<Listener>();
  GLWApp::notifyMe(other);
  controller().resetCommonElements();
  EXPECT_FALSE(GLWApp::isListening(&controller())) << "the reset leaves the application listeners";
  EXPECT_TRUE(GLWApp::isListening(other.get())) << "and takes no other listener with it";
  GLWApp::dontNotifyMe(other.get());
  // Reads twice to show the reset quantity stays at 1 across reads.
  EXPECT_EQ(controller().quantity(), 1) << "read after a reset: 1, and 1 stays";
  EXPECT_EQ(controller().quantity(), 1);
  EXPECT_TRUE(controller().globalWebsite().empty());
  // The reset keeps the MailOrder coupon key but with an empty code.
  EXPECT_EQ(controller().couponDic().at("MailOrder"), "");
  EXPECT_FALSE(controller().existingAuth());

  // Records close calls and failure codes so both outcomes of closeWidget can be counted.
  struct Host : GLWWidgetDelegate {
    int closed = 0;
    std::vector<std::int64_t> failures;
    bool respondsToWidgetDidClose() const override { return true; }
    void widgetDidClose() override { ++closed; }
    bool respondsToWidgetFailedWithError() const override { return true; }
    void widgetFailedWithError(const platform::Error& e) override { failures.push_back(e.code); }
  };
  auto host = std::make_shared<Host>();
  controller().setDelegate(host);
  // With no failure reason, closing calls widgetDidClose once.
  controller().closeWidget();
  EXPECT_EQ(host->closed, 1);
  controller().setDelegate(host);
  // With a failure reason, closing reports code 7 through widgetFailedWithError instead of
  // widgetDidClose. The delegate is then cleared, so it must be set again before each close.
  controller().setFailureReason(platform::Error("d", 7));
  controller().closeWidget();
  EXPECT_EQ(host->closed, 1);
  EXPECT_EQ(host->failures, std::vector<std::int64_t>{7});
  EXPECT_FALSE(controller().delegate());

  GLWWidgetController::postLocalNotification("Your order is placed", "View");
  const auto presented = platform::Application::shared().presentedLocalNotifications();
  ASSERT_FALSE(presented.empty());
  EXPECT_EQ(presented.back().alertBody, "Your order is placed");
  EXPECT_EQ(presented.back().alertAction, "View");
  // The notification carries the given body and action, with a badge number of 0.
  EXPECT_EQ(presented.back().applicationIconBadgeNumber, 0);
}

}  // namespace

namespace {

// Everything of the order under way ends with the reset (the kit's close,
// the success screen's "Close widget", the kit's sign-out); what outlives an
// order stays.
TEST_F(GLWWidgetControllerTest, TheResetEndsEveryPartOfTheOrderAndKeepsWhatOutlivesIt) {
  // Checked before any sign-in or setter runs.
  EXPECT_FALSE(controller().shouldShowretail()) << "a fresh kit offers no retail pick-up";
  signIn("ann@example.com");
  auto& kit = controller();
  // Each part pairs a setter with a check that holds only once the reset has ended that part.
  struct Part {
    const char* name;
    std::function<void()> set;
    std::function<bool()> ended;
  };
  auto contact = [](const char* name) {
    auto c = std::make_shared<GLWAddressBook>();
    c->firstName = name;
    return c;
  };
  const std::vector<Part> ended = {
      {"quantity", [&] { kit.setQuantity(4); }, [&] { return kit.quantity() == 1; }},
      {"retail store", [&] { kit.setRetailStore(std::make_shared<GLWRetailStore>()); },
       [&] { return !kit.retailStore(); }},
      {"background worker", [&] { kit.setBackProcess(std::make_shared<GLWBackgroundProcessWrapper>()); },
       [&] { return !kit.backProcess(); }},
      {"server project", [&] { kit.setServerProject(std::make_shared<GLWProject>()); },
       [&] { return !kit.serverProject(); }},
      {"server order", [&] { kit.setServerOrder(std::make_shared<GLWOrder>()); }, [&] { return !kit.serverOrder(); }},
      {"upload status", [&] { kit.setUploadStatus(2); }, [&] { return kit.uploadStatus() == 0; }},
      {"shipping options", [&] { kit.setShippingOptions(std::make_shared<GLWShippingOptions>()); },
       [&] { return !kit.shippingOptions(); }},
      {"locale", [&] { kit.setGlobalLocale("zh_Hans_CN"); }, [&] { return kit.globalLocale().empty(); }},
      {"website", [&] { kit.setGlobalWebsite("glimpera_cn"); }, [&] { return kit.globalWebsite().empty(); }},
      {"processing delegate", [&] { kit.setProcessingDelegate(std::make_shared<GLWProcessingDelegate>()); },
       [&] { return !kit.processingDelegate(); }},
      {"project", [&] { kit.setProject(GLWProjectBase::create<GLWProjectPrints>(1)); }, [&] { return !kit.project(); }},
      {"detail sheet", [&] { kit.setProjectSpec(std::make_shared<GLWProjectSpec>(Value(1001))); },
       [&] { return !kit.projectSpec(); }},
      {"prices", [&] { kit.setPriceInfo(std::make_shared<GLWMrchPrice>()); }, [&] { return !kit.priceInfo(); }},
      {"picture", [&] { kit.setImageData(platform::Bytes{0xff, 0xd8}); }, [&] { return !kit.getImageData(); }},
      {"application info", [&] { kit.setAppInfo(std::make_shared<GLWAppInfo>()); }, [&] { return !kit.appInfo(); }},
      {"coupon codes",
       [&] {
         // Both coupon keys are written so the check can require that both are emptied.
         kit.couponDic()["MailOrder"] = "SPRING";
         kit.couponDic()["PickfromStore"] = "FALL";
       },
       [&] { return kit.couponDic().at("MailOrder").empty() && kit.couponDic().at("PickfromStore").empty(); }},
      {"chosen recipients", [&] { kit.setSelectedContactsList(GLWWidgetController::ContactList{contact("Bob")}); },
       [&] { return !kit.selectedContactsList(); }},
      {"host delegate", [&] { kit.setDelegate(std::make_shared<GLWWidgetDelegate>()); }, [&] { return !kit.delegate(); }},
      {"promotion ids", [&] { kit.setPromotionIds({"20141212_level1"}); }, [&] { return kit.promotionIds().empty(); }},
      {"order address", [&] { kit.setOrderAddress(contact("Bob")); }, [&] { return !kit.orderAddress(); }},
      {"user's authentication", [&] { kit.auth(); }, [&] { return !kit.existingAuth(); }},
  };
  // These values must survive the reset: the guest auth, user info, navigation stack, return
  // address, user data and credentials.
  auto guest = kit.dummyAuth();
  auto info = std::make_shared<GLWUserInfo>();
  kit.setUserInfo(info);
  auto stack = std::make_shared<platform::NavigationController>();
  kit.setNavigationController(stack);
  auto back = contact("Amy");
  kit.setReturnAddress(back);
  kit.setUserData(Dict{{"userId", Value("g-md5")}});
  const auto credentials = kit.credentials();

  for (const auto& part : ended) part.set();
  // Each check is run before the reset too, so that none of them passes just because the setter
  // did nothing.
  for (const auto& part : ended) EXPECT_FALSE(part.ended()) << part.name << " is set before the reset";
  kit.resetCommonElements();
  for (const auto& part : ended) EXPECT_TRUE(part.ended()) << part.name << " outlived the order";

  EXPECT_EQ(kit.dummyAuth(), guest);
  EXPECT_EQ(kit.userInfo(), info);
  EXPECT_EQ(kit.navigationController(), stack);
  EXPECT_EQ(kit.returnAddress(), back);
  EXPECT_EQ(kit.userData().at("userId"), Value("g-md5"));
  // Credentials are compared by count only.
  EXPECT_EQ(kit.credentials().size(), credentials.size());
}

// The signed-in user's stored retail store, own address (the order's
// address) and return address; what does not read is left out and said.
TEST_F(GLWWidgetControllerTest, ReadFromCacheTakesTheSignedInUsersStoredStoreAndAddresses) {
  auto store = std::make_shared<GLWRetailStore>();
  store->name = "West Lake";
  store->address = std::make_shared<GLWStoreAddress>();
  store->address->city = "杭州市";
  auto contact = [](const char* name) {
    GLWAddressBook c;
    c.firstName = name;
    c.address = std::make_shared<GLWAddressBookAddress>();
    c.address->city = "杭州市";
    return c.toJSON();
  };
  // A store record without its address counts as one that does not read.
  Dict storeWithoutAddress = store->toJSON();
  storeWithoutAddress.erase("address");
  struct Case {
    const char* what;
    Value store, mine, back;
    std::optional<std::string> storeName, orderName, returnName;  // what the kit holds after
    bool logged;
  };
  // Empty dictionaries and a null value leave the held values alone. In the third case the
  // unreadable store and return address are skipped and logged, while the readable own address is
  // still taken.
  const std::vector<Case> cases = {
      {"all three", Value(store->toJSON()), contact("Bob"), contact("Amy"), "West Lake", "Bob", "Amy", false},
      {"empty entries change nothing", Value(Dict{}), Value(Dict{}), Value(), "before", "before", "before", false},
      {"records that do not read are left out", Value(storeWithoutAddress), contact("Bob"), Value("not a contact"),
       "before", "Bob", "before", true},
  };
  signIn("ann@example.com");
  auto& kit = controller();
  auto before = [] {
    auto c = std::make_shared<GLWAddressBook>();
    c->firstName = "before";
    return c;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from "before" values, so each expectation reflects only that case's stored
    // records.
    auto held = std::make_shared<GLWRetailStore>();
    held->name = "before";
    kit.setRetailStore(held);
    kit.setOrderAddress(before());
    kit.setReturnAddress(before());
    kit.setObject(c.store, kGLWRetailStoreKey);
    kit.setObject(c.mine, kGLWMyAddressKey);
    kit.setObject(c.back, kGLWReturnAddressKey);
    // Captures the log written during readFromCache so the "does not read" message can be checked.
    platform::LogCapture log;
    kit.readFromCache();
    EXPECT_EQ(kit.retailStore()->name, c.storeName);
    EXPECT_EQ(kit.orderAddress()->firstName, c.orderName);
    EXPECT_EQ(kit.returnAddress()->firstName, c.returnName);
    EXPECT_EQ(log.contains("does not read"), c.logged);
  }

  // Signed out, the store answers nothing: the kit keeps what it holds.
  kit.setObject(contact("Bob"), kGLWMyAddressKey);
  kit.setOrderAddress(nullptr);
  kit.auth()->setLoginSettings(std::nullopt);
  ASSERT_NE(GLWAuthUtils::currentLoggedInState(), 1);
  kit.readFromCache();
  // While signed out, readFromCache leaves the order address null even though a record is stored.
  EXPECT_FALSE(kit.orderAddress());
}

TEST_F(GLWWidgetControllerTest, SkinsLoadThenMergeTheirDefaultTheme) {
  platform::TemporaryFolder resources;
  std::filesystem::create_directories(resources.path() + "/print");
  const auto writeSkin = [&](const std::string& name, const Dict& skin) {
    ASSERT_TRUE(platform::PropertyList::writeToFile(Value(skin), resources.path() + "/print/" + name));
  };
  // The first skin sets both ThemeColor and Logo under the default theme.
  writeSkin("Partner.plist", Dict{{kGLWDefaultSkinTheme, Value(Dict{{"ThemeColor", Value("#0000FF")},
                                                                    {"Logo", Value("partner.png")}})}});
  const std::string previousRoot = platform::Resources::root();
  platform::Resources::unregisterAll();
  platform::Resources::setRoot(resources.path());
  platform::Resources::registerFolder("print");

  // A skin file that is missing loads nothing.
  controller().setUISkins("Missing.plist");
  EXPECT_FALSE(controller().uiSkinItems());
  controller().setUISkins("Partner.plist");
  ASSERT_TRUE(controller().uiSkinItems());
  // The second file changes only ThemeColor, so after the merge the Logo from the first file
  // remains.
  writeSkin("Second.plist", Dict{{kGLWDefaultSkinTheme, Value(Dict{{"ThemeColor", Value("#00FF00")}})}});
  controller().setUISkins("Second.plist");
  // Names that do not exist, with several dots or none, leave the merged skin as it was.
  controller().setUISkins("No.Dots.plist");
  controller().setUISkins("NoDot");
  EXPECT_EQ(controller().uiSkinItems()->uiSkins.at(kGLWDefaultSkinTheme),
            Value(Dict{{"ThemeColor", Value("#00FF00")}, {"Logo", Value("partner.png")}}));

  // The kit's own default skin.
  platform::Resources::unregisterAll();
  platform::Resources::setRoot(previousRoot);
  platform::Resources::registerFolder("print");
  // After a reset, a null name loads the kit's own default skin, whose ThemeColor is a dictionary
  // of color components.
  controller().resetCommonElements();
  controller().setUISkins(std::nullopt);
  ASSERT_TRUE(controller().uiSkinItems());
  EXPECT_EQ(controller().uiSkinItems()->uiSkins.at(kGLWDefaultSkinTheme).dict().at("ThemeColor"),
            Value(Dict{{"Red", Value(255)}, {"Green", Value(106)}, {"Blue", Value(0)}, {"Alpha", Value(1)}}));
  platform::Resources::unregisterAll();
}

}  // namespace
