// The message and mail composers: the sheets in which a person writes a text
// message or a mail that the application filled in, and sends, saves or
// cancels it. Nothing is sent anywhere: each composer presented is recorded
// (`ComposeRecorder`) with what the application put into it, and finishes
// only when a person finishes it (the drivers' `finishComposer`,
// ui_driver.h and app_driver.h).
//
// Both are navigation controllers presented as any view controller
// (view_controller.h: refused with the platform's warning when the context
// already presents, and so on). Their sheet shows what they hold as labels,
// so that a dump shows it: the recipients ("收件人：" and the addresses
// joined by ", "; a mail also "抄送：" and "密送：" when it has such
// recipients), a mail's subject ("主题：" and the subject), one label per
// attachment with its file name, and the start of the body (its first line,
// at most kComposeBodyPreviewLength UTF-16 units, "…" when cut).
//
// Finishing: a person's finish sets the result (and, for a failed mail, the
// error) and calls the delegate's finish method once. A composer never
// dismisses itself, as on the platform: the delegate must dismiss it (from
// its presenter, or the composer's `dismissViewControllerAnimated`). A
// composer that is finished and not dismissed stays on screen, and its
// record says so, so that a caller's missing dismissal shows in its tests.
// A composer finishes once; a second finish is refused.
//
// Whether the device can send at all (`canSendText`, `canSendMail`) is a
// class question, true until a test says otherwise; a caller asks it before
// making a composer and takes its own fallback when it is false (the
// composer itself does not ask).
//
// ComposeRecorder: one record per composer presented, in the order of their
// presentations, taken when the presentation starts (a refused presentation
// records nothing): the kind, the recipients, the subject, the body and its
// HTML flag, the attachments with their bytes (shared with the composer, not
// copied again), the type identifier (message) or MIME type (mail) and file
// name of each, as given; the controller it was presented from; then the
// result and error when finished, how many times the delegate was told, and
// whether it was dismissed afterwards. `reset` (also run by the tests'
// driver's clean model) forgets the records and sets both class questions
// back to true.
//
// Threads: main thread only. Ownership: the presenter owns a presented
// composer; the delegate is held weakly; records are shared between the
// recorder and their composer. Failure: a finish with a result out of range,
// or on a finished composer, answers false and changes nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/value.h"
#include "platform/ui/navigation_controller.h"

namespace platform {

enum class MessageComposeResult { Cancelled = 0, Sent = 1, Failed = 2 };
enum class MailComposeResult { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3 };

inline constexpr const char* kMailComposeErrorDomain = "MFMailComposeErrorDomain";
inline constexpr std::int64_t kMailComposeErrorCodeSaveFailed = 0;
inline constexpr std::int64_t kMailComposeErrorCodeSendFailed = 1;

// How much of the body the sheet shows, in UTF-16 units.
inline constexpr std::size_t kComposeBodyPreviewLength = 40;

struct ComposedAttachment {
  std::shared_ptr<const Bytes> bytes;
  std::string type;  // a message's type identifier, a mail's MIME type
  std::string filename;
};

struct ComposeRecord {
  enum class Kind { Message, Mail };
  Kind kind = Kind::Message;
  std::vector<std::string> recipients;  // a message's recipients, a mail's "to"
  std::vector<std::string> ccRecipients;
  std::vector<std::string> bccRecipients;
  std::string subject;
  std::string body;
  bool bodyIsHTML = false;
  std::vector<ComposedAttachment> attachments;
  // The controller it was presented from (the presentation context), and
  // its class name.
  std::weak_ptr<ViewController> presentedFrom;
  std::string presentedFromClass;
  // Set by the finish: the result as its number, and a failed mail's error.
  std::optional<long> result;
  OptionalError error;
  int delegateCalls = 0;
  // Dismissed, by anyone, after the presentation.
  bool dismissed = false;

  bool finished() const { return result.has_value(); }
  // Finished, and still not dismissed: its delegate did not dismiss it.
  bool waitsForDismissal() const { return finished() && !dismissed; }
};

class ComposeRecorder {
 public:
  static std::vector<std::shared_ptr<const ComposeRecord>> records();
  // The newest record, or nullptr.
  static std::shared_ptr<const ComposeRecord> last();
  // The finished composers that nobody dismissed.
  static std::vector<std::shared_ptr<const ComposeRecord>> undismissed();
  // One line: kind, fields, attachments (name, type, size), result and state.
  static std::string describe(const ComposeRecord& record);
  static void reset();

 private:
  friend class ComposerViewController;
  static void add(std::shared_ptr<ComposeRecord> record);
};

// What both composers share: the record, the sheet and the finish.
class ComposerViewController : public NavigationController {
 public:
  ~ComposerViewController() override;

