/*
 * Builds the login flow's account-merge screens. QMMergeFromPlimboViewController copies
 * `memberList`, narrows it with QMFilterMergeMembers and lays out one QMLoginAccountView card per
 * remaining account in a scroll view. A card's merge tap reaches the screen through CardDelegate,
 * which segues to the login form with that member. The form's callback then marks the card merged,
 * and once every card is merged the screen dismisses and reports the result.
 * QMMergeToVerdixViewController passes the same credentials to its login or register pages, and
 * QMMemberInfoCell is built in code by the factory that QMRegisterMemberInfoNib registers.
 */
#include "login/Merge/QMMergeFromPlimboViewController.h"

#include <algorithm>

#include "app/Categories/UIKitExtensions.h"
#include "app/Utilities/UIHelper.h"
#include "app/View/QMWidgets.h"
#include "login/Merge/QMMergeLoginViewController.h"
#include "login/Merge/QMMergeScenes.h"
#include "login/QMLoginStoryboard.h"
#include "login/Register/QMVerdixRegisterViewController.h"
#include "platform/core/weak_ptr.h"
#include "platform/text/string_ops.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"

using namespace platform;

namespace {

// Absent text, or text of nothing but whitespace and newlines, counts as blank: "  \n" is blank, "
// a " is not.
bool isBlank(const OptionalText& text) {
  return !text || trimming(*text, CharacterSet::whitespaceAndNewline()).empty();
}

// numberOfLines 0 lets the text wrap over as many lines as the frame's height shows.
std::shared_ptr<Label> grayLabel(const Rect& frame, const std::string& text, const Color& color) {
  auto label = std::make_shared<Label>(frame);
  label->setFont(Font::systemFontOfSize(13));
  label->setBackgroundColor(Color::clearColor());
  label->setTextColor(color);
  label->setNumberOfLines(0);
  label->setText(text);
  return label;
}

// Clipping makes the blue background follow the corner radius of 2.
std::shared_ptr<Button> blueButton(const Rect& frame, const std::string& title) {
  auto button = std::make_shared<Button>(frame);
  button->setBackgroundColor(px_blueColor());
  button->setTitle(title, kControlStateNormal);
  button->layer().setCornerRadius(2);
  button->setClipsToBounds(true);
  return button;
}

}  // namespace

// QMLoginAccountView.

QMLoginAccountView::QMLoginAccountView(const Rect& frame) : View(frame) {
  setBackgroundColor(Color::whiteColor());
  layer().setCornerRadius(2);
  setClipsToBounds(true);
  layer().setBorderWidth(0.5);
  layer().setBorderColor(px_grayLineColor());
  // The email line sits at y 20 and the phone line at y 41, both 13 high, leaving the right side
  // of the card to the merge button.
  emailLabel_ = std::make_shared<Label>(Rect::make(12, 20, 180, 13));
  emailLabel_->setFont(Font::systemFontOfSize(13));
  emailLabel_->setTextColor(px_blackColor());
  emailLabel_->setTextAlignment(TextAlignment::Left);
  addSubview(emailLabel_);
  phoneLabel_ = std::make_shared<Label>(Rect::make(12, 41, 180, 13));
  phoneLabel_->setFont(Font::systemFontOfSize(13));
  phoneLabel_->setTextColor(px_blueColor());
  phoneLabel_->setTextAlignment(TextAlignment::Left);
  addSubview(phoneLabel_);
  mergeButton_ = blueButton(Rect::make(194, 20, 65, 35), "合并");
  auto* self = this;  // the button lives and dies with the card
  mergeButton_->addTarget({"didPressMergeButton:", [self] { self->didPressMergeButton(); }}, kControlEventTouchUpInside);
  addSubview(mergeButton_);
}

// A label gets text only when its value is non-blank. Hiding changes only when exactly one value
// is present, so with both or neither the labels keep their earlier text and hidden state. For
// example, email "a@b" with phone " " hides the phone label. Null info is stored, and the labels
// are left untouched.
void QMLoginAccountView::setAccountInfo(std::shared_ptr<QMAccountMemberInfo> info) {
  accountInfo_ = std::move(info);
  if (!accountInfo_) return;
  const bool email = !isBlank(accountInfo_->email);
  const bool phone = !isBlank(accountInfo_->phone);
  if (email) emailLabel_->setText(*accountInfo_->email);
  if (phone) phoneLabel_->setText(*accountInfo_->phone);
  if (email != phone) {
    emailLabel_->setHidden(!email);
    phoneLabel_->setHidden(!phone);
  }
}

