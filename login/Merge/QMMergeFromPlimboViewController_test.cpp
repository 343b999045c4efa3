// The merge candidate and bind screens through the UI driver, with their
// forms merging over real HTTP against the local account service and
// gateway.
#include "login/Merge/QMMergeFromPlimboViewController.h"

#include <gtest/gtest.h>

#include "app/View/QMWidgets.h"
#include "login/Merge/QMMergeLoginViewController.h"
#include "login/Register/QMVerdixRegisterViewController.h"
#include "login/test_support.h"
#include "platform/ui/screen.h"

namespace login_test {
namespace {

using platform::MainLoop;
using platform::Rect;
using Members = std::vector<std::shared_ptr<QMAccountMemberInfo>>;

// Turns each member into "soranoId:phone". A member with no phone gives just its id, such as "C",
// and a member with no id gives "?".
std::vector<std::string> idsOf(const Members& members) {
  std::vector<std::string> out;
  for (const auto& m : members) out.push_back(m->soranoId.value_or("?") + (m->phone ? ":" + *m->phone : ""));
  return out;
}

// Every case filters with own id "ME", and the case's name is printed when it fails.
TEST(QMFilterMergeMembersTest, KeepsTheOwnEntryAndTheMembersSharingItsPhone) {
  const auto own = member("ME", std::string("me@x.com"), std::string("138"));
  struct Case {
    const char* name;
    Members in;
    std::vector<std::string> out;
  } cases[] = {
      {"two members stay as they are", {member("A", {}, std::string("1")), own}, {"A:1", "ME:138"}},
      {"four: the own entry and the two sharing its phone",
       {member("A", {}, std::string("138")), own, member("B", {}, std::string("139")), member("C", {}, std::string("138"))},
       {"ME:138", "A:138", "C:138"}},
      {"three without a match: the own entry and the first other",
       {member("A", {}, std::string("1")), member("B", {}, std::nullopt), own},
       {"ME:138", "A:1"}},
      {"a blank phone never matches",
       {member("A", {}, std::string(" ")), own, member("B", {}, std::string("2"))},
       {"ME:138", "A: "}},
      {"no own entry: as they are",
       {member("A", {}, std::string("1")), member("B", {}, std::string("138")), member("C", {}, std::nullopt)},
       {"A:1", "B:138", "C"}},
      {"only own entries: as they are",
       {member("ME", {}, std::string("1")), member("ME", {}, std::string("2")), own},
       {"ME:1", "ME:2", "ME:138"}},
  };
  // In the four-member case, B's 139 drops and A and C follow the own entry in list order. In the
  // three-member case, no one shares 138, so only the first other member, A, stays.
  for (const Case& c : cases) EXPECT_EQ(idsOf(QMFilterMergeMembers(c.in, "ME")), c.out) << c.name;
}

class CandidatesTest : public MergeScreensFixture {
 protected:
  // Stops early if the base fixture failed fatally. It then opens a session for alice and seeds
  // two old accounts, both with password "pw1", each mapped to user id "U-" plus its name.
  void SetUp() override {
    MergeScreensFixture::SetUp();
    if (HasFatalFailure()) return;
    sid_ = gateway_->openSession("U-alice");
    for (const auto& [name, id] : {std::pair{"old1@x.com", 71}, std::pair{"old2@x.com", 72}}) {
      accounts_->addAccount(name, "pw1", id);
      gateway_->setUserId(name, std::string("U-") + name);
    }
  }

  // Presents the candidate screen as alice, the signed-in maker account. Its two callbacks only
  // record into skipped_ and signedInWith_.
  std::shared_ptr<QMMergeFromPlimboViewController> showCandidates(const std::vector<QMAccountMemberInfo>& members) {
    return presentNavigation<QMMergeFromPlimboViewController>(
        kQMMergeFromPlimboNavIdentifier, [&](QMMergeFromPlimboViewController& s) {
          s.vdSoranoId = "S-alice";
          s.userId = "U-alice";
          s.sessionId = sid_;
          s.accessToken = "alice-access";
          s.refreshToken = "alice-refresh";
          s.memberList = members;
          s.skipMergeCallback = [this] { skipped_ = true; };
          s.mergeFromPlimboSucessCallback = [this](const std::shared_ptr<QMLoginResult>& r) { signedInWith_ = r; };
        });
  }

