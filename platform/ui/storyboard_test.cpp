/*
 * Tests nib loading, storyboard scenes and segues against registries filled in SetUp. Nibs set
 * outlets through the owner they are passed, and PinScreen takes its view from a nib. GuideScreen
 * writes each prepareForSegue to a journal, and RecordedSegue writes its perform to the same
 * journal, so the order of preparation and performance can be checked. The error cases check each
 * exception's name and a regex of its reason.
 */
#include "platform/ui/storyboard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/core/log.h"
#include "platform/ui/exception.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/recording_controller.h"
#include "platform/ui/ui_driver.h"

using namespace platform;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

namespace {

// A panel whose nib sets two outlets through its owner.
struct GuidePanel : View {
  // Set by the QMAfterLoginGuideView nib only when that nib is given a GuidePanel owner.
  std::shared_ptr<View> confirmButton;
  std::shared_ptr<View> cancelButton;
};

// A screen whose view and one outlet come from its nib.
struct PinScreen : RecordingController {
  // The third argument is the nib name that the test reads back through nibName().
  explicit PinScreen(std::shared_ptr<LifeCycleJournal> journal) : RecordingController("Pin", journal, "PinlockView") {}
  std::shared_ptr<View> field;
  void viewDidLoad() override {
    RecordingController::viewDidLoad();
    // Passes only if the nib, which assigns field before setView, has run before viewDidLoad.
    EXPECT_NE(field, nullptr) << "outlets are set before viewDidLoad";
  }
};

// A screen of a storyboard that records its segues.
struct GuideScreen : RecordingController {
  using RecordingController::RecordingController;
  std::shared_ptr<LifeCycleJournal> segues;
  void prepareForSegue(StoryboardSegue& segue, const Value& sender) override {
    // Every scene of this storyboard makes a RecordingController, so the cast does not yield null
    // here.
    auto* destination = dynamic_cast<RecordingController*>(&segue.destinationViewController());
    segues->write("prepare " + segue.identifier() + " for " + destination->name() + " from " + sender.text());
  }
};

struct RecordedSegue : StoryboardSegue {
  using StoryboardSegue::StoryboardSegue;
  // Static because the segue is built by a factory with no access to the fixture; SetUp points it
  // at the fixture's segues journal.
  static inline std::shared_ptr<LifeCycleJournal> journal;
  // Only records, so a segue of this type neither pushes nor presents.
  void perform() override { journal->write("perform " + identifier()); }
};

class StoryboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Answers the panel and a second plain view. With a null or non-GuidePanel owner, the outlets
    // are simply not set.
    Nib::registerNib("QMAfterLoginGuideView", [](Responder* owner) -> std::vector<std::shared_ptr<Responder>> {
      auto panel = std::make_shared<GuidePanel>();
      auto* guide = dynamic_cast<GuidePanel*>(owner);
      auto confirm = std::make_shared<View>();
      auto cancel = std::make_shared<View>();
      panel->addSubview(confirm);
      panel->addSubview(cancel);
      if (guide) {
        guide->confirmButton = confirm;
        guide->cancelButton = cancel;
      }
      return {panel, std::make_shared<View>()};
    });
    Nib::registerNib("PinlockView", [](Responder* owner) -> std::vector<std::shared_ptr<Responder>> {
      // A dynamic_cast to a reference throws std::bad_cast for an owner that is not a PinScreen.
      auto& screen = dynamic_cast<PinScreen&>(*owner);
      auto view = std::make_shared<View>(Rect::make(0, 0, 320, 480));
      screen.field = std::make_shared<View>();
      view->addSubview(screen.field);
      screen.setView(view);
      return {view};
    });
    // Makes no objects and never calls setView, so a controller loading it raises the
    // missing-view-outlet error.
    Nib::registerNib("Empty", [](Responder*) { return std::vector<std::shared_ptr<Responder>>{}; });
    RecordedSegue::journal = segues;
    // Copies of the journal pointers are captured because the registered definition stays in the
    // process-wide registry after this fixture is destroyed.
    auto j = journal;
    auto s = segues;
    // The initial scene is QMGuideViewController. Its segues are showLogin (empty factory, so the
    // base show segue), presentRegister (PresentSegue) and recorded (RecordedSegue, to Login).
    Storyboard::registerStoryboard(
        "LoginStoryboard",
        {"QMGuideViewController",
         {{"QMGuideViewController",
           {[j, s] {
              auto guide = std::make_shared<GuideScreen>("Guide", j);
              guide->segues = s;
              return guide;
            },
            {{"showLogin", {"Login", {}}},
             {"presentRegister", {"Register", Storyboard::segueOf<PresentSegue>()}},
             {"recorded", {"Login", Storyboard::segueOf<RecordedSegue>()}}}}},
          {"Login", {[j] { return std::make_shared<RecordingController>("Login", j); }, {}}},
          {"Register", {[j] { return std::make_shared<RecordingController>("Register", j); }, {}}}}});
  }

  UiDriver ui;
  std::shared_ptr<LifeCycleJournal> journal = std::make_shared<LifeCycleJournal>();
  std::shared_ptr<LifeCycleJournal> segues = std::make_shared<LifeCycleJournal>();
};

}  // namespace

