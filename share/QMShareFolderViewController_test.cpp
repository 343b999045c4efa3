/*
 * Drives the folder invitation screen end to end. Each test opens the screen through the installed
 * sharing module, adds tokens by typing or by picking persons from a seeded address book, and taps
 * send. It then checks what reached the gateway's createShareGroup call and what the screen shows.
 * SetUp seeds the book and the drive folder "/Team", and TearDown uninstalls the sharing module,
 * so every test starts with a fresh module and an empty invitation. Requests are counted by action
 * name, so a case that must send nothing compares against the count taken before it.
 */
#include "share/QMShareFolderViewController.h"

#include <gtest/gtest.h>

#include "album/screens/PXMomentsViewController.h"
#include "app/Startup/QMSharingModule.h"
#include "app/View/QMAppInterface.h"
#include "browser/test_support.h"
#include "platform/addressbook/address_book.h"
#include "platform/core/log.h"
#include "platform/text/locale.h"
#include "platform/ui/durations.h"
#include "share/QMShareInterface.h"
#include "testing/gateway_call.h"

namespace {

using browsertest::kUid;

// The invitation's gateway action. requests() counts calls by this name, and lastPara reads the
// parameters of the last one.
constexpr const char* kAction = "createShareGroup";

// Book order: a mobile and a home number; home then work; no number; two persons of one name.
constexpr const char* kBook = R"({"persons": [
  {"id": 1, "firstName": "伟", "lastName": "张",
   "phone": [{"label": "_$!<Home>!$_", "value": "010-6552 1234"}, {"label": "_$!<Mobile>!$_", "value": "139 1111 2222"}]},
  {"id": 2, "firstName": "Ann", "lastName": "Lee",
   "phone": [{"label": "_$!<Home>!$_", "value": "010 1234 5678"}, {"label": "_$!<Work>!$_", "value": "150-3333-4444"}]},
  {"id": 3, "firstName": "John", "lastName": "Smith"},
  {"id": 4, "firstName": "明", "lastName": "王", "phone": [{"label": "_$!<Mobile>!$_", "value": "13855556666"}]},
  {"id": 5, "firstName": "明", "lastName": "王", "phone": [{"label": "_$!<Mobile>!$_", "value": "18877778888"}]}
]})";

// Each test gets Chinese as the preferred language, a reset, seeded and authorized address book,
// the app, album and share interfaces, the folder /Team on the drive, and the navigation shown.
class QMShareFolderTest : public browsertest::ActionsFixture {
 protected:
  void SetUp() override {
    ActionsFixture::SetUp();
    // Every expected text is in Chinese, so the language is fixed before any screen is made.
    // TearDown clears it again.
    platform::Locale::setPreferredLanguages({"zh-Hans-CN"});
    platform::ABAddressBookTesting::reset();
    // An ASSERT in SetUp ends the test before any screen opens if the book fails to seed.
    ASSERT_TRUE(platform::ABAddressBookTesting::seed(kBook));
    platform::ABAddressBookTesting::setAuthorizationStatus(platform::kABAuthorizationStatusAuthorized);
    QMRegisterAppInterface();
    QMRegisterAlbumScreensInterface();
    // This call installs the sharing module that open() needs. It also registers the invitation's
    // storyboard.
    QMRegisterShareInterface();
    ASSERT_TRUE(drive_->addFolder(kUid, "/Team"));
    showNavigation();
  }
  void TearDown() override {
    // Uninstalls the module installed in SetUp, so no test inherits it.
    QMSharingModule::install(nullptr);
    platform::ABAddressBookTesting::reset();
    platform::Locale::setPreferredLanguages({});
    ActionsFixture::TearDown();
  }

