/*
 * Exercises the message and mail composers the way a sharing screen uses them. Sharer is the
 * window's root controller. It presents a composer from itself, or runs a fallback when the device
 * cannot send. As the composer's delegate it records each result and error, and it dismisses the
 * composer unless `dismisses` is false. Each test shares or presents, advances the UI driver's
 * clock through the modal transition so the composer is on screen, then checks what
 * ComposeRecorder captured, the dump's labels and what finishComposer delivers. finishComposer
 * only works on a composer that has finished sliding up and is not covered.
 */
#include "platform/ui/compose_controllers.h"

#include <gtest/gtest.h>

#include "platform/core/log.h"
#include "platform/image/codec.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/ui_driver.h"

namespace platform {
namespace {

// A caller as the share dispatch is one: it presents the composers from its
// screen, falls back when the device cannot send, and, as their delegate,
// dismisses them (unless told not to) whatever the result.
class Sharer : public ViewController,
               public MessageComposeViewControllerDelegate,
               public MailComposeViewControllerDelegate {
 public:
  // Cleared by a test to leave the composer on screen after its result, so that the recorder's
  // undismissed list can be checked.
  bool dismisses = true;
  // One entry per delegate call. The result is cast to long so that message and mail results
  // compare against the same plain numbers.
  std::vector<long> results;
  // Kept in step with `results`: a message result adds nullopt, and a mail result adds the error
  // the composer handed over.
  std::vector<OptionalError> errors;

  // When canSendText is false, only the alert is shown and no composer is made; the fallback test
  // relies on this to find no records at all.
  void shareByMessage(const std::string& body, std::optional<Bytes> picture) {
    if (!MessageComposeViewController::canSendText()) {
      AlertView::create("", "设备无法发送短信", {}, std::string("我知道了"))->show();
      return;
    }
    auto composer = std::make_shared<MessageComposeViewController>();
    // shared_from_this yields a pointer typed as the base class, so it is cast down to Sharer to
    // serve as the delegate. This needs Sharer to be owned by a shared_ptr, as the fixture makes
    // it.
    composer->setMessageComposeDelegate(std::static_pointer_cast<Sharer>(shared_from_this()));
    composer->setBody(body);
    // The type and file name given here are exactly what the message test reads back from the
    // record.
    if (picture) composer->addAttachmentData(*picture, "cover.data", "cover.png");
    presentViewController(composer, true);
  }

  void shareByMail(const std::string& subject, const std::string& body, std::optional<Bytes> picture) {
    if (!MailComposeViewController::canSendMail()) {
      // The fallback opens the bare mailto: URL; the fallback test expects it to be the only
      // opened URL.
      Application::shared().openURL(URL::parse("mailto:").value());
      return;
    }
    auto composer = std::make_shared<MailComposeViewController>();
    composer->setMailComposeDelegate(std::static_pointer_cast<Sharer>(shared_from_this()));
    composer->setSubject(subject);
    // false marks the body as plain text, which the mail test checks through bodyIsHTML.
    composer->setMessageBody(body, false);
    if (picture) composer->addAttachmentData(*picture, "", "cover.jpg");
    presentViewController(composer, true);
  }

  // Dismissal only starts a transition, so the composer stays the presented controller until the
  // driver advances the clock by kModalTransitionDuration.
  void messageComposeViewControllerDidFinishWithResult(MessageComposeViewController&,
                                                       MessageComposeResult result) override {
    results.push_back(static_cast<long>(result));
    errors.push_back(std::nullopt);
    if (dismisses) dismissViewControllerAnimated(true);
  }

  // Unlike the message callback, this one hands the delegate an error, which the composer decides
  // from the result; the mail test's cases pin that choice down.
  void mailComposeControllerDidFinishWithResult(MailComposeViewController&, MailComposeResult result,
                                                const OptionalError& error) override {
    results.push_back(static_cast<long>(result));
    errors.push_back(error);
    if (dismisses) dismissViewControllerAnimated(true);
  }
};

// A small opaque 16 by 8 bitmap encoded as JPEG. Tests compare these bytes with the recorded
// attachment to show the data is kept byte for byte.
Bytes jpegPicture() {
  Bitmap bitmap = Bitmap::filled(16, 8, {200, 30, 60, 255});
  return encodeJPEG(bitmap, JPEGOptions{}).value();
}

class ComposeTest : public ::testing::Test {
 protected:
  // Sharer becomes the root, and the window is settled, so that it is on screen before anything is
  // presented from it.
  ComposeTest() {
    sharer_ = std::make_shared<Sharer>();
    ui_.window().setRootViewController(sharer_);
    ui_.settle();
  }