// The delegate is held weakly: once it is gone, a tap does nothing. The stored info is passed even
// when it is null.
void QMLoginAccountView::didPressMergeButton() {
  if (auto delegate = delegate_.lock()) delegate->shouldMergeWithAccount(*this, accountInfo_);
}

// The indicator image is set for the disabled state too, so it still shows after setEnabled(false)
// stops further taps.
void QMLoginAccountView::markAsMerged() {
  auto mark = PXImage("qm_merge_finish_indicator_icon");
  mergeButton_->setImage(mark, kControlStateNormal);
  mergeButton_->setImage(mark, kControlStateDisabled);
  mergeButton_->setBackgroundColor(Color::whiteColor());
  mergeButton_->setTitle(std::string(), kControlStateNormal);
  mergeButton_->setEnabled(false);
}

// The filter.

std::vector<std::shared_ptr<QMAccountMemberInfo>> QMFilterMergeMembers(
    const std::vector<std::shared_ptr<QMAccountMemberInfo>>& members, const std::string& ownSoranoId) {
  // Fewer than three members come back unchanged, with no own-entry or phone check at all.
  if (members.size() < 3) return members;
  std::shared_ptr<QMAccountMemberInfo> own;
  std::vector<std::shared_ptr<QMAccountMemberInfo>> others;
  for (const auto& member : members) {
    if (member->soranoId == ownSoranoId) {
      own = member;  // the last one wins
    } else {
      others.push_back(member);
    }
  }
  // Without an own entry, or with nothing but own entries, there is nothing
  // to choose by: the list stays as it is.
  if (!own || others.empty()) return members;
  // The own entry comes first, then the others whose phone is non-blank and equal to the own
  // entry's phone, in their original order.
  std::vector<std::shared_ptr<QMAccountMemberInfo>> out{own};
  for (const auto& member : others) {
    if (!isBlank(member->phone) && member->phone == own->phone) out.push_back(member);
  }
  // When no phone matched, the first other entry is kept, so at least one candidate remains. For
  // example, [own(1), A(2), B(1)] gives [own, B], and [own(1), A(2), B(3)] gives [own, A].
  if (out.size() == 1) out.push_back(others.front());
  return out;
}

// QMMergeFromPlimboViewController.

struct QMMergeFromPlimboViewController::CardDelegate : QMLoginAccountViewDelegate {
  // The screen owns this through `cardDelegate_` and the cards hold it only weakly, so the raw
  // `screen` pointer is reached only while the screen still holds it.
  explicit CardDelegate(QMMergeFromPlimboViewController* s) : screen(s) {}
  void shouldMergeWithAccount(QMLoginAccountView&, const std::shared_ptr<QMAccountMemberInfo>& info) override {
    // The member travels as the segue's sender; prepareForSegue unwraps it with `sender.object`.
    screen->performSegueWithIdentifier(kQMSeguePlimboLogin, Value::object(info));
  }
  QMMergeFromPlimboViewController* screen;
};

std::optional<std::string> QMMergeFromPlimboViewController::storyboardName() { return kQMLoginStoryboardName; }
std::optional<std::string> QMMergeFromPlimboViewController::navStoryboardIdentifier() {
  return kQMMergeFromPlimboNavIdentifier;
}

// One delegate, made once, is shared by every card that initControls builds.
QMMergeFromPlimboViewController::QMMergeFromPlimboViewController()
    : cardDelegate_(std::make_shared<CardDelegate>(this)) {}

// Order matters here: initControls adds its views to the scroll view and reads `members_`, so both
// must exist before it runs.
void QMMergeFromPlimboViewController::viewDidLoad() {
  QMBaseViewController::viewDidLoad();
  scrollView_ = std::make_shared<ScrollView>(view()->bounds());
  scrollView_->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  view()->addSubview(scrollView_);
  mergedAccountList_.clear();
  filtAccounts();
  initControls();
}

