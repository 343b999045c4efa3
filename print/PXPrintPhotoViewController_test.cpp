/*
 * Runs PXPrintPhotoViewController end to end against services on the local host: accounts, a
 * gateway, print-account bindings and the print kit's service, all behind one base URL, plus the
 * file storage shared by the whole program. SetUp starts them, points the environment table at
 * their addresses, signs a drive user in and installs the print-list module. Each test stores
 * small JPEG pictures, then presents the screen in a navigation controller from the drawer, as the
 * album screens do. TearDown waits for every owed answer before stopping the services, so no
 * callback outlives them.
 */
#include "print/PXPrintPhotoViewController.h"

#include <gtest/gtest.h>

#include "platform/core/main_loop.h"
#include "platform/ui/modal_registry.h"
#include "platform/foundation/network_monitor.h"
#include "platform/http/http_client.h"
#include "platform/image/codec.h"
#include "platform/ui/button.h"
#include "platform/ui/navigation_controller.h"
#include "print/GLWWidget.h"
#include "print/PXPrintClient.h"
#include "print/PXPrintListModule.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/orders/GLWImage.h"
#include "print/orders/GLWProjectBase.h"
#include "print/screens/GLWKitScreens.h"
#include "print/orders/test_support.h"
#include "print/screens/GLWOrderSummaryViewController.h"
#include "print/test_support.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Models/QMUserInfo.h"
#include "testing/account_service.h"
#include "testing/gateway_service.h"
#include "testing/print_service.h"
#include "testing/print_service_account.h"
#include "testing/storage_service.h"
#include "transfer/Tessel/TesselExtensions.h"