  // The invitation for "/Team", presented through the sharing module as the browser opens it.
  QMShareFolderViewController& open() {
    // The record for /Team, with fileType set to 1 before it goes to shareFolder.
    auto folder = entry("/Team", "", "", 0);
    folder->fileType = 1;
    auto module = QMSharingModule::shared();
    EXPECT_TRUE(module);
    // Shares from the top screen with "/" as the path. The first test checks that these arrive as
    // file() and path().
    module->shareFolder(*navigation_->topViewController(), folder, "/");
    // The presentation is animated, so the virtual clock runs through the modal transition before
    // the presented controller is looked up.
    ui_->advance(platform::kModalTransitionDuration);
    auto* nav = dynamic_cast<platform::NavigationController*>(navigation_->presentedViewController());
    EXPECT_TRUE(nav);
    auto* screen = dynamic_cast<QMShareFolderViewController*>(nav->topViewController());
    EXPECT_TRUE(screen);
    return *screen;
  }
  bool shown() const { return navigation_->presentedViewController() != nullptr; }
  // Return turns the typed text into a token.
  void typeToken(const std::string& text) {
    ui_->type(text);
    ui_->pressReturn();
  }
  void send() {
    ui_->tap(ui_->oneWithText("发送"));
  }
  // Sends and waits for the service's answer to show.
  void sendAndWaitFor(const std::string& text) {
    send();
    waitForText(text);
  }
  std::size_t requests() const {
    // Only createShareGroup calls count. Other gateway traffic during a test is ignored.
    std::size_t n = 0;
    for (const auto& c : gateway_->calls())
      if (c.action == kAction) ++n;
    return n;
  }
  // The userlist of the last createShareGroup request, that is, the recipients as the drive
  // received them.
  platform::Value sentList() const { return lastPara(kAction)["userlist"]; }
  // Clears the status tip on both sides and taps cancel only while something is still presented,
  // so it also works after a successful send has already closed the screen.
  void close() {
    flushHud();
    if (shown()) {
      ui_->tap(ui_->oneWithText("取消"));
      ui_->advance(platform::kModalTransitionDuration);
    }
    flushHud();
  }
  // Adds the person through the address book.
  void pick(QMShareFolderViewController& screen, platform::ABRecordID id) {
    // The screen's own add button opens the picker. The clock then runs a modal transition both
    // before and after the person is picked.
    ui_->tap(*screen.addButton());
    ui_->advance(platform::kModalTransitionDuration);
    ui_->pickPerson(id);
    ui_->advance(platform::kModalTransitionDuration);
  }
};

TEST_F(QMShareFolderTest, TheScreenShowsItsTitleLabelAndTheKeyboardForTheTextField) {
  auto& screen = open();
  EXPECT_EQ(screen.file()->path(), "/Team");
  EXPECT_EQ(screen.path(), "/");
  EXPECT_EQ(screen.pageName(), "shareFolder");
  // The keyboard appears in the dump because the token field's text field is first responder once
  // the screen shows.
  EXPECT_TRUE(screen.tokenField()->textField().isFirstResponder());
  EXPECT_FALSE(screen.tokenField()->addButton()) << "the screen's own button opens the book";
  const std::string dump = ui_->dump();
  for (const char* text : {"共享文件夹邀请", "收件人：", "取消", "发送", "keyboard:"})
    EXPECT_NE(dump.find(text), std::string::npos) << text << "\n" << dump;
}