  ComposeRecord::Kind kind() const { return kind_; }
  // Its record, from the start of its presentation; nullptr before.
  const std::shared_ptr<ComposeRecord>& record() const { return record_; }
  bool isFinished() const { return finished_; }
  // A person finishes it with `result` (the number of the kind's result);
  // `error` goes with a failed mail (a default send error when none is
  // given) and is dropped otherwise. False when the result is out of range
  // or the composer finished already.
  bool finish(long result, OptionalError error = std::nullopt);

  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

 protected:
  explicit ComposerViewController(ComposeRecord::Kind kind);
  // The fields as they stand now, for the record and the sheet.
  virtual ComposeRecord fields() const = 0;
  virtual long resultCount() const = 0;
  // Tells the delegate, when there is one.
  virtual void tellDelegate(long result, const OptionalError& error) = 0;
  // Shows the fields again on the sheet (after a setter).
  void fieldsChanged();

 private:
  class Sheet;
  ComposeRecord::Kind kind_;
  std::shared_ptr<ViewController> sheet_;
  std::shared_ptr<ComposeRecord> record_;
  bool finished_ = false;
};

class MessageComposeViewController;

class MessageComposeViewControllerDelegate {
 public:
  virtual ~MessageComposeViewControllerDelegate() = default;
  virtual void messageComposeViewControllerDidFinishWithResult(MessageComposeViewController& controller,
                                                               MessageComposeResult result) = 0;
};

class MessageComposeViewController : public ComposerViewController {
 public:
  MessageComposeViewController();

  static bool canSendText();
  // Tests: what `canSendText` answers.
  static void setCanSendText(bool can);

  const std::vector<std::string>& recipients() const { return recipients_; }
  void setRecipients(std::vector<std::string> recipients);
  const std::string& body() const { return body_; }
  void setBody(std::string body);
  // Attaches the bytes under a type identifier and a file name; true.
  bool addAttachmentData(Bytes bytes, std::string typeIdentifier, std::string filename);
  const std::vector<ComposedAttachment>& attachments() const { return attachments_; }

  std::shared_ptr<MessageComposeViewControllerDelegate> messageComposeDelegate() const { return delegate_.lock(); }
  void setMessageComposeDelegate(std::weak_ptr<MessageComposeViewControllerDelegate> delegate) {
    delegate_ = std::move(delegate);
  }

 protected:
  ComposeRecord fields() const override;
  long resultCount() const override { return 3; }
  void tellDelegate(long result, const OptionalError& error) override;

 private:
  std::vector<std::string> recipients_;
  std::string body_;
  std::vector<ComposedAttachment> attachments_;
  std::weak_ptr<MessageComposeViewControllerDelegate> delegate_;
};

class MailComposeViewController;

class MailComposeViewControllerDelegate {
 public:
  virtual ~MailComposeViewControllerDelegate() = default;
  // `error` only with MailComposeResult::Failed.
  virtual void mailComposeControllerDidFinishWithResult(MailComposeViewController& controller,
                                                        MailComposeResult result, const OptionalError& error) = 0;
};

class MailComposeViewController : public ComposerViewController {
 public:
  MailComposeViewController();

  static bool canSendMail();
  // Tests: what `canSendMail` answers.
  static void setCanSendMail(bool can);

  const std::vector<std::string>& toRecipients() const { return to_; }
  void setToRecipients(std::vector<std::string> recipients);
  const std::vector<std::string>& ccRecipients() const { return cc_; }
  void setCcRecipients(std::vector<std::string> recipients);
  const std::vector<std::string>& bccRecipients() const { return bcc_; }
  void setBccRecipients(std::vector<std::string> recipients);
  const std::string& subject() const { return subject_; }
  void setSubject(std::string subject);
  const std::string& messageBody() const { return body_; }
  bool isBodyHTML() const { return html_; }
  void setMessageBody(std::string body, bool isHTML);
  // Attaches the bytes under a MIME type (empty allowed) and a file name.
  void addAttachmentData(Bytes bytes, std::string mimeType, std::string filename);
  const std::vector<ComposedAttachment>& attachments() const { return attachments_; }

  std::shared_ptr<MailComposeViewControllerDelegate> mailComposeDelegate() const { return delegate_.lock(); }
  void setMailComposeDelegate(std::weak_ptr<MailComposeViewControllerDelegate> delegate) {
    delegate_ = std::move(delegate);
  }

 protected:
  ComposeRecord fields() const override;
  long resultCount() const override { return 4; }
  void tellDelegate(long result, const OptionalError& error) override;

 private:
  std::vector<std::string> to_, cc_, bcc_;
  std::string subject_;
  std::string body_;
  bool html_ = false;
  std::vector<ComposedAttachment> attachments_;
  std::weak_ptr<MailComposeViewControllerDelegate> delegate_;
};

}  // namespace platform