TEST_F(StoryboardTest, NibsMakeTheirTopLevelObjectsInOrderAndSetTheOwnersOutlets) {
  LogCapture log;
  GuidePanel owner;
  // The owner is a plain stack object, so its outlets share ownership of views that the returned
  // panel also holds.
  const auto objects = Nib::loadNibNamed("QMAfterLoginGuideView", &owner);
  ASSERT_EQ(objects.size(), 2u);
  auto panel = std::dynamic_pointer_cast<GuidePanel>(objects[0]);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(owner.confirmButton->superview(), panel.get());
  EXPECT_EQ(owner.cancelButton->superview(), panel.get());
  EXPECT_TRUE(log.contains("nib \"QMAfterLoginGuideView\" loaded"));

  // A controller made with a nib name takes its view from the nib, as its owner.
  auto pin = std::make_shared<PinScreen>(journal);
  EXPECT_EQ(pin->nibName(), "PinlockView");
  // The first view() call loads the nib, with the controller as its owner.
  View& view = *pin->view();
  EXPECT_EQ(view.frame(), Rect::make(0, 0, 320, 480));
  EXPECT_EQ(pin->field->superview(), &view);
  EXPECT_EQ(view.owner(), pin.get());
  // Only viewDidLoad is journaled; the nib itself writes nothing.
  EXPECT_THAT(journal->take(), ElementsAre("Pin viewDidLoad"));
}

TEST_F(StoryboardTest, UnknownNibsStoryboardsScenesAndSeguesRaiseAsThePlatformDoes) {
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* name;
    const char* reason;
  };
  // Made before the cases so that the segue case has a controller that knows its storyboard and
  // scene.
  auto guide = Storyboard::storyboardWithName("LoginStoryboard")->instantiateInitialViewController();
  // Reasons are regular expressions, hence the escaped parentheses and brackets and the
  // 0x[0-9a-f]+ pattern in the receiver descriptions.
  const Case cases[] = {
      {"nib", [] { Nib::loadNibNamed("Nope", nullptr); }, kInternalInconsistencyException,
       "Could not load NIB in bundle: 'NSBundle <main> \\(loaded\\)' with name 'Nope'"},
      {"controller's nib", [] { std::make_shared<ViewController>("Nope")->view(); }, kInternalInconsistencyException,
       "Could not load NIB in bundle: 'NSBundle <main> \\(loaded\\)' with name 'Nope'"},
      {"nib without the view", [] { std::make_shared<ViewController>("Empty")->view(); },
       kInternalInconsistencyException,
       "-\\[ViewController _loadViewFromNibNamed:bundle:\\] loaded the \"Empty\" nib but the view outlet was not set."},
      {"storyboard", [] { Storyboard::storyboardWithName("Nope"); }, kInvalidArgumentException,
       "Could not find a storyboard named 'Nope' in bundle NSBundle <main> \\(loaded\\)"},
      {"scene", [] { Storyboard::storyboardWithName("LoginStoryboard")->instantiateViewControllerWithIdentifier("Nope"); },
       kInvalidArgumentException,
       "Storyboard \\(<Storyboard: LoginStoryboard>\\) doesn't contain a view controller with identifier 'Nope'"},
      {"segue", [&] { guide->performSegueWithIdentifier("Nope"); }, kInvalidArgumentException,
       "Receiver \\(<GuideScreen: 0x[0-9a-f]+>\\) has no segue with identifier 'Nope'"},
      {"segue of a controller from no storyboard",
       [] { std::make_shared<ViewController>()->performSegueWithIdentifier("showLogin"); }, kInvalidArgumentException,
       "Receiver \\(<ViewController: 0x[0-9a-f]+>\\) has no segue with identifier 'showLogin'"},
  };
  for (const Case& c : cases) {
    try {
      // An exception other than platform::Exception escapes the catch and fails the test.
      c.call();
      ADD_FAILURE() << c.what << ": nothing raised";
    } catch (const Exception& e) {
      EXPECT_EQ(e.name(), c.name) << c.what;
      EXPECT_THAT(e.reason(), MatchesRegex(c.reason)) << c.what;
    }
  }
}

