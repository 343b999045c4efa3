/*
 * Builds the modal naming screen and runs its confirm and cancel actions. viewDidLoad reads the
 * mode, path, entry and album once, so callers must set them before the view loads. It builds the
 * field, icon, title and bar buttons, and a text-change observer keeps the confirm button enabled
 * only while the text differs from the loaded text. right() trims and checks the name, then does
 * one of two things. For a folder or file rename it calls the file service and finishes in
 * completions bound to a weak self. For albums it starts the album manager and leaves the outcome
 * to the notification handlers set up in registerObservers.
 */
#include "browser/QMInputViewController.h"

#include "album/model/Client/QMAlbumManager.h"
#include "album/model/Models/QMAlbum.h"
#include "app/Categories/UIKitExtensions.h"
#include "app/Navigation/QMBaseNav.h"
#include "app/View/QMProgressController.h"
#include "app/View/ViewUtil.h"
#include "browser/QMFileHelper.h"
#include "platform/core/dispatch.h"
#include "platform/core/weak_ptr.h"
#include "platform/image/named_images.h"
#include "platform/text/string_ops.h"
#include "platform/text/utf16.h"
#include "platform/ui/image_view.h"
#include "platform/ui/storyboard.h"
#include "service/Core/HTTP/ServerError.h"
#include "service/Core/Protocol/QMNotification.h"
#include "transfer/Services/QMFileService/QMFileService.h"

using namespace platform;

namespace {

// Height in points used when the field is made; viewWillAppear applies it again to both the field
// and its background so the two stay the same height.
constexpr double kFieldHeight = 36;

// Gives the predefined message for the response's error only when there is a response, an error
// and a mapped message. A null response or an unmapped error still yields the fallback text, so
// the overlay always has something to show.
std::string serverMessageOr(const XRAPIResponsePtr& response, const char* fallback) {
  if (response && response->error)
    if (auto message = predefinedServerMessage(*response->error)) return *message;
  return fallback;
}

}  // namespace

// Both scene factories make a new screen on each call, so two presentations never share a screen;
// the navigation scene wraps its own fresh screen as the root.
void QMRegisterInputStoryboard() {
  Storyboard::Definition input;
  input.scenes["QMInputViewController"] =
      Storyboard::Scene{[] { return std::make_shared<QMInputViewController>(); }, {}};
  input.scenes[kQMInputNavIdentifier] =
      Storyboard::Scene{[] { return std::make_shared<QMBaseNav>(std::make_shared<QMInputViewController>()); }, {}};
  Storyboard::registerStoryboard(kQMInputStoryboardName, std::move(input));
}

// Rules are checked in a fixed order and the first broken one wins. The order is empty, then the
// length for the mode, then the slash. Lengths count UTF-16 units, so an emoji counts two.
// Example: mode 0, a path of 190 units and the name "nnnnnnnnnn/" give 190 + 11 = 201 > 200, so
// "名称过长" is returned before the slash is checked. Any mode other than 2 or 3 gets the path-length
// rule.
std::optional<std::string> QMInputNameError(int mode, const std::string& name, const std::string& path) {
  if (name.empty()) return std::string("名称不能为空");
  const bool album = mode == QMInputModeNewAlbum || mode == QMInputModeRenameAlbum;
  if (album && utf16Length(name) > kQMInputMaxAlbumNameLength) return std::string("相册名称长度不能超过20");
  if (!album && utf16Length(name) + utf16Length(path) > kQMInputMaxPathLength) return std::string("名称过长");
  if (name.find('/') != std::string::npos) return std::string("输入包含非法字符");
  return std::nullopt;
}

Range QMInputStemRange(const std::string& text) {
  // A backslash gives location kNotFound, and textFieldDidBeginEditing then leaves the selection
  // alone.
  if (text.find('\\') != std::string::npos) return Range{kNotFound, 0};
  // rfind takes the last dot, so "report.final.pdf" keeps "report.final" as its stem.
  const auto dot = text.rfind('.');
  // With no dot the whole text is selected, measured in UTF-16 units.
  if (dot == std::string::npos) return Range{0, utf16Length(text)};
  // The dot's position is a byte offset, so the prefix is measured again in UTF-16 units. For
  // "报告.pdf" the dot is at byte 6, but the range is {0, 2}.
  return Range{0, utf16Length(std::string_view(text).substr(0, dot))};
}