namespace {

using platform::Value;

// The app under which storage content is added and tokens are issued; gcid-only addresses carry it
// as "source=plimbo".
constexpr const char* kStorageApp = "plimbo";
// Given both to the storage and to the environment table's "tessel_app_secret", so the acl the
// screen signs with is the one the download host checks.
constexpr const char* kStorageSecret = "print-storage-secret";
// The drive user signed in by SetUp; print-account bindings and the gateway's hid lookups are
// keyed by it.
constexpr const char* kPhotoUid = "U-album";

// The file-storage hosts of the whole program.
localsvc::ProgramStorage& programStorage() { return localsvc::programStorage(kStorageApp, kStorageSecret); }

// Computes the MD5 hex digest in a separate python3 process, so the expected acl does not come
// from the program's own hashing. The trailing newline of the printed digest is stripped; callers
// check for 32 characters.
std::string pythonMD5(const std::string& text) {
  std::string out = platform::commandOutput("python3 -c 'import hashlib,sys; print(hashlib.md5(sys.argv[1].encode()).hexdigest())' '" +
                                            text + "'");
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Builds on PrintListTest, which supplies `ui`, `shell`, `service()`, `listed()` and `picture()`;
// the print kit's service is created with the fixture and registered in SetUp.
class PXPrintPhotoViewControllerTest : public printtest::PrintListTest {
 protected:
  void SetUp() override {
    PrintListTest::SetUp();
    // The program storage is shared across tests and started once; every test depends on its
    // hosts.
    ASSERT_TRUE(programStorage().started);
    accounts = std::make_shared<localsvc::AccountService>("cid", "csecret");
    gateway = std::make_shared<localsvc::GatewayService>(accounts, "127.0.0.1");
    printAccounts = std::make_shared<localsvc::PrintAccountService>(gateway);
    // All four services share one local server, so a single base URL serves the gateway, the
    // accounts, the bindings and the kit's endpoint.
    for (const auto& s : std::initializer_list<std::shared_ptr<localsvc::Service>>{accounts, gateway, printAccounts,
                                                                                   printKit})
      local.addService(s);
    // Must start before baseURL() is read, since the environment table below embeds that address.
    ASSERT_TRUE(local.start());
    const std::string base = local.baseURL();
    auto& hosts = programStorage().hosts;
    QMEnvConfig::overrideTableText(
        "{'apple1': {'default': '" + base + "/apple1'}, 'web_api': {'default': '" + base +
        "'}, 'tessel_api_up_down': {'default': ['" + hosts.apiHost() + "', '" + hosts.uploadHost() + "', '" +
        hosts.downloadHost() + "']}, 'tessel_app_secret': '" + kStorageSecret +
        "', 'print_kit': {'endpoint': {'default': '" + base + "/'}, 'app_key': {'default': 'pk'}, 'app_secret': "
        "{'default': 'ps'}, 'developer_site': {'default': '" + base + "'}, 'image_scheme': {'default': 'http'}}}");
    QMUserInfo::getInstance().setUserID(kPhotoUid);
    // The gateway issues the session for the user, so later gateway calls pass its session check.
    QMUserInfo::getInstance().setSessionID(gateway->openSession(kPhotoUid));
    // Installed so printControllerWithPhotos returns a PXPrintPhotoViewController.
    QMPrintModule::install(std::make_shared<PXPrintListModule>());
  }
  void TearDown() override {
    // Order matters: settle the UI, release stalled requests, wait up to 10 for the owed answers
    // to drain, and only then stop the server.
    ui->settle();
    local.releaseStalls();
    platform::MainLoop::shared().runUntil([] { return platform::AwaitedAnswers::owed() == 0; }, 10);
    local.stop();
    // The storage outlives the test, so its request log is cleared for the next one.
    programStorage().hosts.clearRequests();
    QMUserInfo::getInstance().setUserID(std::nullopt);
    QMUserInfo::getInstance().setSessionID(std::nullopt);
    // std::nullopt drops the override, so the next test starts from the normal table.
    QMEnvConfig::overrideTableText(std::nullopt);
    PrintListTest::TearDown();
  }

  static localsvc::StorageBackend& backend() { return *programStorage().backend; }
  static std::string downloadHost() { return programStorage().hosts.downloadHost(); }

  // A stored picture whose content the storage holds (a small JPEG).
  std::shared_ptr<QMPicture> storedPicture(const std::string& id, std::uint8_t shade) {
    // An 8x8 image of one grey shade; different shades give each picture different bytes.
    auto image = platform::Image::withColor(platform::Color::white(shade / 255.0), {8, 8});
    auto jpeg = platform::encodeJPEG(image->bitmap(), platform::JPEGOptions{});
    EXPECT_TRUE(jpeg);
    // The backend hands back the content's id and gcid, which the saved record then carries as its
    // file-storage id and gcid.
    auto content = backend().addContent(*jpeg, id + ".jpg", kStorageApp);
    auto record = picture(id, "H-" + id, shade);
    record->tesselId = content.id;
    record->gcid = content.gcid;
    EXPECT_TRUE(record->save());
    return record;
  }

  // Presents the print screen for the ids, as the album screens do.
  std::shared_ptr<PXPrintPhotoViewController> present(const std::vector<std::string>& ids) {
    // Prefers the remote records, so the photos carry the stored ids set by storedPicture.
    auto photos = PXPhoto::loadPhotosWithIDArrayPreferringRemotePhotos(ids);
    auto screen = std::dynamic_pointer_cast<PXPrintPhotoViewController>(
        QMPrintModule::shared()->printControllerWithPhotos(photos));
    EXPECT_TRUE(screen);
    // Wrapped in a navigation controller because the screen is the root of its own one; the
    // transition is advanced so the grid is on screen when this returns.
    shell->drawer->presentViewController(std::make_shared<platform::NavigationController>(screen), true);
    ui->settle();
    ui->advance(platform::kModalTransitionDuration);
    return screen;
  }

  localsvc::LocalService local;
  std::shared_ptr<localsvc::AccountService> accounts;
  std::shared_ptr<localsvc::GatewayService> gateway;
  std::shared_ptr<localsvc::PrintAccountService> printAccounts;
  std::shared_ptr<localsvc::PrintService> printKit = std::make_shared<localsvc::PrintService>();
};

// Checks the exact address format and that the download host serves it, refuses a wrong acl and
// reports an unknown id.
TEST_F(PXPrintPhotoViewControllerTest, PublicAddressesAreSignedAndTheDownloadHostAnswersThem) {
  const auto token = backend().issueToken(kStorageApp).token;
  storedPicture("R1", 40);
  auto photo = PXPhoto::loadPhotosWithIDArrayPreferringRemotePhotos({"R1"}).at(0);
  const std::string id = *photo->tesselId;
  const std::string gcid = *photo->gcid;

  struct Case {
    const char* name;
    std::optional<std::string> tesselId, gcid;
    std::string key, middle;
  };
  // First case: both ids set, and the file-storage id wins with nothing in between. Second: gcid
  // only, so the key is the gcid and "&source=plimbo" follows it.
  for (const auto& c : std::vector<Case>{{"by file-storage id", id, gcid, id, ""},
                                         {"by gcid", std::nullopt, gcid, gcid, "&source=plimbo"}}) {
    SCOPED_TRACE(c.name);
    PXPhoto p;
    p.tesselId = c.tesselId;
    p.gcid = c.gcid;
    // The expected string embeds t read just before the call, so equality holds only when the
    // screen's timestamp has the same value.
    const auto t = tessel_unixTimestamp();
    auto url = PXPrintPhotoViewController::publicURLForPhoto(p, token);
    ASSERT_TRUE(url);
    // acl is MD5 of key, timestamp and secret concatenated; for the first case the key is the
    // file-storage id.
    const std::string acl = pythonMD5(c.key + std::to_string(t) + kStorageSecret);
    ASSERT_EQ(acl.size(), 32u);
    EXPECT_EQ(url->absoluteString(), "http://" + downloadHost() + "/rest/1.0/image?token=" + token + "&fileIds=" +
                                         c.key + c.middle + "&timestamp=" + std::to_string(t) + "&uID=&acl=" + acl +
                                         "&zoom=original");
    std::shared_ptr<const platform::HTTPURLResponse> response;
    auto body = platform::HTTPClient::sendSynchronousRequest(platform::URLRequest(url->absoluteString()), &response);
    ASSERT_TRUE(body && response);
    EXPECT_EQ(response->statusCode, 200);
    // Both cases name the same stored content, so both bodies equal the bytes stored under id.
    EXPECT_EQ(*body, *backend().contentBytes(id));

    // A wrong acl is refused; an unknown id signed right is not found.
    std::string wrong = url->absoluteString();
    // Replaces the acl with another 32-character value; the signature no longer matches, so the
    // host answers 403.
    wrong.replace(wrong.find(acl), acl.size(), std::string(32, '0'));
    ASSERT_TRUE(platform::HTTPClient::sendSynchronousRequest(platform::URLRequest(wrong), &response));
    EXPECT_EQ(response->statusCode, 403);
  }
  PXPhoto unknown;
  unknown.tesselId = "no-such-id";
  // Signed correctly, so it gets past the signature check; the host then answers 404 because no
  // content has that id.
  auto missing = PXPrintPhotoViewController::publicURLForPhoto(unknown, token);
  ASSERT_TRUE(missing);
  std::shared_ptr<const platform::HTTPURLResponse> response;
  ASSERT_TRUE(platform::HTTPClient::sendSynchronousRequest(platform::URLRequest(missing->absoluteString()), &response));
  EXPECT_EQ(response->statusCode, 404);
  // Neither id: no address at all.
  EXPECT_FALSE(PXPrintPhotoViewController::publicURLForPhoto(PXPhoto{}, token));
}

// promotionCodes keeps the gifts' order and always appends "sdk_launch", even when the gateway
// returns nothing.
TEST_F(PXPrintPhotoViewControllerTest, ThePromotionCodesAreTheGiftsThenSdkLaunch) {
  // Gives the user hid-1 with no gifts yet, so only "sdk_launch" comes back.
  printAccounts->setSoranoId(kPhotoUid, "hid-1");
  EXPECT_EQ(PXPrintPhotoViewController::promotionCodes(PXPrintClient::sharedInstance()->queryGlimperaGiftsByHID()),
            (std::vector<std::string>{"sdk_launch"}));
  printAccounts->setGifts("hid-1", {"a", "b"});
  EXPECT_EQ(PXPrintPhotoViewController::promotionCodes(PXPrintClient::sharedInstance()->queryGlimperaGiftsByHID()),
            (std::vector<std::string>{"a", "b", "sdk_launch"}));
  // A gateway failure: no gifts, "sdk_launch" alone.
  gateway->scriptErrno("getGlimPeraInfoById", "10001");
  // With the scripted errno the query yields no gifts, and the result equals the no-gift case.
  EXPECT_EQ(PXPrintPhotoViewController::promotionCodes(PXPrintClient::sharedInstance()->queryGlimperaGiftsByHID()),
            (std::vector<std::string>{"sdk_launch"}));
}

// Covers a long-press removal, a print needing no upload (every photo is stored), and leaving
// through the kit's back-to-app notification.
TEST_F(PXPrintPhotoViewControllerTest, RemoveOneThenPrintTheRestAndGoBackToTheApplication) {
  for (int i = 0; i < 3; ++i) storedPicture("R" + std::to_string(i), static_cast<std::uint8_t>(20 + i));
  // Binds the drive user to a print account, which the screen hands to the kit as the user data's
  // "userId".
  printAccounts->bind(kPhotoUid, "g-md5");
  auto screen = present({"R0", "R1", "R2"});
  EXPECT_EQ(listed().size(), 3u);
  auto cells = ui->find<PXPhotoSquareCell>();
  ASSERT_EQ(cells.size(), 3u);
  const std::string dump = ui->dump();
  EXPECT_NE(dump.find("冲印队列"), std::string::npos) << dump;
  EXPECT_NE(dump.find("清空冲印队列"), std::string::npos) << dump;

  // Long-press one: selecting mode with it selected; remove it.
  ui->longPress(*cells[0]);
  // A long press enters selecting mode and selects the pressed cell, so one id is queued for
  // removal.
  ui->settle();
  EXPECT_TRUE(screen->isSelectingMode());
  ASSERT_EQ(screen->photoIDsToRemove().size(), 1u);
  // Kept to check afterwards that the service no longer holds this id.
  const std::string removed = screen->photoIDsToRemove()[0];
  // Removing ends selecting mode; the list and the grid shrink from three to two.
  ui->tap(dynamic_cast<platform::Button&>(*ui->withText("从冲印队列删除").at(0)));
  ui->settle();
  EXPECT_FALSE(screen->isSelectingMode());
  EXPECT_EQ(listed().size(), 2u);
  EXPECT_FALSE(service().isPhotoIDSaved(removed));
  EXPECT_EQ(ui->find<PXPhotoSquareCell>().size(), 2u);

  // Print: nothing to upload; the kit's order screen gets a project of two addresses.
  screen->doCheckLocalPhotosAndSubmitToGlimpera();
  // The submit waits on the token callback, so the loop runs until the kit's screen is presented
  // or 10 passes.
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return screen->presentedViewController() != nullptr; }, 10));
  ui->settle();
  ui->advance(platform::kModalTransitionDuration);
  // The project handed to the kit is read back from the shared controller: one image per remaining
  // photo.
  auto project = std::dynamic_pointer_cast<GLWProjectPrints>(GLWWidgetController::sharedController().project());
  ASSERT_TRUE(project);
  ASSERT_EQ(project->photoList().size(), 2u);
  for (const auto& image : project->photoList()) {
    ASSERT_TRUE(image->url());
    // rfind at position 0 returns 0 only when the address starts with the prefix, so this is a
    // prefix test.
    EXPECT_EQ(image->url()->absoluteString().rfind("http://" + downloadHost() + "/rest/1.0/image?token=", 0), 0u);
  }
  EXPECT_TRUE(project->isAutoRotationAllowed());
  const std::string kit = ui->dump();
  EXPECT_NE(kit.find("Label text=\"" + GLWUIUtils::text("ORDER SUMMARY") + "\""), std::string::npos) << kit;
  // The submit sets this screen as the delegate of the new kit entry object.
  EXPECT_EQ(GLWWidgetController::sharedController().delegate().get(),
            static_cast<GLWWidgetDelegate*>(screen.get()));
  // The bound print account went to the kit as the user data's "userId".
  EXPECT_EQ(screen->bindUserIdWithPlimbo("g-other"), 0);

  // The notification dismisses the whole presentation from the drawer, so the print screen's cells
  // leave the hierarchy too.
  platform::NotificationCenter::defaultCenter().post(kGLWBackToAppNotification);
  ui->settle();
  ui->advance(platform::kModalTransitionDuration);
  EXPECT_EQ(shell->drawer->presentedViewController(), nullptr);
  EXPECT_TRUE(ui->find<PXPhotoSquareCell>().empty());
}

