/*
 * Runs the screen that invites people to a shared folder by phone number or mail address, and
 * registers its storyboard scenes and contact cell nib. contacts_ is the one list of recipients.
 * The token field reads its tokens from that list, and the field's add, remove and move callbacks
 * edit it. The address book picker and chooseFinish append to the list and then reload the field.
 * The info panel and the add button sit under and beside the field, and move with the field's
 * frame changes and with the navigation bar. actionSend checks the recipients, sends them with the
 * folder's path through the file service and shows the result, closing the screen only on success.
 */
#include "share/QMShareFolderViewController.h"

#include <algorithm>

#include "app/Categories/UIKitExtensions.h"
#include "app/Navigation/QMBaseNav.h"
#include "app/View/QMProgressController.h"
#include "app/View/ViewUtil.h"
#include "platform/core/weak_ptr.h"
#include "platform/image/named_images.h"
#include "platform/text/format.h"
#include "platform/text/resources.h"
#include "platform/text/string_ops.h"
#include "platform/text/utf16.h"
#include "platform/ui/font.h"
#include "platform/ui/screen.h"
#include "platform/ui/storyboard.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Core/HTTP/ServerError.h"
#include "transfer/Services/QMFileService/QMFileService.h"

using namespace platform;

namespace {

constexpr double kInfoHeight = 60;
constexpr double kAddButtonWidth = 40;
constexpr double kAddButtonHeight = 43;
constexpr double kFieldTop = 8;
// Longest prefix, in UTF-16 units, of an invalid recipient that its message shows.
constexpr std::size_t kShownCharacters = 11;

std::vector<std::shared_ptr<Responder>> contactCellNib(Responder*) {
  return {std::make_shared<QMContactCell>()};
}

}  // namespace

void QMRegisterShareFolderStoryboard() {
  Storyboard::Definition definition;
  definition.scenes["QMShareFolderViewController"] =
      Storyboard::Scene{[] { return std::make_shared<QMShareFolderViewController>(); }, {}};
  definition.scenes[kQMShareFolderNavIdentifier] = Storyboard::Scene{
      [] { return std::make_shared<QMBaseNav>(std::make_shared<QMShareFolderViewController>()); }, {}};
  Storyboard::registerStoryboard(kQMShareFolderStoryboardName, std::move(definition));
  Nib::registerNib(kQMContactCellNibName, contactCellNib);
}

std::string QMShareFolderInvalidRecipientMessage(const std::string& text) {
  std::string shown = text;
  // Texts of 11 or more UTF-16 units are cut to their first 11 plus "...". A 13-unit text shows 11
  // units and the dots, and an exactly 11-unit text gets the dots too. When the cut can't be made,
  // the whole text stays.
  if (utf16Length(text) >= kShownCharacters) {
    shown = substring(text, Range{0, kShownCharacters}).value_or(text) + "...";
  }
  return stringWithFormat("%@不是合法手机号或者邮箱", shown);
}

std::string QMShareFolderFailureText(const OptionalError& error) {
  // Only errors of the RPC server domain with one of these three codes get their own text; any
  // other error, or none, gets the general failure text.
  if (error && error->domain == QMRPCServerErrorDomain) {
    switch (error->code) {
      case 14201:
        return "共享文件夹冲突, 操作失败";
      case 10723:
        return "发送失败，文件夹已不存在";
      case 10245:
        return "发送失败，您尚未激活邮箱";
      default:
        break;
    }
  }
  return kQMShareFolderFailedText;
}

// --- the contact cell ---

std::shared_ptr<QMContactCell> QMContactCell::getInstanceDelegate(std::weak_ptr<QMContactCellDelegate> delegate) {
  auto objects = Nib::loadNibNamed(kQMContactCellNibName, nullptr);
  // The nib function returns one new cell, so the front object is that cell; a different object
  // gives null and no delegate is set.
  auto cell = objects.empty() ? nullptr : std::dynamic_pointer_cast<QMContactCell>(objects.front());
  if (cell) cell->setDelegate(std::move(delegate));
  return cell;
}