QMInputViewController::QMInputViewController() = default;

QMInputViewController::~QMInputViewController() {
  // Empties the field's delegate so the field no longer refers to this screen while it is being
  // destroyed.
  if (inputField_) inputField_->setDelegate({});
}

// shared_from_this needs the screen to be owned by a shared_ptr; the storyboard factories make it
// with make_shared.
std::weak_ptr<QMInputViewController> QMInputViewController::weakSelf() {
  return std::static_pointer_cast<QMInputViewController>(shared_from_this());
}

void QMInputViewController::viewDidLoad() {
  QMBaseViewController::viewDidLoad();
  view()->setBackgroundColor(colorWithHexString("F8F8F8"));

  // Leaves a 20-point margin on each side; the flexible width keeps those margins when the view
  // resizes.
  inputField_ = std::make_shared<TextField>(Rect::make(20, 84, view()->bounds().size.width - 40, kFieldHeight));
  inputField_->setAutoresizingMask(kViewAutoresizingFlexibleWidth);
  // A 40 by 36 left view holds a 30 by 30 icon, whose image is chosen by the mode switch below.
  auto left = std::make_shared<View>(Rect::make(0, 0, 40, 36));
  auto icon = std::make_shared<ImageView>(Rect::make(8, 3, 30, 30));
  left->addSubview(icon);
  inputField_->setLeftView(left);
  inputField_->setLeftViewMode(TextFieldViewMode::Always);
  inputField_->setTextColor(colorWithHexString("333333"));
  inputField_->setClearButtonMode(TextFieldViewMode::WhileEditing);
  inputField_->setBorderStyle(TextBorderStyle::None);
  // The field's background picture lies beneath it.
  inputBackground_ = std::make_shared<ImageView>(inputField_->frame());
  inputBackground_->setAutoresizingMask(kViewAutoresizingFlexibleWidth);
  // The 3-point insets keep the image's edges from stretching when it is sized to the field.
  inputBackground_->setImage(ViewUtil::resizeableImage(imageNamed("icon_input_bg"), EdgeInsets{3, 3, 3, 3}));
  view()->addSubview(inputBackground_);
  // Passed as a weak pointer so the field does not own the screen.
  inputField_->setDelegate(std::weak_ptr<TextFieldDelegate>(
      std::static_pointer_cast<QMInputViewController>(shared_from_this())));
  view()->addSubview(inputField_);

  // default covers mode 3 and any other value, all of which are treated as an album rename.
  switch (mode_) {
    case QMInputModeNewFolder:
      setTitle("新建文件夹");
      inputField_->setPlaceholder("输入文件夹名");
      icon->setImage(imageNamed("icon_file_type_folder_40"));
      break;
    case QMInputModeRename:
      setTitle("重命名");
      // A file rename without renameFile_ leaves the field empty and the icon blank.
      if (renameFile_) {
        inputField_->setText(renameFile_->fileName);
        icon->setImage(QMFileHelper::iconImageWithFile(*renameFile_, 1));
      }
      break;
    case QMInputModeNewAlbum:
      setTitle("新建相册");
      inputField_->setPlaceholder("输入相册名");
      icon->setImage(imageNamed("icon_file_photo_album_42"));
      break;
    default:
      setTitle("重命名");
      if (albumToRename_) inputField_->setText(albumToRename_->name);
      icon->setImage(imageNamed("icon_file_photo_album_42"));
      break;
  }

  auto weak = weakSelf();
  // Both bar actions go through the weak self, so a tap after the screen is gone does nothing.
  confirm_ = ViewUtil::barButtonWith("确定", ControlAction{"right", bindWeak(weak, &QMInputViewController::right)});
  navigationItem().setRightBarButtonItem(confirm_);
  navigationItem().setLeftBarButtonItem(
      ViewUtil::barButtonWith("取消", ControlAction{"left", bindWeak(weak, &QMInputViewController::left)}));

  // Captured after the mode has filled the field. New-item modes start empty and rename modes
  // start with the current name, so confirm begins disabled in every mode and is disabled again if
  // the original text is typed back.
  originalText_ = inputField_->text();
  updateConfirmButton();
  // Listens only to this field's changes, delivered on the main queue; the observation handle is
  // kept in textObservation_.
  textObservation_ = NotificationCenter::defaultCenter().addObserver(
      kTextFieldTextDidChangeNotification, inputField_.get(), DispatchQueue::mainQueue(),
      bindWeak(weak, &QMInputViewController::textChanged));
}