  // The composer slides up; a person can answer it once it is there.
  void presented() { ui_.advance(kModalTransitionDuration); }

  UiDriver ui_;
  std::shared_ptr<Sharer> sharer_;
};

// The composer is presented but not yet answered: its record is not finished, and it is still
// Sharer's presented controller.
TEST_F(ComposeTest, AMessageWithAPictureIsRecordedByteForByteAndShownOnItsSheet) {
  const Bytes picture = jpegPicture();
  const std::string body = "我通过《云舟》给你分享了照片，快来看看吧！https://share.example/a/K1";
  sharer_->shareByMessage(body, picture);
  presented();

  auto record = ComposeRecorder::last();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->kind, ComposeRecord::Kind::Message);
  EXPECT_EQ(record->body, body);
  EXPECT_TRUE(record->recipients.empty());
  ASSERT_EQ(record->attachments.size(), 1u);
  EXPECT_EQ(*record->attachments[0].bytes, picture);
  EXPECT_EQ(record->attachments[0].type, "cover.data");
  EXPECT_EQ(record->attachments[0].filename, "cover.png");
  // presentedFrom is weak, so it is locked before it is compared with the fixture's shared
  // pointer.
  EXPECT_EQ(record->presentedFrom.lock(), sharer_);
  EXPECT_EQ(record->presentedFromClass, "Sharer");
  EXPECT_FALSE(record->finished());