TEST_F(QMShareFolderTest, RecipientsResolveToAddressesAndDigitsOrStopTheSendWithTheirMessage) {
  // In each case, typed stays in the text field without Return, and sent is nullopt when the send
  // must stop. Example: "+8613800138000" has 14 characters, so its first 11, "+8613800138", are
  // followed by "...". "12345678901" is exactly 11 characters and still gets "...". An empty
  // screen shows only the suffix.
  struct Case {
    const char* name;
    std::vector<std::string> tokens;
    std::string typed;  // left in the text field
    std::optional<platform::List> sent;
    std::string message;
  } cases[] = {
      {"an address typed with spaces around it", {}, " a@b.cn ", platform::List{"a@b.cn"}, "发送成功"},
      {"a mobile number in groups", {"138 0013 8000"}, "", platform::List{"13800138000"}, "发送成功"},
      {"an address token as it is, numbers as digits", {"x.y@example.com", "150-0000-1111"}, "",
       platform::List{"x.y@example.com", "15000001111"}, "发送成功"},
      {"a number with the country code", {"a@b.cn", "+8613800138000"}, "", std::nullopt,
       "+8613800138...不是合法手机号或者邮箱"},
      {"eleven characters that fail show whole", {"12345678901"}, "", std::nullopt,
       "12345678901...不是合法手机号或者邮箱"},
      {"nothing at all", {}, "", std::nullopt, "不是合法手机号或者邮箱"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case opens a new screen, so the request count is taken first and compared against it.
    const std::size_t before = requests();
    auto& screen = open();
    for (const auto& token : c.tokens) typeToken(token);
    // Typed text is not turned into a token. With no tokens, the send uses it trimmed, as the
    // first case shows.
    if (!c.typed.empty()) ui_->type(c.typed);
    // users() holds only the tokens, never the typed text.
    EXPECT_EQ(screen.users(), c.tokens);
    sendAndWaitFor(c.message);
    if (c.sent) {
      ASSERT_EQ(requests(), before + 1);
      EXPECT_EQ(sentList(), platform::Value(*c.sent));
      // spath is the folder path encoded with CommonUtil's base64.
      EXPECT_EQ(lastPara(kAction)["spath"].stringValue(), CommonUtil::encBase64Str("/Team"));
      // The screen closes with an animation, so the clock runs past the transition before shown()
      // is checked.
      ui_->advance(platform::kModalTransitionDuration);
      EXPECT_FALSE(shown()) << "a sent invitation closes the screen";
    } else {
      EXPECT_EQ(requests(), before) << "nothing is sent";
      EXPECT_TRUE(shown());
      EXPECT_EQ(screen.users(), c.tokens) << "the tokens stay";
    }
    close();
  }
}

// Checks the drive side of a sent invitation: the log line, the empty snote, a share id on /Team
// other than "0", and bob's pending list.
TEST_F(QMShareFolderTest, TheDriveRecordsTheInvitationAndTheInviteeFindsItPending) {
  // bob's address is registered before the send, so his session can later see the invitation.
  drive_->setUserAddresses("U-bob", {"bob@example.com"});
  platform::LogCapture log;
  auto& screen = open();
  typeToken("bob@example.com");
  // The grouped number is sent as its digits, as the log line shows.
  typeToken("139 0000 1111");
  EXPECT_EQ(screen.users(), (std::vector<std::string>{"bob@example.com", "139 0000 1111"}));
  sendAndWaitFor(kQMShareFolderSentText);
  EXPECT_TRUE(log.contains("createShareGroup /Team for bob@example.com, 13900001111"));
  EXPECT_EQ(lastPara(kAction)["snote"], platform::Value(""));
  ui_->advance(platform::kModalTransitionDuration);
  EXPECT_FALSE(shown());
  EXPECT_NE(drive_->entry(kUid, "/Team")->shareId, "0");

  // bob gets a session of his own, so the query runs as him.
  const std::string bobSession = gateway_->openSession("U-bob");
  auto [errNo, data] = localsvc::callGateway(service_.port(), "getUnCheckInfoList",
                                             platform::Value{{"uid", "U-bob"}, {"sid", bobSession}, {"type", "0"}},
                                             "127.0.0.1");
  ASSERT_EQ(errNo, "0");
  // Exactly one pending share, whose serverpath is the invited folder.
  ASSERT_EQ(data["sharedlist"].list().size(), 1u);
  EXPECT_EQ(data["sharedlist"].at(0)["serverpath"].stringValue(), CommonUtil::encBase64Str("/Team"));
}

TEST_F(QMShareFolderTest, RefusalsAndATransportFailureShowTheirTextsAndTheTokensStay) {
  struct Case {
    const char* errNo;
    const char* text;
  } cases[] = {
      {"14201", "共享文件夹冲突, 操作失败"},
      {"10723", "发送失败，文件夹已不存在"},
      {"10245", "发送失败，您尚未激活邮箱"},
      {"10001", "发送失败"},
      {nullptr, "发送失败"},  // the connection closes
  };
  // One screen serves all cases. After each failure the same token stays, and the next send reuses
  // it.
  auto& screen = open();
  typeToken("a@b.cn");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.errNo ? c.errNo : "transport");
    if (c.errNo) {
      // The gateway answers createShareGroup with this error number. 10001 has no text of its own,
      // so it shows the plain failure text.
      gateway_->scriptErrno(kAction, c.errNo);
    } else {
      // Closes the connection of the next POST to /apple1 once, so the request fails in transport
      // rather than with an error number.
      localsvc::ScriptedAnswer drop;
      drop.fault = localsvc::Fault::CloseConnection;
      drop.times = 1;
      service_.script("POST", "/apple1", drop);
    }
    sendAndWaitFor(c.text);
    EXPECT_TRUE(shown());
    EXPECT_EQ(screen.users(), std::vector<std::string>{"a@b.cn"});
    // Clears the tip, so the next waitForText sees the next case's text and not this one.
    flushHud();
  }
  // Sent again, the same tokens go through.
  sendAndWaitFor(kQMShareFolderSentText);
  EXPECT_EQ(sentList(), platform::Value(platform::List{"a@b.cn"}));
}