  static QMAccountMemberInfo plain(const std::string& soranoId, const std::string& email, const std::string& phone) {
    QMAccountMemberInfo info;
    info.soranoId = soranoId;
    // Empty strings leave the optional e-mail and phone unset, so the member truly has no such
    // value.
    if (!email.empty()) info.email = email;
    if (!phone.empty()) info.phone = phone;
    return info;
  }

  platform::NavigationController* nav() const {
    // The navigation screen presented over root. It is nullptr once that screen has been
    // dismissed.
    return dynamic_cast<platform::NavigationController*>(root_->presentedViewController());
  }

  // Taps "合并" on the card, types the password into the pushed form and
  // confirms; answers the form once it has merged.
  std::shared_ptr<QMPlimboLoginViewController> mergeCard(QMLoginAccountView& card, const std::string& password) {
    ui.tap(*card.mergeButton());
    ui.advance(platform::kPushTransitionDuration);
    ui.settle();
    // The pushed form is the navigation screen's top controller. Any other top controller gives
    // nullptr.
    auto form = std::dynamic_pointer_cast<QMPlimboLoginViewController>(nav()->topViewController()->shared_from_this());
    if (!form) return nullptr;
    ui.tap(*form->passwordTextField());
    ui.type(password);
    ui.tap(*form->loginButton());
    // Merged once the form's callback has marked the card.
    const bool done = MainLoop::shared().runUntil([&] { return !card.mergeButton()->isEnabled(); });
    EXPECT_TRUE(done);
    // The form's button shows the done title only after a merge has succeeded.
    EXPECT_EQ(form->loginButton()->titleForState(platform::kControlStateNormal), kQMMergeDoneTitle);
    return form;
  }

