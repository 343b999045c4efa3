/*
 * Implements the composers' sheet, record and finish, and the recorder that keeps every record. A
 * composer builds a ComposeRecord from its current fields through `fields()` and shows it on its
 * Sheet after each setter and on each appearance. On its first presentation it keeps a copy of
 * those fields as its record and adds that record to the process-wide recorder state. `finish`
 * checks the result against the kind's `resultCount`, normalises the error, writes both into the
 * record and then calls the kind's `tellDelegate`. `viewDidDisappear` marks the record dismissed,
 * and `describe` turns a record into one line.
 */
#include "platform/ui/compose_controllers.h"

#include <algorithm>

#include "platform/core/check.h"
#include "platform/text/utf16.h"
#include "platform/ui/label.h"

namespace platform {
namespace {

// State shared by every composer: the records in presentation order and both class answers, which
// `reset` sets back to true.
struct RecorderState {
  std::vector<std::shared_ptr<ComposeRecord>> records;
  bool canSendText = true;
  bool canSendMail = true;
};

RecorderState& state() {
  // Allocated once and never deleted, so no destructor runs for it at exit.
  static RecorderState* s = new RecorderState();
  return *s;
}

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  // Joins with ", ": {"a", "b"} gives "a, b", and an empty list gives "".
  for (const std::string& t : texts) out += (out.empty() ? "" : ", ") + t;
  return out;
}

// The first line of the body, cut at kComposeBodyPreviewLength units.
std::string bodyPreview(const std::string& body) {
  // With no newline, `find` gives npos and `substr` keeps the whole body.
  std::string line = body.substr(0, body.find('\n'));
  if (utf16Length(line) <= kComposeBodyPreviewLength) return line;
  std::string cut;
  // Cuts only between composed characters, so a surrogate pair or a combined character is never
  // split. A character is kept only if it ends within 40 units: with one-unit characters, a
  // 45-unit line keeps 40 units plus "…".
  for (const Range& r : composedCharacterRanges(line)) {
    if (r.location + r.length > kComposeBodyPreviewLength) break;
    cut += substring(line, r).value_or(std::string());
  }
  return cut + "…";
}

const char* kindName(ComposeRecord::Kind kind) { return kind == ComposeRecord::Kind::Mail ? "mail" : "message"; }

const char* resultName(ComposeRecord::Kind kind, long result) {
  // Indexed by the result number, in the order of MessageComposeResult and MailComposeResult.
  // `finish` stores only results it has range-checked.
  static const char* const message[] = {"cancelled", "sent", "failed"};
  static const char* const mail[] = {"cancelled", "saved", "sent", "failed"};
  return kind == ComposeRecord::Kind::Mail ? mail[result] : message[result];
}

}  // namespace

// The recorder.

void ComposeRecorder::add(std::shared_ptr<ComposeRecord> record) {
  assertOnMain();
  state().records.push_back(std::move(record));
}

std::vector<std::shared_ptr<const ComposeRecord>> ComposeRecorder::records() {
  assertOnMain();
  // Hands out pointers to const, so callers cannot change the shared records.
  return {state().records.begin(), state().records.end()};
}

std::shared_ptr<const ComposeRecord> ComposeRecorder::last() {
  assertOnMain();
  // nullptr when no composer was presented since the last `reset`.
  return state().records.empty() ? nullptr : state().records.back();
}

std::vector<std::shared_ptr<const ComposeRecord>> ComposeRecorder::undismissed() {
  std::vector<std::shared_ptr<const ComposeRecord>> out;
  // Goes through `records()`, so it gets that method's main-thread assertion.
  for (const auto& r : records()) {
    if (r->waitsForDismissal()) out.push_back(r);
  }
  return out;
}