void QMMergeFromPlimboViewController::filtAccounts() {
  members_.clear();
  // Each entry becomes a new shared object. Later checks of merged cards compare these pointers,
  // not the values in `memberList`.
  for (const auto& member : memberList) members_.push_back(std::make_shared<QMAccountMemberInfo>(member));
  // A missing `vdSoranoId` is matched as the empty string.
  members_ = QMFilterMergeMembers(members_, vdSoranoId.value_or(""));
}

void QMMergeFromPlimboViewController::initControls() {
  const double W = Screen::main().bounds().size.width;
  addBackButton(*this);
  scrollView_->addSubview(grayLabel(Rect::make(20, 15, W - 40, 50),
                                    "我们找到了以下的云舟账号可能是你的。它使用了相同的邮箱或者手机号。"
                                    "推荐您将这些账号和当前的账号合并，统一管理。",
                                    px_grayColor()));
  scrollView_->addSubview(grayLabel(Rect::make(20, 85, W - 40, 16), "首次迁移可获赠10T空间！", px_greenColor()));
  // The first card starts 20 points below the green label, which ends at 85 + 16.
  double y = 85 + 16 + 20;
  accountViews_.clear();
  for (const auto& member : members_) {
    // The entry matching `vdSoranoId` gets no card, so the own entry the filter put first is not
    // shown.
    if (member->soranoId == vdSoranoId) continue;
    auto card = std::make_shared<QMLoginAccountView>(Rect::make(20, y, 280, 75));
    card->setAccountInfo(member);
    card->setDelegate(cardDelegate_);
    scrollView_->addSubview(card);
    accountViews_.push_back(card);
    // Cards are 75 high and placed 90 apart, leaving a 15-point gap.
    y += 90;
  }
  // After the loop, y is 15 past the last card's bottom, so y − 5 puts this note 10 below it. With
  // no cards, y is 121 and the note sits at 116.
  auto after = grayLabel(Rect::make(20, y - 5, W - 40, 14), "合并后，原云舟账号将停止使用，无法登录。", px_grayColor());
  scrollView_->addSubview(after);
  // The skip button starts 45 points below the 14-point note.
  skipButton_ = blueButton(Rect::make(20, after->frame().minY() + 14 + 45, W - 40, 45), "直接进入云舟");
  // The action is bound through a weak reference, so a tap after the screen is gone does nothing.
  skipButton_->addTarget({"actionSkipMerge:", bindWeak(weakFrom(this), &QMMergeFromPlimboViewController::actionSkipMerge)},
                         kControlEventTouchUpInside);
  scrollView_->addSubview(skipButton_);
  auto later = grayLabel(Rect::make(20, skipButton_->frame().minY() + 45 + 10, W - 40, 14),
                         "之后你可以通过访问网页版来进行账户合并。", px_grayColor());
  scrollView_->addSubview(later);
  // The content height ends at the last label's top plus its 14-point height, so scrolling reaches
  // all of it.
  scrollView_->setContentSize({W, later->frame().minY() + 14});
}

// Only the plimbo login segue is handled, and only when its destination is a
// QMPlimboLoginViewController; credentials that are absent are passed as empty strings.
void QMMergeFromPlimboViewController::prepareForSegue(StoryboardSegue& segue, const Value& sender) {
  if (segue.identifier() != kQMSeguePlimboLogin) return;
  auto* form = dynamic_cast<QMPlimboLoginViewController*>(&segue.destinationViewController());
  if (!form) return;
  std::shared_ptr<QMAccountMemberInfo> member = sender.object<QMAccountMemberInfo>();
  form->vdSoranoId = vdSoranoId.value_or("");
  form->sessionId = sessionId.value_or("");
  form->userId = userId.value_or("");
  form->refreshToken = refreshToken.value_or("");
  form->accessToken = accessToken.value_or("");
  form->accountInfo = member;
  // The callback keeps the very member object the card holds, so accountMerged can find the card
  // by pointer; the screen itself is captured weakly.
  form->mergeFromPlimboCallback = [weak = weakFrom(this), member](const std::shared_ptr<QMLoginResult>& result) {
    if (auto self = weak.lock()) self->accountMerged(member, result);
  };
}