  std::string sid_;
  bool skipped_ = false;
  std::shared_ptr<QMLoginResult> signedInWith_;
};

TEST_F(CandidatesTest, ScreenListsACardPerOtherMemberAndMergingTheLastClosesIt) {
  // S-alice is the own entry with phone 138. The filter keeps it with S-old1 and S-old2 and drops
  // S-far, whose phone is 200. The signed-in account gets no card, which leaves 2 cards.
  auto screen = showCandidates({plain("S-old1", "old1@x.com", "138"), plain("S-alice", "alice@x.com", "138"),
                                plain("S-old2", "old2@x.com", "138"), plain("S-far", "far@x.com", "200")});
  ASSERT_TRUE(screen);
  ASSERT_EQ(screen->accountViews().size(), 2u);
  const double W = platform::Screen::main().bounds().size.width;
  // Cards are 75 points tall and stacked 90 points apart from y 121. The skip button and the
  // content height follow from the second card.
  EXPECT_EQ(screen->accountViews()[0]->frame(), Rect::make(20, 121, 280, 75));
  EXPECT_EQ(screen->accountViews()[1]->frame(), Rect::make(20, 211, 280, 75));
  EXPECT_EQ(screen->skipButton()->frame(), Rect::make(20, 296 + 14 + 45, W - 40, 45));
  EXPECT_EQ(screen->scrollView()->contentSize().height, 355 + 45 + 10 + 14);
  const std::string dump = ui.dump();
  EXPECT_NE(dump.find("QMLoginAccountView"), std::string::npos) << dump;
  EXPECT_NE(dump.find("首次迁移可获赠10T空间！"), std::string::npos);
  EXPECT_NE(dump.find("old1@x.com"), std::string::npos);
  EXPECT_NE(dump.find("old2@x.com"), std::string::npos);
  EXPECT_EQ(dump.find("far@x.com"), std::string::npos);

  // The first card: its form is pushed with the screen's session and member.
  auto form = mergeCard(*screen->accountViews()[0], "pw1");
  ASSERT_TRUE(form);
  // The form holds the same member object as the card, not a copy.
  EXPECT_EQ(form->accountInfo, screen->accountViews()[0]->accountInfo());
  EXPECT_EQ(form->vdSoranoId, "S-alice");
  EXPECT_EQ(form->sessionId, sid_);
  ui.advance(platform::kPushTransitionDuration);
  ui.settle();
  // After its merge, the form pops itself and the candidate screen is on top again.
  EXPECT_EQ(nav()->topViewController(), screen.get());  // the form popped itself
  form.reset();
  auto& first = *screen->accountViews()[0]->mergeButton();
  EXPECT_FALSE(first.isEnabled());
  // A merged card's button is disabled, has no title and shows the finish image in its disabled
  // state.
  EXPECT_EQ(first.titleForState(platform::kControlStateNormal).value_or(""), "");
  ASSERT_TRUE(first.imageForState(platform::kControlStateDisabled));
  EXPECT_EQ(first.imageForState(platform::kControlStateDisabled)->name(), "qm_merge_finish_indicator_icon");
  EXPECT_TRUE(screen->accountViews()[1]->mergeButton()->isEnabled());
  // One card is still unmerged, so the screen has not signed in yet.
  EXPECT_FALSE(signedInWith_);

  // The last card: the screen closes and signs in with that merge's result.
  mergeCard(*screen->accountViews()[1], "pw1");
  ui.settle();
  // The sign-in callback waits until the dismissal has ended. It fires only after the modal
  // transition time has passed.
  EXPECT_FALSE(signedInWith_);  // once the dismissal has ended
  ui.advance(platform::kModalTransitionDuration);
  ui.settle();
  ASSERT_TRUE(signedInWith_);
  EXPECT_EQ(signedInWith_->userName, "old2@x.com");
  // The result names the last merged account but carries alice's token, because a candidate merge
  // keeps the signed-in account's tokens.
  EXPECT_EQ(signedInWith_->accessToken, "alice-access");
  ui.settle();
  EXPECT_FALSE(root_->presentedViewController());
  EXPECT_EQ(screen->mergedAccountList().size(), 2u);
  EXPECT_FALSE(skipped_);
  // One merge call was made for each card.
  EXPECT_EQ(gateway_->callCount("mergeAccountNew"), 2);
}

TEST_F(CandidatesTest, SkippingClosesTheScreenAndCallsTheSkipBlock) {
  // A list of fewer than 3 members is kept as it is, so the only card is S-old1's.
  auto screen = showCandidates({plain("S-old1", "old1@x.com", ""), plain("S-alice", "", "138")});
  ASSERT_TRUE(screen);
  ASSERT_EQ(screen->accountViews().size(), 1u);
  ui.tap(*screen->skipButton());
  ui.advance(platform::kModalTransitionDuration);
  ui.settle();
  EXPECT_TRUE(skipped_);
  EXPECT_FALSE(signedInWith_);
  EXPECT_FALSE(root_->presentedViewController());
}

TEST_F(CandidatesTest, CardShowsTheLinesItsMemberHas) {
  // The card's line and button frames are fixed by its constructor, whatever member it later
  // shows.
  QMLoginAccountView card(Rect::make(20, 121, 280, 75));
  EXPECT_EQ(card.emailLabel()->frame(), Rect::make(12, 20, 180, 13));
  EXPECT_EQ(card.phoneLabel()->frame(), Rect::make(12, 41, 180, 13));
  EXPECT_EQ(card.mergeButton()->frame(), Rect::make(194, 20, 65, 35));
  EXPECT_EQ(card.mergeButton()->titleForState(platform::kControlStateNormal), "合并");
  card.setAccountInfo(member("A", std::string("a@x.com"), std::string("138")));
  EXPECT_EQ(card.emailLabel()->text(), "a@x.com");
  EXPECT_EQ(card.phoneLabel()->text(), "138");
  EXPECT_FALSE(card.emailLabel()->isHidden());
  EXPECT_FALSE(card.phoneLabel()->isHidden());
  QMLoginAccountView phoneOnly(Rect::make(20, 121, 280, 75));
  phoneOnly.setAccountInfo(member("A", std::nullopt, std::string("138")));
  EXPECT_TRUE(phoneOnly.emailLabel()->isHidden());
  EXPECT_FALSE(phoneOnly.phoneLabel()->isHidden());
  // The line that stays keeps its place, and the missing line is only hidden.
  EXPECT_EQ(phoneOnly.phoneLabel()->frame(), Rect::make(12, 41, 180, 13));  // lines keep their places
  QMLoginAccountView emailOnly(Rect::make(20, 121, 280, 75));
  // A phone of " " counts as blank, so its line is hidden.
  emailOnly.setAccountInfo(member("A", std::string("a@x.com"), std::string(" ")));
  EXPECT_FALSE(emailOnly.emailLabel()->isHidden());
  EXPECT_TRUE(emailOnly.phoneLabel()->isHidden());
}

class BindTest : public MergeScreensFixture {
 protected:
  std::shared_ptr<QMMergeToVerdixViewController> showBind() {
    // Opens bob's session before presenting, so sid_ matches the screen's sessionId.
    sid_ = gateway_->openSession("U-bob");
    return presentNavigation<QMMergeToVerdixViewController>(
        kQMMergeToVerdixNavIdentifier, [&](QMMergeToVerdixViewController& s) {
          s.qmSoranoId = "S-bob";
          s.userId = "U-bob";
          s.sessionId = sid_;
          s.accessToken = "bob-access";
          s.refreshToken = "bob-refresh";
          s.mergeSucessCallback = [this](const std::shared_ptr<QMLoginResult>& r) { merged_ = r; };
        });
  }
  platform::NavigationController* nav() const {
    return dynamic_cast<platform::NavigationController*>(root_->presentedViewController());
  }

