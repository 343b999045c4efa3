// QMShareFolderViewController: the invitation to share one of the user's
// cloud folders. The person collects recipients as tokens in a token field
// (typed e-mail addresses or mobile numbers, or persons picked from the
// address book) and sends; the drive then creates a share group of them on
// the folder ("createShareGroup" through the file service).
//
// Made from the storyboard "QMShareFolderStoryboard": the navigation scene
// "QMShareFolderNav" holds a new screen; the caller sets `file` (the folder)
// and `path` (the folder shown when the person chose to share; kept, not
// sent) and presents the navigation controller, animated.
//
// Recipients: one record per token, in the tokens' order: the token's text
// and its recipient value (the text itself for a typed token, the chosen
// number for a picked person). A dragged token moves its record too, and two
// tokens with one text keep their own values.
//
// A picked person: the first phone number labelled mobile, else the last
// one; the token shows the person's composite name; a person without numbers
// (or without a name) adds nothing. The picker never goes on to a person's
// values.
//
// Sending: with no tokens the trimmed typed text is the only recipient;
// otherwise every value is resolved in order (an e-mail address as it is,
// else its digits and "+" must form a mobile number). The first value that
// is neither shows "<first 11 characters>...不是合法手机号或者邮箱" (the
// text whole and "..." from 11 characters on) and nothing is sent. Else
// "正在发送..." and the file service's request; success shows "发送成功"
// and closes the screen; a failure shows the server's code's text (14201,
// 10723, 10245) or "发送失败", and the screen stays with its tokens.
//
// Threads: main thread only. Ownership: the screen owns its views and
// records; the request's completion holds the screen weakly (a screen
// closed meanwhile shows nothing). Failure: shown as above; nothing throws.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ViewController/QMBaseViewController.h"
#include "platform/core/error.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/people_picker.h"
#include "platform/ui/table_view_cell.h"
#include "share/CTTokenField/CTTokenField.h"
#include "transfer/Services/QMFileService/QMFile.h"

inline constexpr const char* kQMShareFolderStoryboardName = "QMShareFolderStoryboard";
inline constexpr const char* kQMShareFolderNavIdentifier = "QMShareFolderNav";
inline constexpr const char* kQMShareFolderTitle = "共享文件夹邀请";
inline constexpr const char* kQMShareFolderLabelText = "收件人：";
inline constexpr const char* kQMShareFolderSendingText = "正在发送...";
inline constexpr const char* kQMShareFolderSentText = "发送成功";
inline constexpr const char* kQMShareFolderFailedText = "发送失败";
inline constexpr const char* kQMContactCellNibName = "QMContactCell";
inline constexpr double kQMShareFolderRowHeight = 35;

// A person chosen in a contact list.
struct QMPerson {
  std::string name;
  std::string tel;
};

class QMContactCell;

class QMContactCellDelegate {
 public:
  virtual ~QMContactCellDelegate() = default;
  virtual void selectBtnClicked(QMContactCell& cell) = 0;
};

// A row of a contact list with a tick button.
class QMContactCell : public platform::TableViewCell {
 public:
  // The first object of the nib "QMContactCell", with its delegate set.
  static std::shared_ptr<QMContactCell> getInstanceDelegate(std::weak_ptr<QMContactCellDelegate> delegate);

  explicit QMContactCell(std::string reuseIdentifier = kQMContactCellNibName);

  platform::Label& name() const { return *name_; }
  platform::Label& tel() const { return *tel_; }
  platform::Button& selectBtn() const { return *selectBtn_; }
  bool beSelect() const { return beSelect_; }
  // Stores the flag; the tick shows "checkbox_checked" or "checkbox_uncheck".
  void setBeSelect(bool selected);
  const std::optional<platform::IndexPath>& indexPath() const { return indexPath_; }
  void setIndexPath(std::optional<platform::IndexPath> indexPath) { indexPath_ = indexPath; }
  void setDelegate(std::weak_ptr<QMContactCellDelegate> delegate) { delegate_ = std::move(delegate); }
  void selectBtnClick();

 private:
  std::shared_ptr<platform::Label> name_;
  std::shared_ptr<platform::Label> tel_;
  std::shared_ptr<platform::Button> selectBtn_;
  bool beSelect_ = false;
  std::weak_ptr<QMContactCellDelegate> delegate_;
  std::optional<platform::IndexPath> indexPath_;
};