std::string ComposeRecorder::describe(const ComposeRecord& r) {
  std::string s = kindName(r.kind);
  s += " to=[" + joined(r.recipients) + "]";
  if (!r.ccRecipients.empty()) s += " cc=[" + joined(r.ccRecipients) + "]";
  if (!r.bccRecipients.empty()) s += " bcc=[" + joined(r.bccRecipients) + "]";
  if (r.kind == ComposeRecord::Kind::Mail) s += " subject=\"" + r.subject + "\"" + (r.bodyIsHTML ? " html" : "");
  s += " body=\"" + bodyPreview(r.body) + "\"";
  for (const ComposedAttachment& a : r.attachments) {
    s += " attachment=\"" + a.filename + "\" type=\"" + a.type + "\" " +
         std::to_string(a.bytes ? a.bytes->size() : 0) + " bytes";
  }
  if (!r.presentedFromClass.empty()) s += " from " + r.presentedFromClass;
  // A result means the composer was finished. "not dismissed by its delegate" marks one left on
  // screen.
  if (r.result) {
    s += std::string(" ") + resultName(r.kind, *r.result);
    if (r.error) s += " (" + r.error->domain + " " + std::to_string(r.error->code) + ")";
    s += r.dismissed ? ", dismissed" : ", not dismissed by its delegate";
  } else {
    s += r.dismissed ? " dismissed unfinished" : " waiting for a person";
  }
  return s;
}

void ComposeRecorder::reset() {
  state().records.clear();
  state().canSendText = true;
  state().canSendMail = true;
}

// The sheet: labels for what the composer holds.

class ComposerViewController::Sheet : public ViewController {
 public:
  void show(const ComposeRecord& f) {
    View& root = *view();
    // Iterates a copy of the subview list, because `removeFromSuperview` changes the list.
    for (const auto& s : std::vector<std::shared_ptr<View>>(root.subviews())) s->removeFromSuperview();
    // Labels are stacked 44 points apart, inset 15 points on each side.
    double y = 0;
    auto line = [&](const std::string& text) {
      auto label = std::make_shared<Label>();
      label->setFont(Font::systemFontOfSize(15));
      label->setText(text);
      label->setFrame(Rect::make(15, y, root.bounds().width() - 30, 44));
      label->setAutoresizingMask(kViewAutoresizingFlexibleWidth);
      root.addSubview(label);
      y += 44;
    };
    line("收件人：" + joined(f.recipients));
    // A message sheet shows only recipients, attachments and body; cc, bcc and subject appear for
    // a mail only.
    if (f.kind == ComposeRecord::Kind::Mail) {
      if (!f.ccRecipients.empty()) line("抄送：" + joined(f.ccRecipients));
      if (!f.bccRecipients.empty()) line("密送：" + joined(f.bccRecipients));
      line("主题：" + f.subject);
    }
    for (const ComposedAttachment& a : f.attachments) line(a.filename);
    if (!f.body.empty()) line(bodyPreview(f.body));
  }
};

ComposerViewController::ComposerViewController(ComposeRecord::Kind kind)
    : kind_(kind), sheet_(std::make_shared<Sheet>()) {
  sheet_->setTitle(kind == ComposeRecord::Kind::Mail ? "新邮件" : "新信息");
  setViewControllers({sheet_});
}

ComposerViewController::~ComposerViewController() = default;

void ComposerViewController::fieldsChanged() {
  // Before the sheet's view is loaded there is nothing to update; `viewWillAppear` shows the
  // fields then.
  if (sheet_->isViewLoaded()) static_cast<Sheet&>(*sheet_).show(fields());
}

void ComposerViewController::viewWillAppear(bool animated) {
  NavigationController::viewWillAppear(animated);
  static_cast<Sheet&>(*sheet_).show(fields());
  // The record is taken once and only while being presented, so appearing again does not add a
  // second record. It copies the fields as they are now, and later setters do not change it.
  if (record_ || !isBeingPresented()) return;
  record_ = std::make_shared<ComposeRecord>(fields());
  if (ViewController* from = presentingViewController()) {
    record_->presentedFrom = from->weak_from_this();
    record_->presentedFromClass = from->className();
  }
  ComposeRecorder::add(record_);
}

void ComposerViewController::viewDidDisappear(bool animated) {
  NavigationController::viewDidDisappear(animated);
  // Only a dismissal counts; being covered by another controller leaves `dismissed` false.
  if (record_ && isBeingDismissed()) record_->dismissed = true;
}

bool ComposerViewController::finish(long result, OptionalError error) {
  assertOnMain();
  // A mail has `resultCount` 4 and accepts 0 to 3; -1 or 4 is refused with nothing changed.
  if (finished_ || result < 0 || result >= resultCount()) return false;
  // The last result is Failed for both kinds: 2 for a message, 3 for a mail.
  const bool failed = result == resultCount() - 1;
  if (!failed || kind_ == ComposeRecord::Kind::Message) {
    error.reset();  // only a failed mail carries an error
  } else if (!error) {
    error = Error(kMailComposeErrorDomain, kMailComposeErrorCodeSendFailed, std::string("the mail could not be sent"));
  }
  // Set before the delegate runs, so a finish made from inside the delegate is refused.
  finished_ = true;
  if (record_) {
    record_->result = result;
    record_->error = error;
  }
  // The delegate dismisses, which may release the last owner.
  auto self = shared_from_this();
  tellDelegate(result, error);
  return true;
}