QMContactCell::QMContactCell(std::string reuseIdentifier)
    : TableViewCell(TableViewCellStyle::Default, std::move(reuseIdentifier)) {
  const double width = Screen::main().bounds().size.width;
  // The cell is screen-wide and 56 high; the labels end 65 short of the right edge, clear of the
  // 40-wide check button, which stops 10 from that edge.
  setFrame(Rect::make(0, 0, width, 56));
  name_ = std::make_shared<Label>(Rect::make(15, 8, width - 80, 20));
  tel_ = std::make_shared<Label>(Rect::make(15, 30, width - 80, 18));
  tel_->setFont(Font::systemFontOfSize(13));
  selectBtn_ = std::make_shared<Button>(Rect::make(width - 50, 8, 40, 40), ButtonType::Custom);
  contentView().addSubview(name_);
  contentView().addSubview(tel_);
  contentView().addSubview(selectBtn_);
  selectBtn_->addTarget(ControlAction{"selectBtnClick:",
                                      [this] { selectBtnClick(); }},  // the button lives and dies with the cell
                        kControlEventTouchUpInside);
  // Every new cell starts unchecked, with the unchecked image already set.
  setBeSelect(false);
}

void QMContactCell::setBeSelect(bool selected) {
  beSelect_ = selected;
  selectBtn_->setImage(imageNamed(selected ? "checkbox_checked" : "checkbox_uncheck"), kControlStateNormal);
}

void QMContactCell::selectBtnClick() {
  // The delegate decides what a tap means; the cell does not flip beSelect_ itself.
  if (auto d = delegate_.lock()) d->selectBtnClicked(*this);
}

// --- the screen ---

QMShareFolderViewController::QMShareFolderViewController() = default;

QMShareFolderViewController::~QMShareFolderViewController() = default;

std::weak_ptr<QMShareFolderViewController> QMShareFolderViewController::weakSelf() {
  // Callbacks hold this weak pointer, so a pending request or dismissal does not keep a closed
  // screen alive.
  return std::static_pointer_cast<QMShareFolderViewController>(shared_from_this());
}

std::vector<std::string> QMShareFolderViewController::users() const {
  std::vector<std::string> texts;
  texts.reserve(contacts_.size());
  // The shown texts, in token order; the values that are sent live in each record's value.
  for (const auto& recipient : contacts_) texts.push_back(recipient.text);
  return texts;
}