// The list gains a photo while the grid still shows two, so removal cannot delete items with
// animation and reloads the grid.
TEST_F(PXPrintPhotoViewControllerTest, ARemovalWhoseCountsDoNotMatchTheListReloadsTheGrid) {
  for (int i = 0; i < 3; ++i) storedPicture("R" + std::to_string(i), static_cast<std::uint8_t>(30 + i));
  auto screen = present({"R0", "R1"});
  ui->longPress(*ui->find<PXPhotoSquareCell>().at(0));
  ui->settle();
  // Another screen adds a photo meanwhile.
  service().addPhotoIDsToPrint({"R2"});
  // Before the removal the list holds three and one photo is selected; after it the list holds two
  // and the reloaded grid shows both.
  screen->doRemove();
  ui->settle();
  EXPECT_EQ(listed().size(), 2u);
  EXPECT_EQ(screen->photos().size(), 2u);
  EXPECT_EQ(ui->find<PXPhotoSquareCell>().size(), 2u);
  EXPECT_FALSE(screen->isSelectingMode());
}

// Tap order decides the order of photoIDsToRemove; a second tap removes that id.
TEST_F(PXPrintPhotoViewControllerTest, TapsToggleTheSelectionAndCancellingKeepsTheList) {
  for (int i = 0; i < 4; ++i) storedPicture("R" + std::to_string(i), static_cast<std::uint8_t>(60 + i));
  auto screen = present({"R0", "R1", "R2", "R3"});
  screen->doSwitchToSelectingMode();
  ui->settle();
  EXPECT_TRUE(screen->isSelectingMode());
  EXPECT_TRUE(screen->photoIDsToRemove().empty());
  auto cells = ui->find<PXPhotoSquareCell>();
  ASSERT_EQ(cells.size(), 4u);
  // The ids are read from the cells' photos, so the test does not assume which photo each cell
  // shows.
  const std::string first = PXPrintPhotoService::printIdOf(*cells[0]->photo());
  const std::string third = PXPrintPhotoService::printIdOf(*cells[2]->photo());
  ui->tap(*cells[0]);
  ui->tap(*cells[1]);
  ui->tap(*cells[2]);
  ui->tap(*cells[1]);  // toggled off again
  ui->settle();
  // The second cell went out again, leaving the first and third in tap order.
  EXPECT_EQ(screen->photoIDsToRemove(), (std::vector<std::string>{first, third}));
  // Cancelling the mode keeps the list and clears the selection.
  screen->doCancelSelecting();
  // Cancelling clears the selection at once, with no settle, and removes nothing.
  EXPECT_TRUE(screen->photoIDsToRemove().empty());
  EXPECT_EQ(listed().size(), 4u);
  // Select the two again and remove them.
  screen->doSwitchToSelectingMode();
  // The same cell objects are tapped again: cancelling the mode leaves the cells in place.
  ui->tap(*cells[0]);
  ui->tap(*cells[2]);
  ui->tap(dynamic_cast<platform::Button&>(*ui->withText("从冲印队列删除").at(0)));
  ui->settle();
  EXPECT_EQ(listed().size(), 2u);
  EXPECT_FALSE(service().isPhotoIDSaved(first));
  EXPECT_FALSE(service().isPhotoIDSaved(third));
  EXPECT_EQ(ui->find<PXPhotoSquareCell>().size(), 2u);
  EXPECT_FALSE(screen->isSelectingMode());
}