TEST_F(QMShareFolderTest, APickedPersonIsNamedByTheTokenAndSendsItsMobileOrElseItsLastNumber) {
  struct Case {
    platform::ABRecordID person;
    std::vector<QMShareRecipient> contacts;
  } cases[] = {
      {1, {{"张伟", "139 1111 2222"}}},    // mobile after home: the mobile
      {2, {{"Ann Lee", "150-3333-4444"}}},  // home and work: the last
      {3, {}},                              // no number: nothing
  };
  // Person 1 has home before mobile, and the mobile is taken even though it is not last. Person 2
  // has no mobile, so the work number, which is last, is taken. Person 3 has no number and adds no
  // record.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.person);
    auto& screen = open();
    pick(screen, c.person);
    EXPECT_EQ(screen.contacts(), c.contacts);
    // The token count must match the records, so a person without a number adds no token at all.
    ASSERT_EQ(screen.tokenField()->numberOfTokenViews(), c.contacts.size());
    if (!c.contacts.empty()) {
      EXPECT_TRUE(ui_->dump().find("CTTokenView text=\"" + c.contacts[0].text + "\"") != std::string::npos)
          << ui_->dump();
    }
    close();
  }
  // Sent, a picked person's number goes as digits.
  auto& screen = open();
  // Ann Lee's "150-3333-4444" is sent as "15033334444" because the dashes drop out when the value
  // is resolved.
  pick(screen, 2);
  sendAndWaitFor(kQMShareFolderSentText);
  EXPECT_EQ(sentList(), platform::Value(platform::List{"15033334444"}));
}

TEST_F(QMShareFolderTest, ADraggedTokenTakesItsRecipientAlongSoADeleteRemovesExactlyIt) {
  auto& screen = open();
  typeToken("a@a.cn");
  typeToken("b@b.cn");
  typeToken("c@c.cn");
  auto& field = *screen.tokenField();
  // Lets the token layout settle, so the frames read below are final.
  ui_->advance(0.2);
  // Drag the first token onto the text field: it becomes the last.
  const auto& first = *field.tokenViews()[0];
  const platform::Point start{first.frame().midX(), first.frame().midY()};
  const platform::Rect text = field.textField().frame();
  const platform::Point target{text.midX(), text.midY()};
  // The first sample holds still at the start for 0.6 seconds. Ten samples then follow, 1/60
  // second apart, each covering one more tenth of the offset to the text field's centre.
  std::vector<platform::PanSample> samples{{{0, 0}, 0.6}};
  for (int step = 1; step <= 10; ++step)
    samples.push_back({{(target.x - start.x) * step / 10, (target.y - start.y) * step / 10}, 1.0 / 60});
  ui_->pan(field, samples, start);
  ui_->advance(0.2);
  ASSERT_EQ(screen.users(), (std::vector<std::string>{"b@b.cn", "c@c.cn", "a@a.cn"}));
  // Delete the token that now stands first ("b@b.cn").
  ui_->tap(*field.tokenViews()[0]);
  ui_->backspace();
  EXPECT_EQ(screen.users(), (std::vector<std::string>{"c@c.cn", "a@a.cn"}));
  sendAndWaitFor(kQMShareFolderSentText);
  // c then a are sent, so the dragged token's record moved with it and the delete removed b's
  // record.
  EXPECT_EQ(sentList(), platform::Value(platform::List{"c@c.cn", "a@a.cn"}));
}