void QMShareFolderViewController::viewDidLoad() {
  QMBaseViewController::viewDidLoad();
  auto me = std::static_pointer_cast<QMShareFolderViewController>(shared_from_this());
  std::weak_ptr<QMShareFolderViewController> weak = me;
  // Each load starts with no recipients, matching the empty token field.
  contacts_.clear();
  view()->setBackgroundColor(Color::whiteColor());
  const double width = view()->bounds().size.width;

  tokenField_ = CTTokenField::make(Rect::make(0, kFieldTop, width - kAddButtonWidth, kQMShareFolderRowHeight));
  // The screen is both source and delegate of the field, passed to it as weak pointers.
  tokenField_->setDataSource(std::weak_ptr<CTTokenFieldDataSource>(me));
  tokenField_->setDelegate(std::weak_ptr<CTTokenFieldDelegate>(me));
  tokenField_->label().setText(kQMShareFolderLabelText);
  tokenField_->label().setFont(Font::systemFontOfSize(14));
  tokenField_->label().setTextColor(colorWithHexString("#999999"));
  tokenField_->setBackgroundColor(Color::clearColor());
  view()->addSubview(tokenField_);

  // The panel starts at the field's bottom, and the add button's bottom edge lines up with it:
  // being 43 high, the button starts 43 above.
  const double fieldBottom = tokenField_->frame().maxY();
  infoView_ = std::make_shared<View>(Rect::make(0, fieldBottom, width, kInfoHeight));
  infoView_->setBackgroundColor(colorWithHexString("#F8F8F8"));
  infoLabel_ = std::make_shared<Label>(Rect::make(15, 10, width - 30, kInfoHeight - 20));
  infoLabel_->setNumberOfLines(0);
  infoLabel_->setFont(Font::systemFontOfSize(13));
  infoLabel_->setTextColor(colorWithHexString("#999999"));
  infoLabel_->setText("对方接受邀请后，即可与您共同使用这个文件夹");
  infoView_->addSubview(infoLabel_);
  view()->addSubview(infoView_);

  addButton_ = std::make_shared<Button>(
      Rect::make(width - kAddButtonWidth, fieldBottom - 43, kAddButtonWidth, kAddButtonHeight), ButtonType::System);
  addButton_->setTitle("+", kControlStateNormal);
  addButton_->setAccessibilityLabel("添加联系人");
  // Bar and button actions hold the screen weakly.
  addButton_->addTarget(ControlAction{"addButtonClick:", bindWeak(weak, &QMShareFolderViewController::addButtonClick)},
                        kControlEventTouchUpInside);
  view()->addSubview(addButton_);

  navigationItem().setTitle(kQMShareFolderTitle);
  auto cancel = ViewUtil::barButtonWith(localizedString("cancel", "取消"),
                                        ControlAction{"actionCancel", bindWeak(weak, &QMShareFolderViewController::actionCancel)});
  auto send = ViewUtil::barButtonWith(localizedString("send", "发送"),
                                      ControlAction{"actionSend", bindWeak(weak, &QMShareFolderViewController::actionSend)});
  cancel->setTintColor(Color::whiteColor());
  send->setTintColor(Color::whiteColor());
  navigationItem().setLeftBarButtonItem(cancel);
  navigationItem().setRightBarButtonItem(send);
  setPageName("shareFolder");
}

void QMShareFolderViewController::viewDidLayoutSubviews() {
  QMBaseViewController::viewDidLayoutSubviews();
  // The content starts under the navigation bar, wherever the bar lies.
  double top = 0;
  if (auto* navigation = navigationController(); navigation && !navigation->isNavigationBarHidden()) {
    const View& bar = navigation->navigationBar();
    // The bar's bottom in this view's coordinates; a negative value, for a bar above the view,
    // counts as zero.
    top = std::max(0.0, bar.convertRectToView(bar.bounds(), view().get()).maxY());
  }
  // contentTop_ is the offset already applied, so only the change is added. With contentTop_ at 0
  // and the bar ending at 64, the three views move down 64, and a later layout at the same 64
  // changes nothing.
  const double shift = top - contentTop_;
  // Before viewDidLoad has built the field there is nothing to move; contentTop_ is left unchanged
  // so that the whole offset is applied on a later layout.
  if (shift == 0 || !tokenField_) return;
  contentTop_ = top;
  for (const std::shared_ptr<View>& v : std::vector<std::shared_ptr<View>>{tokenField_, infoView_, addButton_}) {
    Rect frame = v->frame();
    frame.origin.y += shift;
    v->setFrame(frame);
  }
}

void QMShareFolderViewController::viewDidAppear(bool animated) {
  QMBaseViewController::viewDidAppear(animated);
  // Puts the cursor in the field's text entry as the screen appears.
  if (tokenField_) tokenField_->textField().becomeFirstResponder();
}

// --- token field ---

std::size_t QMShareFolderViewController::numberOfTokensInTokenField(CTTokenField&) { return contacts_.size(); }

std::shared_ptr<CTTokenView> QMShareFolderViewController::tokenViewAtIndex(CTTokenField&, std::size_t index) {
  // Indices past the list give no view.
  if (index >= contacts_.size()) return nullptr;
  // A new token view is made for each request, showing the record's text.
  auto token = std::make_shared<CTTokenView>(Rect{});
  token->setText(contacts_[index].text);
  return token;
}