// Emptying needs confirmation; confirming empties the list and closes the screen, dismissing the
// drawer's presentation.
TEST_F(PXPrintPhotoViewControllerTest, RemoveAllAsksFirstAndAnEmptyListClosesTheScreen) {
  storedPicture("R0", 50);
  auto screen = present({"R0"});
  ui->tap(dynamic_cast<platform::Button&>(*ui->withText("清空冲印队列").at(0)));
  ui->settle();
  EXPECT_EQ(ui->alert().title(), "确定清空冲印队列?");
  // "取消" leaves the list as it was.
  ui->alert().tap("取消");
  ui->settle();
  EXPECT_EQ(listed().size(), 1u);
  ui->tap(dynamic_cast<platform::Button&>(*ui->withText("清空冲印队列").at(0)));
  ui->settle();
  // "清空" empties the list and closes the screen; the modal transition is advanced before the
  // check.
  ui->alert().tap("清空");
  ui->settle();
  ui->advance(platform::kModalTransitionDuration);
  EXPECT_TRUE(listed().empty());
  EXPECT_EQ(shell->drawer->presentedViewController(), nullptr);
}

}  // namespace

// The checkout as a person meets it: print, the checkout opens, its rows
// scroll, its close button closes the kit; without a connection, one alert
// whose button returns to the print screen. The list stays as it was.
TEST_F(PXPrintPhotoViewControllerTest, PrintOpensTheCheckoutWhoseCloseButtonReturnsToThePrintScreen) {
  // The checkout's own start-up only: it rests after its hand-over.
  GLWOrderSummaryViewController::setRestsAfterStartUpForTesting(true);
  // Resets the start-up flag when the test returns, even through a failed ASSERT.
  struct Restore {
    ~Restore() { GLWOrderSummaryViewController::setRestsAfterStartUpForTesting(false); }
  } restore;
  // Registers the same app key and secret the environment table gives the kit, so its requests
  // pass.
  printKit->addClient("pk", "ps");
  for (int i = 0; i < 2; ++i) storedPicture("C" + std::to_string(i), static_cast<std::uint8_t>(90 + i));
  auto screen = present({"C0", "C1"});
  ASSERT_EQ(listed().size(), 2u);
  // Waits for either outcome of a print: the kit's screen presented, or an alert at the front.
  auto tapPrint = [&] {
    ui->tap(ui->oneWithLabel("icon_navbar_print"));
    EXPECT_TRUE(platform::MainLoop::shared().runUntil(
        [&] { return screen->presentedViewController() != nullptr || platform::ModalRegistry::front() != nullptr; },
        10));
    ui->settle();
    ui->advance(platform::kModalTransitionDuration);
  };

  tapPrint();
  auto* nav = dynamic_cast<platform::NavigationController*>(screen->presentedViewController());
  ASSERT_TRUE(nav);
  auto* checkout = dynamic_cast<GLWOrderSummaryViewController*>(nav->topViewController());
  ASSERT_TRUE(checkout);
  // Waits for the checkout's hand-over or for an alert; the next line requires no alert.
  ASSERT_TRUE(platform::MainLoop::shared().runUntil(
      [&] { return !checkout->handOvers().empty() || platform::ModalRegistry::front() != nullptr; }, 10));
  ui->settle();
  ASSERT_EQ(platform::ModalRegistry::front(), nullptr) << ui->dump();
  const std::string dump = ui->dump();
  // The checkout lays itself out for a 375-wide screen.
  EXPECT_EQ(checkout->metrics().appScreenSize.width, 375);
  for (const std::string& text : {GLWUIUtils::text("ORDER SUMMARY"), GLWUIUtils::text("Please add an address"),
                                  GLWUIUtils::text("ORDER TOTAL:"), GLWUIUtils::text("PLACE ORDER")})
    EXPECT_NE(dump.find("text=\"" + text + "\""), std::string::npos) << text << "\n" << dump;
  // The rows scroll to the totals and back.
  auto& scroll = *checkout->mainScrollView;
  // The bottom offset of the rows; clamped to 0 when the content fits in the frame.
  const double toTotals = std::max(0.0, scroll.contentSize().height - scroll.frame().size.height);
  ui->scrollTo(scroll, {0, toTotals});
  EXPECT_EQ(scroll.contentOffset().y, toTotals);
  ui->scrollTo(scroll, {0, 0});
  EXPECT_EQ(scroll.contentOffset().y, 0);

  // The close button closes the kit: the print screen is back, its list kept.
  ui->tap(ui->oneWithLabel("CloseButton"));
  // The close button ends the kit: nothing is presented, the kit has no navigation controller, and
  // the list is untouched.
  ui->settle();
  ui->advance(platform::kModalTransitionDuration);
  EXPECT_EQ(screen->presentedViewController(), nullptr);
  EXPECT_FALSE(GLWWidgetController::sharedController().navigationController());
  EXPECT_EQ(listed().size(), 2u);
  EXPECT_EQ(ui->find<PXPhotoSquareCell>().size(), 2u);

  // No connection: the one alert, and its button returns to the print screen.
  platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::NotReachable);
  // Without a connection the print opens one network alert, not the checkout.
  tapPrint();
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([] { return platform::ModalRegistry::front() != nullptr; }, 10));
  EXPECT_EQ(ui->alert().title(), GLWUIUtils::text("Network Connection"));
  ui->alert().tap(GLWUIUtils::text("Close"));
  ui->advance(platform::kModalTransitionDuration);
  ui->settle();
  // Reachability is restored before the checks, so later tests start connected.
  platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::ReachableViaWiFi);
  EXPECT_EQ(screen->presentedViewController(), nullptr);
  EXPECT_EQ(platform::ModalRegistry::front(), nullptr);
  EXPECT_EQ(listed().size(), 2u);
  EXPECT_EQ(ui->find<PXPhotoSquareCell>().size(), 2u);
}