void QMInputViewController::viewWillAppear(bool animated) {
  QMBaseViewController::viewWillAppear(animated);
  Rect frame = inputField_->frame();
  frame.size.height = kFieldHeight;
  inputField_->setFrame(frame);
  inputBackground_->setFrame(frame);
}

void QMInputViewController::viewDidAppear(bool animated) {
  QMBaseViewController::viewDidAppear(animated);
  // Becoming first responder begins editing, which triggers the stem selection in
  // textFieldDidBeginEditing.
  inputField_->becomeFirstResponder();
}

void QMInputViewController::registerObservers() {
  setPageName("inputView");
  auto weak = weakSelf();
  registerObserverWithNotificationBlock(
      bindWeak(weak,
               [](QMInputViewController& screen, const std::shared_ptr<QMNotification>& result) {
                 QMProgressController::dismiss();
                 // On success the screen goes without animation. The text is copied into the
                 // delayed block, so the notification posts 0.5 s later even if the screen is gone
                 // by then.
                 if (result && result->isResultOK()) {
                   screen.dismissViewControllerAnimated(false);
                   DispatchQueue::main().after(kQMInputAddToAlbumPostDelay,
                                               [text = screen.inputField_->text()] {
                                                 NotificationCenter::defaultCenter().post(
                                                     kQMUINotificationAddToNewAlbumFinish, nullptr,
                                                     Value(Dict{{"object", Value(text)}}));
                                               });
                 } else {
                   QMProgressController::showFailMessage("加入相册失败");
                 }
               }),
      kQMNotifiAddPicAlbumFinish);
  // This handler touches no screen state, so it is not bound to the screen. A missing errNo counts
  // as "0", and then nothing is shown beyond dismissing the progress overlay.
  registerObserverWithNotificationBlock(
      [](const std::shared_ptr<QMNotification>& result) {
        QMProgressController::dismiss();
        if (result && result->errNo.value_or("0") != "0") {
          const std::string message = result->msgFromErrorCode();
          QMProgressController::showFailMessage(message.empty() ? "创建相册失败" : message);
        }
      },
      kNotifiAddAlbumFinish);
  registerObserverWithNotificationBlock(
      bindWeak(weak,
               [](QMInputViewController& screen, const std::shared_ptr<QMNotification>& result) {
                 if (result && result->isResultOK()) {
                   QMProgressController::dismissWithSuccessMessage("重命名成功");
                   // The success message shows first; the dismissal waits
                   // QMProgressDismissDuration and is skipped if the screen is gone by then.
                   DispatchQueue::main().after(QMProgressDismissDuration,
                                               bindWeak(screen.weakSelf(), [](QMInputViewController& s) {
                                                 s.dismissViewControllerAnimated(true);
                                               }));
                 } else {
                   // A null result gives an empty message and so the fallback text.
                   const std::string message = result ? result->msgFromErrorCode() : std::string();
                   QMProgressController::showFailMessage(message.empty() ? "重命名相册失败" : message);
                 }
               }),
      kNotifiRenameAlbumFinish);
}

void QMInputViewController::textChanged(const Notification&) { updateConfirmButton(); }

void QMInputViewController::updateConfirmButton() {
  // confirm_ is null until viewDidLoad creates it, so calls made earlier do nothing.
  if (confirm_) confirm_->setEnabled(inputField_->text() != originalText_);
}

void QMInputViewController::textFieldDidBeginEditing(TextField& field) {
  // Only a file rename selects the stem; new names have no text and album renames have no
  // renameFile_.
  if (!renameFile_) return;
  const Range stem = QMInputStemRange(field.text());
  if (stem.location != kNotFound) field.setSelectedRange(stem);
}