void QMShareFolderViewController::willAddTokenViewWithText(CTTokenField&, const std::string& text, std::size_t index) {
  // An index past the end appends; a typed token keeps the typed text as both its shown text and
  // its value.
  index = std::min(index, contacts_.size());
  contacts_.insert(contacts_.begin() + static_cast<std::ptrdiff_t>(index), QMShareRecipient{text, text});
}

void QMShareFolderViewController::willRemoveTokenViewAtIndex(CTTokenField&, std::size_t index) {
  if (index < contacts_.size()) contacts_.erase(contacts_.begin() + static_cast<std::ptrdiff_t>(index));
}

void QMShareFolderViewController::willMoveTokenViewFromIndex(CTTokenField&, std::size_t from, std::size_t to) {
  // The records follow the token views, so a later removal takes the right one.
  if (from == to || from >= contacts_.size() || to >= contacts_.size()) return;
  QMShareRecipient moved = contacts_[from];
  contacts_.erase(contacts_.begin() + static_cast<std::ptrdiff_t>(from));
  contacts_.insert(contacts_.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
}

// Keeps the panel under the field, and the button's bottom on the field's bottom, as the field
// grows or shrinks with its tokens.
void QMShareFolderViewController::willChangeFrameWithInfo(CTTokenField&, const Dict& info) {
  auto frameIt = info.find(CTTokenFieldChangeFrameKey);
  if (frameIt == info.end()) return;
  auto frame = rectFromValue(frameIt->second);
  // A frame change without a readable frame, or one that comes before the panel and button exist,
  // is ignored.
  if (!frame || !infoView_ || !addButton_) return;
  const double bottom = frame->maxY();
  Rect infoFrame = infoView_->frame();
  infoFrame.origin.y = bottom;
  Rect buttonFrame = addButton_->frame();
  buttonFrame.origin.y = bottom - 43;
  // The lambda holds the views and the frames by value, so the animation block keeps them.
  auto move = [info = infoView_, button = addButton_, infoFrame, buttonFrame] {
    info->setFrame(infoFrame);
    button->setFrame(buttonFrame);
  };
  auto options = info.find(CTTokenFieldChangeFrameAnimationOptionKey);
  auto duration = info.find(CTTokenFieldChangeFrameAnimationDurationKey);
  // The move is animated with the field's own duration and options only when both are given;
  // otherwise it happens at once.
  if (options != info.end() && duration != info.end()) {
    View::animateWithDuration(duration->second.doubleValue(), 0,
                              static_cast<ViewAnimationOptions>(options->second.intValue()), move);
  } else {
    move();
  }
}

// --- people picker ---

void QMShareFolderViewController::addButtonClick() {
  // The picker reports back through the delegate methods below.
  auto picker = std::make_shared<PeoplePickerNavigationController>();
  picker->setPeoplePickerDelegate(std::weak_ptr<PeoplePickerNavigationControllerDelegate>(
      std::static_pointer_cast<QMShareFolderViewController>(shared_from_this())));
  presentViewController(picker, true);
}

void QMShareFolderViewController::peoplePickerNavigationControllerDidCancel(PeoplePickerNavigationController&) {
  dismissViewControllerAnimated(true);
}

bool QMShareFolderViewController::shouldContinueAfterSelectingPerson(PeoplePickerNavigationController&,
                                                                     const std::shared_ptr<ABPerson>& person) {
  std::optional<std::string> name = person ? person->compositeName() : std::nullopt;
  std::optional<std::string> chosen;
  if (person) {
    if (auto phones = person->multiValue(kABPersonPhoneProperty); phones && phones->count() > 0) {
      for (std::size_t i = 0; i < phones->count(); ++i) {
        // The first number labelled mobile wins; with none, the last number is used. Home, mobile,
        // work gives mobile; home, work gives work.
        if (phones->labelAtIndex(i) == std::optional<std::string>(kABPersonPhoneMobileLabel)) {
          chosen = phones->valueAtIndex(i).text();
          break;
        }
      }
      if (!chosen) chosen = phones->valueAtIndex(phones->count() - 1).text();
    }
  }
  // A person without a number (or without a name to show) adds nothing.
  if (chosen && name && !name->empty()) contacts_.push_back(QMShareRecipient{*name, *chosen});
  // The field is reloaded only after the picker is gone and only if the screen still exists; the
  // reload rebuilds all tokens from contacts_.
  dismissViewControllerAnimated(true, bindWeak(weakSelf(), [](QMShareFolderViewController& screen) {
                                  if (screen.tokenField_) screen.tokenField_->reloadData();
                                }));
  // The picker is not continued past the selection; this screen dismisses the picker itself.
  return false;
}

void QMShareFolderViewController::chooseFinish(const std::vector<QMPerson>& persons) {
  // Each chosen person's number is both the shown text and the value.
  for (const auto& person : persons) contacts_.push_back(QMShareRecipient{person.tel, person.tel});
  if (tokenField_) tokenField_->reloadData();
}

// --- sending ---

void QMShareFolderViewController::actionCancel() { dismissViewControllerAnimated(true); }

void QMShareFolderViewController::showInvalidRecipient(const std::string& text) {
  QMProgressController::showFailMessage(QMShareFolderInvalidRecipientMessage(text));
}

void QMShareFolderViewController::actionSend() {
  if (!tokenField_) return;
  tokenField_->textField().resignFirstResponder();
  if (contacts_.empty()) {
    // With no tokens, text still in the entry field is taken as the one recipient, trimmed of
    // whitespace.
    const std::string typed = trimming(tokenField_->textField().text(), CharacterSet::whitespace());
    if (!CommonUtil::validateEmail(typed) && !CommonUtil::validateMobileNum(typed)) {
      showInvalidRecipient(typed);
      return;
    }
    QMProgressController::showProgressMessage(kQMShareFolderSendingText);
    send({typed});
    return;
  }
  // The activity message shows while each recipient is checked; an invalid recipient replaces it
  // with its failure, and nothing is sent.
  QMProgressController::showProgressMessage(kQMShareFolderSendingText);
  std::vector<std::string> recipients;
  for (const auto& contact : contacts_) {
    const std::string& value = contact.value;
    std::string digits;
    // Keeps only '+' and digits, so a value like "+1 (555) 010-0000" becomes "+15550100000" before
    // the mobile check.
    for (char c : value)
      if (c == '+' || (c >= '0' && c <= '9')) digits.push_back(c);
    digits = trimming(digits, CharacterSet::whitespace());
    // A valid mail address is sent unchanged; only otherwise is the digit form checked and sent.
    if (CommonUtil::validateEmail(value)) {
      recipients.push_back(value);
    } else if (CommonUtil::validateMobileNum(digits)) {
      recipients.push_back(digits);
    } else {
      // The failure takes the activity message's place.
      showInvalidRecipient(value);
      return;
    }
  }
  send(recipients);
}

void QMShareFolderViewController::send(const std::vector<std::string>& recipients) {
  // Without a file, the folder path is empty.
  const std::string folder = file_ ? file_->path() : std::string();
  auto weak = weakSelf();
  QMFileService::sharedService()->createShareGroupWithUsers(
      recipients, folder, [weak](const XRAPIResponsePtr& response, bool success, const Value&) {
        auto screen = weak.lock();
        // A screen that is already closed shows no result.
        if (!screen) return;
        // The error comes from the response, and there is none when there is no response.
        OptionalError error = response ? response->error : std::nullopt;
        screen->showSendResultTipWithSucess(success, error);
      });
}

void QMShareFolderViewController::showSendResultTipWithSucess(bool success, const OptionalError& error) {
  // The result takes the activity message's place.
  if (success) {
    QMProgressController::showSuccessMessage(kQMShareFolderSentText);
    // Only success closes the screen; after a failure the recipients stay for another try.
    dismissViewControllerAnimated(true);
    return;
  }
  QMProgressController::showFailMessage(QMShareFolderFailureText(error));
}