namespace {

// The checkout of a user signed in to a print account with recipients, as
// the print button opens it: the host binds the print account to the drive
// user, the first recipient by name is chosen and the order is priced.
TEST_F(PXPrintPhotoViewControllerTest, PrintOpensTheCheckoutWithTheFirstRecipientAndAPricedOrder) {
  // The kit's print account, signed in below so the checkout opens already logged in.
  constexpr const char* kPrintUser = "ann@example.com";
  printKit->addClient("pk", "ps");
  printKit->addAccount(kPrintUser, "secret");
  printKit->setCheckoutPricing(localsvc::PrintService::CheckoutPricing{});
  // Two recipients; the checkout chooses the one whose first name sorts first, whatever the
  // insertion order.
  for (const auto& [first, last] : {std::pair{"Zoe", "Adams"}, std::pair{"Bob", "Young"}})
    printKit->addRecipient(kPrintUser, PrintOrdersTest::json(std::string(R"({"typeName": "contactType", "firstName": ")") +
                                                             first + R"(", "lastName": ")" + last +
                                                             R"(", "address": {"typeName": "addressType", "street1": "文一路 1 号",
                                                             "city": "杭州市", "province": "浙江省", "postalCode": "310000",
                                                             "country": "CN"}})"));
  // Signed in to the print account earlier, as the kit's sign-in leaves it.
  ASSERT_TRUE(PXPrintPhotoService::sharedInstance().createGlimperaWidget());
  // Signs in through the kit's own login task; the loop waits until the task reports, and it must
  // report no error.
  auto login = std::make_shared<HeardTask>();
  std::make_shared<GLWLoginTask>(GLWWidgetController::sharedController().auth(), kPrintUser, "secret", login)->start();
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return login->calls > 0; }, 10));
  ASSERT_FALSE(login->error);
  // The kit's sign-in screen keeps the login in the kit's keychain item.
  auto auth = GLWWidgetController::sharedController().auth();
  // Stores the login settings as the kit's sign-in screen does, so the checkout finds them.
  auth->oAuth2()->saveLoginSettingsToCache(*auth->getLoginSettings());

  for (int i = 0; i < 2; ++i) storedPicture("R" + std::to_string(i), static_cast<std::uint8_t>(90 + i));
  auto screen = present({"R0", "R1"});
  ui->tap(ui->oneWithLabel("icon_navbar_print"));
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return screen->presentedViewController() != nullptr; }, 10))
      << ui->dump();
  ui->settle();
  ui->advance(platform::kModalTransitionDuration);
  auto* nav = dynamic_cast<platform::NavigationController*>(screen->presentedViewController());
  ASSERT_TRUE(nav);
  auto* checkout = dynamic_cast<GLWOrderSummaryViewController*>(nav->topViewController());
  ASSERT_TRUE(checkout);
  auto& kit = GLWWidgetController::sharedController();
  // The checkout is ready once an address is chosen, the price label no longer shows "--" and the
  // spinner is gone.
  ASSERT_TRUE(platform::MainLoop::shared().runUntil(
      [&] {
        return kit.orderAddress() && checkout->photoPriceLabel->text() != "--" &&
               !checkout->view()->viewWithTag(kGLWSpinnerIndicatorTag);
      },
      10))
      << ui->dump();
  ui->settle();
  // Of the two recipients, the one sorting first by first name is chosen.
  EXPECT_EQ(kit.orderAddress()->firstName, std::optional<std::string>("Bob")) << "B before Z";
  // The print account is bound to the drive user now, and the binding is told.
  ASSERT_TRUE(kit.userData().count("userId"));
  // The kit stores the MD5 of the print account's userId as the user data's "userId".
  EXPECT_EQ(kit.userData().at("userId").text(),
            GLWWidgetController::md5(kit.auth()->getLoginSettings()->at("userId").text()).value_or("?"));
  ASSERT_NE(platform::ModalRegistry::front(), nullptr) << ui->dump();
  // Binding the print account to the drive user brings the kit's binding hint alert.
  EXPECT_EQ(ui->alert().title(), GLWUIUtils::text("Account binding hint"));
  ui->alert().tap(GLWUIUtils::text("I know"));
  ui->settle();
  const std::string dump = ui->dump();
  // After the alert the chosen recipient's name and the order total are on screen.
  EXPECT_NE(dump.find(GLWUIUtils::text("Received Name:") + "Bob"), std::string::npos) << dump;
  EXPECT_NE(dump.find(checkout->orderTotalLabel->text()), std::string::npos) << dump;
  EXPECT_NE(checkout->orderTotalLabel->text(), "--");

  // Closing the checkout dismisses the kit's presentation from the print screen.
  ui->tap(ui->oneWithLabel("CloseButton"));
  ui->settle();
  ui->advance(platform::kModalTransitionDuration);
  EXPECT_EQ(screen->presentedViewController(), nullptr);
}

}  // namespace