// The message composer.

MessageComposeViewController::MessageComposeViewController() : ComposerViewController(ComposeRecord::Kind::Message) {}

// A class-wide answer kept in the shared state, not per composer.
bool MessageComposeViewController::canSendText() { return state().canSendText; }
void MessageComposeViewController::setCanSendText(bool can) { state().canSendText = can; }

void MessageComposeViewController::setRecipients(std::vector<std::string> recipients) {
  recipients_ = std::move(recipients);
  fieldsChanged();
}

void MessageComposeViewController::setBody(std::string body) {
  body_ = std::move(body);
  fieldsChanged();
}

// Always answers true.
bool MessageComposeViewController::addAttachmentData(Bytes bytes, std::string typeIdentifier, std::string filename) {
  attachments_.push_back(
      {std::make_shared<const Bytes>(std::move(bytes)), std::move(typeIdentifier), std::move(filename)});
  fieldsChanged();
  return true;
}

ComposeRecord MessageComposeViewController::fields() const {
  // `presentedFrom`, `result` and the other presentation fields keep their defaults here;
  // `viewWillAppear` and `finish` fill them in the record.
  ComposeRecord r;
  r.kind = ComposeRecord::Kind::Message;
  r.recipients = recipients_;
  r.body = body_;
  r.attachments = attachments_;
  return r;
}

void MessageComposeViewController::tellDelegate(long result, const OptionalError&) {
  auto delegate = delegate_.lock();
  if (!delegate) return;
  // `delegateCalls` grows only when a live delegate is actually told.
  if (record()) ++record()->delegateCalls;
  // The cast holds because `finish` only passes 0 to 2 here.
  delegate->messageComposeViewControllerDidFinishWithResult(*this, static_cast<MessageComposeResult>(result));
}

// The mail composer.

MailComposeViewController::MailComposeViewController() : ComposerViewController(ComposeRecord::Kind::Mail) {}

bool MailComposeViewController::canSendMail() { return state().canSendMail; }
void MailComposeViewController::setCanSendMail(bool can) { state().canSendMail = can; }

void MailComposeViewController::setToRecipients(std::vector<std::string> recipients) {
  to_ = std::move(recipients);
  fieldsChanged();
}

void MailComposeViewController::setCcRecipients(std::vector<std::string> recipients) {
  cc_ = std::move(recipients);
  fieldsChanged();
}

void MailComposeViewController::setBccRecipients(std::vector<std::string> recipients) {
  bcc_ = std::move(recipients);
  fieldsChanged();
}

void MailComposeViewController::setSubject(std::string subject) {
  subject_ = std::move(subject);
  fieldsChanged();
}

void MailComposeViewController::setMessageBody(std::string body, bool isHTML) {
  body_ = std::move(body);
  html_ = isHTML;
  fieldsChanged();
}

void MailComposeViewController::addAttachmentData(Bytes bytes, std::string mimeType, std::string filename) {
  attachments_.push_back({std::make_shared<const Bytes>(std::move(bytes)), std::move(mimeType), std::move(filename)});
  fieldsChanged();
}

ComposeRecord MailComposeViewController::fields() const {
  ComposeRecord r;
  r.kind = ComposeRecord::Kind::Mail;
  r.recipients = to_;
  r.ccRecipients = cc_;
  r.bccRecipients = bcc_;
  r.subject = subject_;
  r.body = body_;
  r.bodyIsHTML = html_;
  r.attachments = attachments_;
  return r;
}

void MailComposeViewController::tellDelegate(long result, const OptionalError& error) {
  auto delegate = delegate_.lock();
  if (!delegate) return;
  if (record()) ++record()->delegateCalls;
  // `error` is set only for Failed (3), because `finish` clears it for every other result.
  delegate->mailComposeControllerDidFinishWithResult(*this, static_cast<MailComposeResult>(result), error);
}

}  // namespace platform