  const std::string dump = ui_.dump();
  EXPECT_NE(dump.find("NavigationBarTitleView text=\"新信息\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("Label text=\"收件人：\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("Label text=\"cover.png\""), std::string::npos) << dump;
  // The body's first 40 units, then the ellipsis.
  EXPECT_NE(dump.find("Label text=\"我通过《云舟》给你分享了照片，快来看看吧！https://share.examp…\""), std::string::npos)
      << dump;
  EXPECT_EQ(&ui_.composer(), sharer_->presentedViewController());
}

// Three rounds, one for each message result 0, 1 and 2. results is cleared per round, but the
// records accumulate, so three records remain at the end.
TEST_F(ComposeTest, EachMessageResultReachesTheDelegateOnceAndItsDismissalRemovesTheComposer) {
  for (long result : {0L, 1L, 2L}) {
    SCOPED_TRACE(result);
    sharer_->results.clear();
    sharer_->shareByMessage("hi", std::nullopt);
    presented();
    auto record = ComposeRecorder::last();
    // The delegate runs during finishComposer, before any time passes; dismissal completes only
    // after the advance below.
    ui_.finishComposer(result);
    EXPECT_EQ(sharer_->results, std::vector<long>{result});
    EXPECT_EQ(record->result, result);
    EXPECT_EQ(record->delegateCalls, 1);
    // The dismissal runs its transition; the composer leaves at its end.
    ASSERT_TRUE(sharer_->presentedViewController());
    EXPECT_FALSE(record->dismissed);
    ui_.advance(kModalTransitionDuration);
    EXPECT_FALSE(sharer_->presentedViewController());
    EXPECT_TRUE(record->dismissed);
    EXPECT_FALSE(record->error);
  }
  EXPECT_EQ(ComposeRecorder::records().size(), 3u);
  EXPECT_TRUE(ComposeRecorder::undismissed().empty());
  EXPECT_THROW(ui_.finishComposer(1), UiDriverError);  // none left
}

// With dismisses false, the delegate hears the result but never dismisses, so the composer stays
// on screen and in the recorder's undismissed list.
TEST_F(ComposeTest, AComposerItsDelegateDoesNotDismissStaysAndTheRecorderSaysSo) {
  sharer_->dismisses = false;
  sharer_->shareByMessage("hi", std::nullopt);
  presented();
  ui_.finishComposer(1);
  // Twice the transition: long enough that a dismissal, had one started, would already have ended.
  ui_.advance(kModalTransitionDuration * 2);
  EXPECT_EQ(sharer_->results, std::vector<long>{1});
  ASSERT_TRUE(sharer_->presentedViewController());
  EXPECT_NE(ui_.dump().find("NavigationBarTitleView text=\"新信息\""), std::string::npos);
  auto waiting = ComposeRecorder::undismissed();
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_TRUE(waiting[0]->waitsForDismissal());
  EXPECT_NE(ComposeRecorder::describe(*waiting[0]).find("sent, not dismissed by its delegate"), std::string::npos)
      << ComposeRecorder::describe(*waiting[0]);
  // A person cannot finish it a second time, and the delegate hears nothing more.
  EXPECT_THROW(ui_.finishComposer(0), UiDriverError);
  EXPECT_EQ(waiting[0]->delegateCalls, 1);
}

// Both sending flags are off, so neither share presents anything: the message share shows an
// alert, and the mail share opens a URL.
TEST_F(ComposeTest, WithoutSendingTheCallersFallbackRunsAndNothingIsPresented) {
  MessageComposeViewController::setCanSendText(false);
  MailComposeViewController::setCanSendMail(false);
  sharer_->shareByMessage("hi", jpegPicture());
  EXPECT_EQ(ui_.alert().message(), "设备无法发送短信");
  EXPECT_EQ(ui_.alert().buttons(), std::vector<std::string>{"我知道了"});
  ui_.alert().tap("我知道了");
  // The alert is tapped away and its animation run out before the mail share begins.
  ui_.advance(kAlertAnimationDuration);

  sharer_->shareByMail("s", "b", jpegPicture());
  ui_.settle();
  ASSERT_EQ(Application::shared().openedURLs().size(), 1u);
  EXPECT_EQ(Application::shared().openedURLs()[0].absoluteString(), "mailto:");

  EXPECT_FALSE(sharer_->presentedViewController());
  EXPECT_TRUE(ComposeRecorder::records().empty());
  EXPECT_THROW(ui_.composer(), UiDriverError);
}

TEST_F(ComposeTest, AMailIsRecordedAsGivenAndEachOfItsResultsReachesTheDelegate) {
  const Bytes picture = jpegPicture();
  // Each case pairs a result with the error handed in and the error the delegate should see.
  struct Case {
    long result;
    OptionalError given;
    OptionalError expected;
  };
  const Error quota("MFMailComposeErrorDomain", 1, std::string("quota"));
  const Error sendFailed(kMailComposeErrorDomain, kMailComposeErrorCodeSendFailed, Value());
  // Result 2 with an error delivers none. Result 3 passes a given error through. Result 3 without
  // an error gets the mail domain's send-failed error.
  const Case cases[] = {{0, std::nullopt, std::nullopt},
                        {1, std::nullopt, std::nullopt},
                        {2, quota, std::nullopt},  // an error goes only with a failure
                        {3, quota, quota},
                        {3, std::nullopt, sendFailed}};
  // Each round shares the same subject, body and picture afresh, then checks the record before
  // finishing the composer.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    sharer_->results.clear();
    sharer_->errors.clear();
    sharer_->shareByMail("你的朋友通过云舟给你分享了文件'a.txt'", "hi，链接如下\n    https://x/f/K", picture);
    presented();
    auto record = ComposeRecorder::last();
    EXPECT_EQ(record->kind, ComposeRecord::Kind::Mail);
    EXPECT_EQ(record->subject, "你的朋友通过云舟给你分享了文件'a.txt'");
    EXPECT_EQ(record->body, "hi，链接如下\n    https://x/f/K");
    EXPECT_FALSE(record->bodyIsHTML);
    ASSERT_EQ(record->attachments.size(), 1u);
    EXPECT_EQ(record->attachments[0].type, "");
    EXPECT_EQ(record->attachments[0].filename, "cover.jpg");
    EXPECT_EQ(*record->attachments[0].bytes, picture);
    const std::string dump = ui_.dump();
    EXPECT_NE(dump.find("Label text=\"主题：你的朋友通过云舟给你分享了文件'a.txt'\""), std::string::npos) << dump;
    // Only the body's first line appears as this label; the indented link after the newline is not
    // part of it.
    EXPECT_NE(dump.find("Label text=\"hi，链接如下\""), std::string::npos) << dump;

    ui_.finishComposer(c.result, c.given);
    EXPECT_EQ(sharer_->results, std::vector<long>{c.result});
    ASSERT_EQ(sharer_->errors.size(), 1u);
    // For a present error, only its domain and code are compared, not the rest of it.
    EXPECT_EQ(sharer_->errors[0].has_value(), c.expected.has_value());
    if (c.expected) {
      EXPECT_EQ(sharer_->errors[0]->domain, c.expected->domain);
      EXPECT_EQ(sharer_->errors[0]->code, c.expected->code);
    }
    EXPECT_EQ(record->result, c.result);
    ui_.advance(kModalTransitionDuration);
    EXPECT_TRUE(record->dismissed);
    EXPECT_FALSE(sharer_->presentedViewController());
  }
}