// One token's recipient: its text and the value sent for it.
struct QMShareRecipient {
  std::string text;
  std::string value;
  friend bool operator==(const QMShareRecipient&, const QMShareRecipient&) = default;
};

class QMShareFolderViewController : public QMBaseViewController,
                                    public CTTokenFieldDataSource,
                                    public CTTokenFieldDelegate,
                                    public platform::PeoplePickerNavigationControllerDelegate {
 public:
  static std::optional<std::string> storyboardName() { return std::string(kQMShareFolderStoryboardName); }
  static std::optional<std::string> navStoryboardIdentifier() { return std::string(kQMShareFolderNavIdentifier); }

  QMShareFolderViewController();
  ~QMShareFolderViewController() override;

  const std::shared_ptr<QMFile>& file() const { return file_; }
  void setFile(std::shared_ptr<QMFile> file) { file_ = std::move(file); }
  const std::string& path() const { return path_; }
  void setPath(std::string path) { path_ = std::move(path); }

  // The tokens' texts, in order.
  std::vector<std::string> users() const;
  // One record per token, in order.
  const std::vector<QMShareRecipient>& contacts() const { return contacts_; }
  const std::shared_ptr<CTTokenField>& tokenField() const { return tokenField_; }
  const std::shared_ptr<platform::View>& infoView() const { return infoView_; }
  const std::shared_ptr<platform::Label>& infoLabel() const { return infoLabel_; }
  const std::shared_ptr<platform::Button>& addButton() const { return addButton_; }

  // --- actions ---
  void actionCancel();
  void actionSend();
  void addButtonClick();
  // Appends the persons of a contact list (their numbers as texts and values) and reloads.
  void chooseFinish(const std::vector<QMPerson>& persons);
  void showSendResultTipWithSucess(bool success, const platform::OptionalError& error);

  // --- view controller ---
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewDidLayoutSubviews() override;

  // --- token field ---
  std::size_t numberOfTokensInTokenField(CTTokenField& field) override;
  std::shared_ptr<CTTokenView> tokenViewAtIndex(CTTokenField& field, std::size_t index) override;
  bool shouldAddTokenViewWithText(CTTokenField& field, const std::string& text) override { return true; }
  void willAddTokenViewWithText(CTTokenField& field, const std::string& text, std::size_t index) override;
  void willRemoveTokenViewAtIndex(CTTokenField& field, std::size_t index) override;
  void willMoveTokenViewFromIndex(CTTokenField& field, std::size_t from, std::size_t to) override;
  std::optional<double> heightForRowInTokenField(CTTokenField& field) override { return kQMShareFolderRowHeight; }
  std::optional<std::shared_ptr<platform::Button>> addButtonInTokenField(CTTokenField& field) override {
    return std::shared_ptr<platform::Button>();
  }
  void willChangeFrameWithInfo(CTTokenField& field, const platform::Dict& info) override;

  // --- people picker ---
  void peoplePickerNavigationControllerDidCancel(platform::PeoplePickerNavigationController& picker) override;
  bool shouldContinueAfterSelectingPerson(platform::PeoplePickerNavigationController& picker,
                                          const std::shared_ptr<platform::ABPerson>& person) override;
  bool shouldContinueAfterSelectingPerson(platform::PeoplePickerNavigationController& picker,
                                          const std::shared_ptr<platform::ABPerson>& person,
                                          platform::ABPropertyID property,
                                          platform::ABMultiValueIdentifier identifier) override {
    return false;
  }

 private:
  std::weak_ptr<QMShareFolderViewController> weakSelf();
  void send(const std::vector<std::string>& recipients);
  void showInvalidRecipient(const std::string& text);

  std::shared_ptr<QMFile> file_;
  std::string path_;
  std::vector<QMShareRecipient> contacts_;
  std::shared_ptr<CTTokenField> tokenField_;
  std::shared_ptr<platform::View> infoView_;
  std::shared_ptr<platform::Label> infoLabel_;
  std::shared_ptr<platform::Button> addButton_;
  double contentTop_ = 0;
};

// The message for a recipient that is neither an address nor a mobile number.
std::string QMShareFolderInvalidRecipientMessage(const std::string& text);
// The text shown for a failed send.
std::string QMShareFolderFailureText(const platform::OptionalError& error);

// Registers the storyboard "QMShareFolderStoryboard" and the nib "QMContactCell".
void QMRegisterShareFolderStoryboard();
