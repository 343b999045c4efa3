// The hand-off of a file to another application: the open-in menu on a
// phone and on a tablet, answered with an application and with a cancel,
// the options menu's preview, and a type no application takes.
#include "platform/outside/document_interaction.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/ui/bars.h"
#include "platform/ui/modal_registry.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_driver.h"

using namespace platform;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The root screen doubles as the delegate, recording each callback as text in `heard` so that
// tests can check their order.
class HostScreen : public ViewController, public DocumentInteractionControllerDelegate {
 public:
  std::vector<std::string> heard;
  // Decides whether the screen answers itself as the preview presenter, and so whether an options
  // menu starts with the preview button.
  bool offersPreview = true;
  ViewController* documentInteractionControllerViewControllerForPreview(DocumentInteractionController&) override {
    return offersPreview ? this : nullptr;
  }
  void documentInteractionControllerWillBeginSendingToApplication(DocumentInteractionController&,
                                                                  const std::string& app) override {
    heard.push_back("will begin " + app);
  }
  void documentInteractionControllerDidEndSendingToApplication(DocumentInteractionController&,
                                                                const std::string& app) override {
    heard.push_back("did end " + app);
  }
  void documentInteractionControllerDidDismissOpenInMenu(DocumentInteractionController&) override {
    heard.push_back("dismissed open-in");
  }
  void documentInteractionControllerDidDismissOptionsMenu(DocumentInteractionController&) override {
    heard.push_back("dismissed options");
  }
};

class DocumentInteractionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // "Reader" lists upper-case "PDF" to exercise the case-blind comparison, and "Files" takes
    // "*", so it appears for every type.
    setInstalledDocumentApplications({{"WPS", {"pdf", "docx"}}, {"Reader", {"PDF"}}, {"Notes", {"txt"}},
                                      {"Files", {"*"}}});
  }
  // The table is process-wide, so it is cleared after each test to keep later tests from seeing
  // these applications.
  void TearDown() override { setInstalledDocumentApplications({}); }

  std::shared_ptr<HostScreen> show(UiDriver& ui) {
    auto screen = std::make_shared<HostScreen>();
    ui.window().setRootViewController(screen);
    ui.settle();
    return screen;
  }
  // The delegate is held weakly, so the returned controller talks to the screen only while the
  // test keeps the screen.
  std::shared_ptr<DocumentInteractionController> controllerFor(const std::string& path,
                                                                const std::shared_ptr<HostScreen>& screen) {
    auto c = DocumentInteractionController::interactionControllerWithURL(*URL::fileURL(path));
    c->setDelegate(screen);
    return c;
  }
};

TEST_F(DocumentInteractionTest, OnAPhoneTheMenuListsTheApplicationsForTheTypeAndAnswersWithOneOrACancel) {
  UiDriver ui;
  auto screen = show(ui);
  auto doc = controllerFor("/tmp/Caches/报告.PDF", screen);
  // The upper-case extension still matches "pdf" and "PDF"; "Files" comes last because it is last
  // in the table.
  EXPECT_THAT(doc->applicationsForFile(), ElementsAre("WPS", "Reader", "Files"));

  ASSERT_TRUE(doc->presentOpenInMenuFromRect(screen->view()->bounds(), *screen->view(), true));
  // Four buttons, so the cancel button is index 3, the last.
  EXPECT_THAT(ui.dump(), HasSubstr("alerts: open-in file=\"报告.PDF\" buttons=[0 \"WPS\", 1 \"Reader\", 2 \"Files\", "
                                   "3 \"取消\" cancel] from rect {{0, 0}, {375, 667}} in View {{0, 0}, {375, 667}}"));
  // A phone's menu is no popover, so the driver refuses the tap outside.
  EXPECT_THROW(ui.alert().tapOutside(), UiDriverError);  // a phone's menu takes no tap outside
  ui.alert().tap("Reader");
  EXPECT_THAT(screen->heard, ElementsAre("will begin Reader", "did end Reader", "dismissed open-in"));
  EXPECT_THAT(doc->sentTo(), ElementsAre(DocumentInteractionController::HandOff{
                                 "Reader", URL::fileURL("/tmp/Caches/报告.PDF")->absoluteString()}));
  // Answering removes the menu from the registry.
  EXPECT_TRUE(ModalRegistry::items().empty());

  screen->heard.clear();
  // The same controller shows a second menu; a cancel adds no hand-off, so `sentTo` still holds
  // one.
  ASSERT_TRUE(doc->presentOpenInMenuFromRect(Rect::make(0, 617, 375, 50), *screen->view(), true));
  ui.alert().tap(kOpenInCancelTitle);
  EXPECT_THAT(screen->heard, ElementsAre("dismissed open-in"));
  EXPECT_EQ(doc->sentTo().size(), 1u);
  EXPECT_FALSE(doc->isMenuShown());
}