// The composer is presented directly without animation, so settle is enough to show it. Results 4
// and -1 lie outside the mail range 0 to 3; both are refused, and the composer stays unfinished.
TEST_F(ComposeTest, AMailShowsItsRecipientsAndAResultOutOfRangeIsRefused) {
  auto composer = std::make_shared<MailComposeViewController>();
  composer->setToRecipients({"a@example.com", "b@example.com"});
  composer->setCcRecipients({"c@example.com"});
  composer->setBccRecipients({"d@example.com"});
  composer->setMessageBody("<p>hi</p>", true);
  sharer_->presentViewController(composer, false);
  ui_.settle();
  const std::string dump = ui_.dump();
  EXPECT_NE(dump.find("Label text=\"收件人：a@example.com, b@example.com\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("Label text=\"抄送：c@example.com\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("Label text=\"密送：d@example.com\""), std::string::npos) << dump;
  EXPECT_TRUE(ComposeRecorder::last()->bodyIsHTML);
  EXPECT_EQ(ComposeRecorder::last()->ccRecipients, std::vector<std::string>{"c@example.com"});
  EXPECT_THROW(ui_.finishComposer(4), UiDriverError);
  EXPECT_THROW(ui_.finishComposer(-1), UiDriverError);
  EXPECT_FALSE(composer->isFinished());
}

// Sharer is already presenting another controller, so the composer is refused. A warning is
// logged, the completion never runs and no record is made.
TEST_F(ComposeTest, AComposerFromAScreenThatAlreadyPresentsIsRefusedWithTheWarning) {
  auto other = std::make_shared<ViewController>();
  sharer_->presentViewController(other, false);
  ui_.settle();
  LogCapture log;
  bool completed = false;
  auto composer = std::make_shared<MessageComposeViewController>();
  sharer_->presentViewController(composer, true, [&] { completed = true; });
  ui_.advance(kModalTransitionDuration);
  EXPECT_TRUE(log.contains("Warning: Attempt to present <MessageComposeViewController: "));
  EXPECT_TRUE(log.contains("which is already presenting <ViewController: "));
  EXPECT_FALSE(completed);
  EXPECT_EQ(sharer_->presentedViewController(), other.get());
  EXPECT_TRUE(ComposeRecorder::records().empty());
  EXPECT_THROW(ui_.finishComposer(1), UiDriverError);
}

// finishComposer fails twice: first while the composer is still sliding up, and again once another
// controller covers it. The delegate hears nothing either time.
TEST_F(ComposeTest, AComposerCoveredByAnotherPresentationCannotBeFinished) {
  sharer_->shareByMessage("hi", std::nullopt);
  EXPECT_THROW(ui_.finishComposer(1), UiDriverError);  // still sliding up
  presented();
  ui_.composer().presentViewController(std::make_shared<ViewController>(), false);
  ui_.settle();
  try {
    ui_.finishComposer(1);
    FAIL() << "a covered composer was finished";
  } catch (const UiDriverError& e) {
    EXPECT_NE(std::string(e.what()).find("covered by <ViewController: "), std::string::npos) << e.what();
  }
  EXPECT_TRUE(sharer_->results.empty());
}

}  // namespace
}  // namespace platform