void QMMergeFromPlimboViewController::accountMerged(const std::shared_ptr<QMAccountMemberInfo>& member,
                                                    const std::shared_ptr<QMLoginResult>& result) {
  // The merged list holds each member at most once, compared by pointer.
  if (std::find(mergedAccountList_.begin(), mergedAccountList_.end(), member) == mergedAccountList_.end()) {
    mergedAccountList_.push_back(member);
  }
  for (const auto& card : accountViews_) {
    if (card->accountInfo() == member) card->markAsMerged();
  }
  // Every card merged (the signed-in account's own entry has none).
  const bool allMerged = std::all_of(accountViews_.begin(), accountViews_.end(), [&](const auto& card) {
    return std::find(mergedAccountList_.begin(), mergedAccountList_.end(), card->accountInfo()) !=
           mergedAccountList_.end();
  });
  if (!allMerged) return;
  auto* nav = navigationController();
  // Without a navigation controller nothing is dismissed and no callback is made.
  if (!nav) return;
  // The success callback runs only after the dismissal ends, and only if the screen still exists.
  nav->dismissViewControllerAnimated(true, [weak = weakFrom(this), result] {
    auto self = weak.lock();
    if (self && self->mergeFromPlimboSucessCallback) self->mergeFromPlimboSucessCallback(result);
  });
}

// Skipping dismisses the navigation controller and, once that ends, calls skipMergeCallback if the
// screen still exists.
void QMMergeFromPlimboViewController::actionSkipMerge() {
  auto* nav = navigationController();
  if (!nav) return;
  nav->dismissViewControllerAnimated(true, [weak = weakFrom(this)] {
    auto self = weak.lock();
    if (self && self->skipMergeCallback) self->skipMergeCallback();
  });
}

// QMMergeToVerdixViewController.

std::optional<std::string> QMMergeToVerdixViewController::storyboardName() { return kQMLoginStoryboardName; }
std::optional<std::string> QMMergeToVerdixViewController::navStoryboardIdentifier() {
  return kQMMergeToVerdixNavIdentifier;
}

void QMMergeToVerdixViewController::viewDidLoad() {
  QMBaseViewController::viewDidLoad();
  const double W = Screen::main().bounds().size.width;
  // The scene: a line of explanation and its two buttons.
  view()->addSubview(grayLabel(Rect::make(20, 20, W - 40, 50),
                               "绑定维迪账号后，可以使用维迪账号登录云舟。", px_grayColor()));
  loginVDButton_ = std::make_shared<Button>(Rect::make(20, 90, W - 40, 45));
  loginVDButton_->setTitle("登录维迪账号", kControlStateNormal);
  loginVDButton_->addTarget({"segueVerdixLogin", [weak = weakFrom(this)] {
                               if (auto self = weak.lock()) self->performSegueWithIdentifier(kQMSegueVerdixLogin);
                             }},
                            kControlEventTouchUpInside);
  view()->addSubview(loginVDButton_);
  registerButton_ = std::make_shared<Button>(Rect::make(20, 155, W - 40, 45));
  registerButton_->setTitle("注册维迪账号", kControlStateNormal);
  registerButton_->addTarget({"segueRegister", [weak = weakFrom(this)] {
                                if (auto self = weak.lock()) self->performSegueWithIdentifier(kSegueRegister);
                              }},
                             kControlEventTouchUpInside);
  view()->addSubview(registerButton_);
  addBackButton(*this);
  for (const auto& button : {loginVDButton_, registerButton_}) {
    button->layer().setCornerRadius(2);
    button->setClipsToBounds(true);
    button->setBackgroundColor(px_blueColor());
  }
}