TEST_F(DocumentInteractionTest, OnATabletTheMenuIsAPopoverPointingAtTheRectangleOrTheItem) {
  // The tablet profile makes the device idiom Pad, so menus become popovers.
  UiDriver ui(ScreenProfile::tablet768x1024);
  auto screen = show(ui);
  // A navigation controller is needed to host the bar button item that the second menu points at.
  auto nav = std::make_shared<NavigationController>(screen);
  ui.window().setRootViewController(nav);
  auto open = std::make_shared<BarButtonItem>("打开", BarButtonItemStyle::Plain, ControlAction{"open:", [] {}});
  screen->navigationItem().setLeftBarButtonItem(open);
  ui.settle();
  auto doc = controllerFor("/tmp/notes.txt", screen);

  // "notes.txt" matches Notes and the "*" entry, so the cancel button is index 2.
  ASSERT_TRUE(doc->presentOpenInMenuFromRect(Rect::make(600, 974, 44, 50), *screen->view(), true));
  EXPECT_THAT(ui.dump(), HasSubstr("alerts: open-in file=\"notes.txt\" buttons=[0 \"Notes\", 1 \"Files\", 2 \"取消\" "
                                   "cancel not-shown] popover from rect {{600, 974}, {44, 50}} in View"));
  // The cancel button is not shown on a popover, so tapping it throws; the tap outside then
  // cancels.
  EXPECT_THROW(ui.alert().tap(kOpenInCancelTitle), UiDriverError);
  ui.alert().tapOutside();
  EXPECT_THAT(screen->heard, ElementsAre("dismissed open-in"));

  // The bar button item is described by its title, "打开".
  ASSERT_TRUE(doc->presentOpenInMenuFromBarButtonItem(*open, true));
  EXPECT_THAT(ui.dump(), HasSubstr("popover from bar-button-item \"打开\""));
  ui.alert().tap("Notes");
  // `heard` is not cleared here, so the first menu's did-dismiss is still at the front.
  EXPECT_THAT(screen->heard, ElementsAre("dismissed open-in", "will begin Notes", "did end Notes", "dismissed open-in"));
  EXPECT_EQ(doc->sentTo().back().application, "Notes");
}

TEST_F(DocumentInteractionTest, ATypeNoApplicationTakesAnswersFalseAndShowsNothing) {
  // Replaces the fixture's table with one that has no "*" entry, so a zip file and a file with no
  // extension match nothing.
  setInstalledDocumentApplications({{"WPS", {"pdf"}}, {"Notes", {"txt"}}});
  UiDriver ui;
  auto screen = show(ui);
  for (const char* path : {"/tmp/archive.zip", "/tmp/no-extension"}) {
    auto doc = controllerFor(path, screen);
    EXPECT_FALSE(doc->presentOpenInMenuFromRect(screen->view()->bounds(), *screen->view(), true));
    EXPECT_FALSE(doc->presentOptionsMenuFromRect(screen->view()->bounds(), *screen->view(), true));
    EXPECT_TRUE(ModalRegistry::items().empty());
    EXPECT_THAT(ui.dump(), Not(HasSubstr("alerts:")));
  }
  // Nothing was shown, so no delegate callback ran.
  EXPECT_TRUE(screen->heard.empty());
}

TEST_F(DocumentInteractionTest, TheOptionsMenuOffersAPreviewFromTheDelegatesController) {
  UiDriver ui;
  auto screen = show(ui);
  auto doc = controllerFor("/tmp/报告.pdf", screen);
  ASSERT_TRUE(doc->presentOptionsMenuFromRect(screen->view()->bounds(), *screen->view(), true));
  // The options menu puts the preview button before the three applications, making the cancel
  // button index 4.
  EXPECT_THAT(ui.dump(), HasSubstr("alerts: options file=\"报告.pdf\" buttons=[0 \"预览\", 1 \"WPS\", 2 \"Reader\", "
                                   "3 \"Files\", 4 \"取消\" cancel]"));
  ui.alert().tap(kOpenInPreviewTitle);
  // Advancing by the transition duration lets the presented preview appear in the dump.
  ui.advance(kModalTransitionDuration);
  EXPECT_THAT(screen->heard, ElementsAre("dismissed options"));
  EXPECT_THAT(ui.dump(), HasSubstr("Label text=\"PDF 文件\""));
  // A preview is no hand-off.
  EXPECT_TRUE(doc->sentTo().empty());

  screen->offersPreview = false;
  // The presented preview is taken down first, so the next menu can be shown from the screen.
  screen->dismissViewControllerAnimated(false);
  ui.settle();
  ASSERT_TRUE(doc->presentOptionsMenuFromRect(screen->view()->bounds(), *screen->view(), true));
  // Without a preview presenter, the options menu starts with the first application.
  EXPECT_THAT(ui.dump(), HasSubstr("buttons=[0 \"WPS\""));
  // Dismissing answers as a cancel, which adds a second "dismissed options".
  doc->dismissMenuAnimated(true);
  EXPECT_THAT(screen->heard, ElementsAre("dismissed options", "dismissed options"));
}

}  // namespace