  std::string sid_;
  std::shared_ptr<QMLoginResult> merged_;
};

// "前往登录" replaces the registration page, so the stack ends as [bind screen, maker form] and not
// three deep.
TEST_F(BindTest, RegisterThenGoingToSignInReplacesTheRegistrationWithTheMakerForm) {
  auto bind = showBind();
  ASSERT_TRUE(bind);
  EXPECT_EQ(bind->loginVDButton()->layer().cornerRadius(), 2);
  ui.tap(*bind->registerButton());
  ui.advance(platform::kPushTransitionDuration);
  ui.settle();
  auto* page = dynamic_cast<QMVerdixRegisterViewController*>(nav()->topViewController());
  ASSERT_TRUE(page) << ui.dump();
  ASSERT_TRUE(page->gotoLoginCallback);
  // "前往登录".
  page->navigationItem().rightBarButtonItem()->sendAction();
  ui.advance(platform::kPushTransitionDuration);
  ui.settle();
  ASSERT_EQ(nav()->viewControllers().size(), 2u);
  EXPECT_EQ(nav()->viewControllers()[0].get(), bind.get());
  auto* form = dynamic_cast<QMVerdixLoginViewController*>(nav()->topViewController());
  ASSERT_TRUE(form) << ui.dump();
  // The maker form receives the bind screen's soranoId and session.
  EXPECT_EQ(form->qmSoranoId, "S-bob");
  EXPECT_EQ(form->sessionId, sid_);
}

TEST_F(BindTest, MakerFormMergeClosesTheBindScreenWithItsResult) {
  // Seeds the maker account that the form signs in with.
  accounts_->addAccount("maker7", "pw7", 77);
  gateway_->setUserId("maker7", "U-maker7");
  auto bind = showBind();
  ASSERT_TRUE(bind);
  ui.tap(*bind->loginVDButton());
  ui.advance(platform::kPushTransitionDuration);
  ui.settle();
  auto* form = dynamic_cast<QMVerdixLoginViewController*>(nav()->topViewController());
  ASSERT_TRUE(form);
  nav()->setNavigationBarHidden(true, false);  // it would cover the form's first field
  ui.settle();
  ui.tap(*form->userNameTextField());
  ui.type("maker7");
  ui.tap(*form->passwordTextField());
  ui.type("pw7");
  ui.tap(*form->loginButton());
  // Waits for the merge callback, which carries the typed name "maker7" as its userName.
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return merged_ != nullptr; }));
  EXPECT_EQ(merged_->userName, "maker7");
  ui.advance(platform::kModalTransitionDuration);
  ui.settle();
  // The maker form dismisses the whole bind screen, so nothing stays presented.
  EXPECT_FALSE(root_->presentedViewController());
}

TEST(QMMemberInfoCellTest, NibMakesTheCellAndItsSeparatorsStretch) {
  // The driver and the storyboard registration are set up before the nib makes its cell.
  platform::UiDriver ui;
  QMRegisterLoginStoryboard();
  auto cell = QMMemberInfoCell::instance();
  ASSERT_TRUE(cell);
  ASSERT_TRUE(cell->bottomLine);
  const double x = cell->bottomLine->frame().minX();
  // When moveBottom is false the bottom line keeps its x, and isFirst changes nothing. With
  // moveBottom true it moves 24 points to the left.
  cell->setUpSeperators(false, true);
  EXPECT_EQ(cell->bottomLine->frame().minX(), x);
  cell->setUpSeperators(true, false);
  EXPECT_EQ(cell->bottomLine->frame().minX(), x - 24);
}

}  // namespace
}  // namespace login_test