void QMMergeToVerdixViewController::prepareForSegue(StoryboardSegue& segue, const Value&) {
  if (segue.identifier() == kQMSegueVerdixLogin) {
    // When the stack holds more than one controller, its top one is popped without animation
    // before the form is filled.
    if (auto* nav = navigationController(); nav && nav->viewControllers().size() > 1) {
      nav->popViewControllerAnimated(false);
    }
    auto* form = dynamic_cast<QMVerdixLoginViewController*>(&segue.destinationViewController());
    if (!form) return;
    form->qmSoranoId = qmSoranoId.value_or("");
    form->userId = userId.value_or("");
    form->sessionId = sessionId.value_or("");
    form->refreshToken = refreshToken.value_or("");
    form->accessToken = accessToken.value_or("");
    // The result is forwarded only while this screen is still alive and has a success callback.
    form->mergeToVerdixCallback = [weak = weakFrom(this)](const std::shared_ptr<QMLoginResult>& result) {
      auto self = weak.lock();
      if (self && self->mergeSucessCallback) self->mergeSucessCallback(result);
    };
  } else if (segue.identifier() == kSegueRegister) {
    auto* page = dynamic_cast<QMVerdixRegisterViewController*>(&segue.destinationViewController());
    if (!page) return;
    // The register page's request to log in pops one controller without animation, then starts the
    // login segue, which runs the branch above.
    page->gotoLoginCallback = [weak = weakFrom(this)] {
      auto self = weak.lock();
      if (!self) return;
      if (auto* nav = self->navigationController()) nav->popViewControllerAnimated(false);
      self->performSegueWithIdentifier(kQMSegueVerdixLogin);
    };
  }
}

// The navigation controller is dismissed when there is one; otherwise this controller dismisses
// itself.
void QMMergeToVerdixViewController::doCancel() {
  if (auto* nav = navigationController()) {
    nav->dismissViewControllerAnimated(true);
  } else {
    dismissViewControllerAnimated(true);
  }
}

// QMMemberInfoCell.

QMMemberInfoCell::QMMemberInfoCell(const std::string& reuseIdentifier)
    : TableViewCell(TableViewCellStyle::Default, reuseIdentifier) {}

// Returns the first loaded object that is a QMMemberInfoCell, or null when the nib yields none.
std::shared_ptr<QMMemberInfoCell> QMMemberInfoCell::instance() {
  for (const auto& object : Nib::loadNibNamed(kQMMemberInfoNibName, nullptr)) {
    if (auto cell = std::dynamic_pointer_cast<QMMemberInfoCell>(object)) return cell;
  }
  return nullptr;
}

void QMMemberInfoCell::setUpSeperators(bool moveBottom, bool) {
  auto line = PXImage("line_list_01");
  auto stretched = line ? line->resizableImageWithCapInsets(EdgeInsets{0, 1, 0, 1}) : nullptr;
  if (topLine) topLine->setImage(stretched);
  if (bottomLine) {
    bottomLine->setImage(stretched);
    if (moveBottom) {
      Rect frame = bottomLine->frame();
      frame.origin.x -= 24;
      bottomLine->setFrame(frame);
    }
  }
}

void QMRegisterMemberInfoNib() {
  // The owner passed to the factory is ignored; frames are fixed for a 320-wide cell, and the
  // bottom line starts indented by 24.
  Nib::registerNib(kQMMemberInfoNibName, [](Responder*) -> std::vector<std::shared_ptr<Responder>> {
    auto cell = std::make_shared<QMMemberInfoCell>();
    View& content = cell->contentView();
    cell->avatarImageView = std::make_shared<ImageView>(Rect::make(15, 10, 40, 40));
    cell->nameLabel = std::make_shared<Label>(Rect::make(65, 8, 200, 18));
    cell->emailLabel = std::make_shared<Label>(Rect::make(65, 26, 200, 14));
    cell->phoneLabel = std::make_shared<Label>(Rect::make(65, 40, 200, 14));
    cell->accessTypeLabel = std::make_shared<Label>(Rect::make(250, 20, 60, 18));
    cell->topLine = std::make_shared<ImageView>(Rect::make(0, 0, 320, 1));
    cell->bottomLine = std::make_shared<ImageView>(Rect::make(24, 59, 296, 1));
    for (const auto& v : std::initializer_list<std::shared_ptr<View>>{
             cell->avatarImageView, cell->nameLabel, cell->emailLabel, cell->phoneLabel, cell->accessTypeLabel,
             cell->topLine, cell->bottomLine}) {
      content.addSubview(v);
    }
    return {cell};
  });
}