TEST_F(QMShareFolderTest, TwoTokensOfOneNameKeepTheirOwnNumbers) {
  auto& screen = open();
  // Persons 4 and 5 have the same composite name, so their tokens have identical texts but
  // different numbers.
  pick(screen, 4);
  pick(screen, 5);
  ASSERT_EQ(screen.users(), (std::vector<std::string>{"王明", "王明"}));
  // Remove the first: the second still sends its own number.
  ui_->tap(*screen.tokenField()->tokenViews()[0]);
  ui_->backspace();
  // Removing the first token drops its own record, not the first record with a matching text.
  EXPECT_EQ(screen.contacts(), (std::vector<QMShareRecipient>{{"王明", "18877778888"}}));
  sendAndWaitFor(kQMShareFolderSentText);
  EXPECT_EQ(sentList(), platform::Value(platform::List{"18877778888"}));
}

TEST_F(QMShareFolderTest, TheDriveRefusesInviteesThatAreNoAddressAndNoMobileNumber) {
  // Calls the gateway directly with the user's own session, bypassing the screen.
  const std::string sid = gateway_->openSession(kUid);
  const std::string spath = CommonUtil::encBase64Str("/Team");
  struct Case {
    platform::Value para;
    const char* errNo;
  } cases[] = {
      {platform::Value{{"spath", spath}, {"userlist", platform::List{"a@b.cn", "13800138000"}}, {"snote", ""}}, "0"},
      {platform::Value{{"spath", spath}, {"userlist", platform::List{"U-friend"}}, {"snote", ""}}, "10001"},
      {platform::Value{{"spath", spath}, {"userlist", platform::List{"+8613800138000"}}, {"snote", ""}}, "10001"},
      {platform::Value{{"spath", spath}, {"userlist", platform::List{"a@b.cn"}}, {"snote", "hi"}}, "10001"},
      {platform::Value{{"spath", CommonUtil::encBase64Str("/")}, {"userlist", platform::List{"a@b.cn"}}, {"snote", ""}},
       "10723"},
  };
  for (auto& c : cases) {
    // uid and sid are added to each case's parameters just before its call.
    c.para["uid"] = kUid;
    c.para["sid"] = sid;
    EXPECT_EQ(localsvc::callGateway(service_.port(), kAction, c.para, "127.0.0.1").first, c.errNo)
        << c.para["userlist"].at(0).stringValue();
  }
}

}  // namespace

namespace {

// The sharing screens registered as at start-up (the share folder's resources, the nib, the storyboard).
class ContactListTest : public QMShareFolderTest {};

// Records each cell whose select button reported a click, in order.
struct Ticks : QMContactCellDelegate {
  std::vector<const QMContactCell*> clicked;
  void selectBtnClicked(QMContactCell& cell) override { clicked.push_back(&cell); }
};

TEST_F(ContactListTest, AContactCellTicksAndTellsItsDelegateAndAListsNumbersBecomeTokens) {
  auto ticks = std::make_shared<Ticks>();
  // The cell keeps its delegate weakly, so ticks is held here to keep the delegate alive.
  auto cell = QMContactCell::getInstanceDelegate(ticks);
  ASSERT_TRUE(cell);
  cell->setBeSelect(true);
  EXPECT_EQ(cell->selectBtn().imageForState(platform::kControlStateNormal)->name(), "checkbox_checked");
  cell->setBeSelect(false);
  EXPECT_EQ(cell->selectBtn().imageForState(platform::kControlStateNormal)->name(), "checkbox_uncheck");
  // One click reports once, with this cell.
  cell->selectBtnClick();
  EXPECT_EQ(ticks->clicked, std::vector<const QMContactCell*>{cell.get()});

  auto& nav = *navigation_;
  // made is the navigation controller, and its top screen is the invitation. No file or path is
  // set on it.
  auto made = QMBaseViewController::initNavFromStoryboard<QMShareFolderViewController>();
  auto* screen = dynamic_cast<QMShareFolderViewController*>(
      dynamic_cast<platform::NavigationController&>(*made).topViewController());
  ASSERT_TRUE(screen);
  nav.topViewController()->presentViewController(made, true);
  ui_->advance(platform::kModalTransitionDuration);
  // chooseFinish uses each person's tel as both text and value, so an address given as tel also
  // becomes a token.
  screen->chooseFinish({QMPerson{"Ann", "138 0013 8000"}, QMPerson{"Bob", "bob@example.com"}});
  EXPECT_EQ(screen->users(), (std::vector<std::string>{"138 0013 8000", "bob@example.com"}));
  EXPECT_EQ(screen->tokenField()->numberOfTokenViews(), 2u);
}

}  // namespace