TEST_F(StoryboardTest, ScenesByIdentifierAndSeguesPreparedBeforeTheyPerform) {
  LogCapture log;
  auto storyboard = Storyboard::storyboardWithName("LoginStoryboard");
  auto guide = storyboard->instantiateViewControllerWithIdentifier("QMGuideViewController");
  auto again = storyboard->instantiateViewControllerWithIdentifier("QMGuideViewController");
  // Each instantiation runs the scene's make function anew.
  EXPECT_NE(guide, again) << "a new controller every time";
  EXPECT_EQ(guide->storyboard(), storyboard);
  EXPECT_EQ(storyboard->instantiateInitialViewController()->storyboard(), storyboard);
  EXPECT_TRUE(log.contains("storyboard \"LoginStoryboard\" loaded"));
  EXPECT_TRUE(log.contains("scene \"QMGuideViewController\" of storyboard \"LoginStoryboard\" instantiated"));

  // The show segue pushes inside a navigation controller.
  auto nav = std::make_shared<NavigationController>(guide);
  ui.window().setRootViewController(nav);
  ui.settle();
  // prepareForSegue runs inside this call, before the push starts.
  guide->performSegueWithIdentifier("showLogin", Value("the button"));
  EXPECT_THAT(segues->take(), ElementsAre("prepare showLogin for Login from the button"));
  // The push animates, and the test checks the two-controller stack only after the transition
  // duration.
  ui.advance(kPushTransitionDuration);
  ASSERT_EQ(nav->viewControllers().size(), 2u);
  EXPECT_EQ(dynamic_cast<RecordingController&>(*nav->topViewController()).name(), "Login");
  EXPECT_TRUE(log.contains("segue \"showLogin\" of storyboard \"LoginStoryboard\" from scene "
                           "\"QMGuideViewController\" to \"Login\""));

  // A segue subclass performs after the preparation; the present segue presents.
  guide->performSegueWithIdentifier("recorded", Value("code"));
  // Both entries come from the same call: prepare first, then the subclass's perform, which only
  // writes to the journal.
  EXPECT_THAT(segues->take(), ElementsAre("prepare recorded for Login from code", "perform recorded"));
  guide->performSegueWithIdentifier("presentRegister", Value("code"));
  ui.advance(kModalTransitionDuration);
  // PresentSegue presents from the guide even though the guide is inside a navigation controller;
  // the test reads the presented Register controller back through nav.
  EXPECT_THAT(segues->take(), ElementsAre("prepare presentRegister for Register from code"));
  EXPECT_EQ(dynamic_cast<RecordingController&>(*nav->presentedViewController()).name(), "Register");
}