// Return only ends editing; it never confirms, which stays on the "确定" button.
bool QMInputViewController::textFieldShouldReturn(TextField& field) {
  field.resignFirstResponder();
  return true;
}

// The keyboard goes first; a refused name shows its message and leaves the screen and its text
// unchanged.
void QMInputViewController::right() {
  inputField_->resignFirstResponder();
  const std::string name = trimming(inputField_->text(), CharacterSet::whitespaceAndNewline());
  if (auto refusal = QMInputNameError(mode_, name, path_)) {
    QMProgressController::showFailMessage(*refusal);
    return;
  }
  auto weak = weakSelf();
  switch (mode_) {
    case QMInputModeNewFolder:
      QMProgressController::showProgressMessage("正在新建...");
      // The completion captures the trimmed name by value and holds the screen weakly. On failure
      // the overlay shows the mapped or fallback message and the screen stays. On success
      // dismissControllerWithInput tells the delegate at once and removes the screen after
      // QMProgressDismissDuration, so the success message is seen first.
      QMFileService::sharedService()->addFolder(
          name, path_,
          bindWeak(weak, [name](QMInputViewController& screen, const XRAPIResponsePtr& response, bool success,
                                const Value&) {
            if (!success) {
              QMProgressController::dismissWithFailMessage(serverMessageOr(response, "新建失败"));
              return;
            }
            QMProgressController::dismissWithSuccessMessage("新建成功");
            screen.dismissControllerWithInput(name, QMProgressDismissDuration);
          }));
      break;
    case QMInputModeRename:
      // Without an entry to rename, this returns silently after the keyboard has gone.
      if (!renameFile_) return;
      QMProgressController::showProgressMessage("正在重命名...");
      QMFileService::sharedService()->renameFile(
          renameFile_, name,
          bindWeak(weak, [name](QMInputViewController& screen, const XRAPIResponsePtr& response, bool success,
                                const Value&) {
            if (!success) {
              QMProgressController::dismissWithFailMessage(serverMessageOr(response, "重命名失败"));
              return;
            }
            QMProgressController::dismissWithSuccessMessage("重命名成功");
            // The file service has renamed the entry and its stored row.
            if (auto delegate = screen.delegate()) delegate->inputFinish(name);
            // Unlike a new folder, a rename dismisses right away, animated, right after the
            // delegate hears the name.
            screen.dismissViewControllerAnimated(true);
          }));
      break;
    case QMInputModeNewAlbum: {
      QMProgressController::showProgressMessage("正在新建相册...");
      // The pictures are copied into the callback so it does not need the screen. Photos are added
      // only when an album came back and pictures were given. Both completions ignore their
      // outcome; success and failure are reported through the notifications handled in
      // registerObservers.
      auto pictures = pictures_;
      QMAlbumManager::sharedInstance().addAlbum(
          name, [pictures](const std::shared_ptr<QMAlbum>& album, const OptionalError&) {
            if (!album || pictures.empty()) return;
            QMAlbumManager::sharedInstance().addPhotos(pictures, album, kQMNotifiAddPicAlbumFinish,
                                                       [](bool, const OptionalError&) {});
          });
      break;
    }
    default:
      QMProgressController::showProgressMessage("正在重命名...");
      if (albumToRename_)
        QMAlbumManager::sharedInstance().renameAlbum(albumToRename_, name, [](bool, const OptionalError&) {});
      break;
  }
}

void QMInputViewController::left() {
  auto weak = weakSelf();
  // The delegate hears inputCancel in the dismissal's completion, after the transition ends, and
  // only if the screen still exists then.
  dismissViewControllerAnimated(true, bindWeak(weak, [](QMInputViewController& screen) {
                                  if (auto delegate = screen.delegate()) delegate->inputCancel();
                                }));
}

void QMInputViewController::dismissControllerWithInput(const std::string& name, double delay) {
  // The delegate is told before the delay, so it learns the name while the success message is
  // still on screen.
  if (auto delegate = this->delegate()) delegate->inputFinish(name);
  DispatchQueue::main().after(delay, bindWeak(weakSelf(), [](QMInputViewController& screen) {
                                screen.dismissViewControllerAnimated(true);
                              }));
}
