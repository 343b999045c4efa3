// Restart safety of a placed order: a process running the order is killed
// (SIGKILL) after its processing record is stored, or between two photo
// uploads; the next process reads the record back, rebuilds the order and
// retries it, which ends in one confirmed order and no record.
//
// The process that gets killed is this test program started again with
// PLIMBO_PRINT_CRASH_CHILD set: its global test environment runs the order
// against the parent's local print service and never returns to the tests.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "print/Networking/GLWLoginRegTask.h"
#include "print/orders/GLWImageUploadWrapper.h"
#include "print/orders/GLWOrdersToHandle.h"
#include "print/orders/GLWProcessingOrderTasks.h"
#include "print/orders/GLWProjectTasks.h"
#include "print/orders/GLWServerProject.h"
#include "print/orders/test_support.h"
#include "print/screens/GLWKitScreens.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/window.h"

extern char** environ;

namespace {

using platform::Dict;
using platform::MainLoop;
using platform::Value;

constexpr const char* kChildVariable = "PLIMBO_PRINT_CRASH_CHILD";
constexpr const char* kPassword = "secret";

// What the child is told, one field a line.
struct ChildPlan {
  std::string root, baseURL, appKey, secret, email, kill;  // kill: "record" or "upload"
  std::string encode() const {
    return root + "\n" + baseURL + "\n" + appKey + "\n" + secret + "\n" + email + "\n" + kill + "\n";
  }
  static ChildPlan decode(const std::string& text) {
    std::istringstream in(text);
    ChildPlan s;
    for (std::string* field : {&s.root, &s.baseURL, &s.appKey, &s.secret, &s.email, &s.kill}) std::getline(in, *field);
    return s;
  }
};

pid_t startThisTestAsChild(const std::string& value) {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  std::string assignment = std::string(kChildVariable) + "=" + value;
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back(assignment.data());
  env.push_back(nullptr);
  std::string self = "/proc/self/exe";
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, env.data()) != 0) return 0;
  return pid;
}

// Runs one task to its report (at most 20 s); its model or nothing.
Value runTask(const std::function<std::shared_ptr<GLWTask>(std::shared_ptr<HeardTask>)>& make) {
  auto heard = std::make_shared<HeardTask>();
  make(heard)->start();
  if (!MainLoop::shared().runUntil([&] { return heard->calls > 0; }, 20) || heard->error) return Value();
  return heard->object;
}

// Kills its own process at the first photo uploaded.
class KillAtFirstUpload : public platform::ViewController, public GLWImageUploadWrapperDelegate {
 public:
  void uploadingImageOutOf(std::int32_t, std::int32_t) override { ::kill(::getpid(), SIGKILL); }
};

// The killed process: checks out an order of two photos, stores its record
// and processes it until the kill (exit 1 when it is never reached).
int runChild(const ChildPlan& plan) {
  platform::Paths::setRoot(plan.root);
  MainLoop::shared().bindToCurrentThread();
  platform::UserDefaults::standard().reload();
  auto& kit = GLWWidgetController::sharedController();
  GLWPartnerCredentials cn;
  cn.initialEndpoint = platform::URL::parse(plan.baseURL + "/");
  cn.appKey = plan.appKey;
  cn.secret = plan.secret;
  cn.cobrand = "plimbo";
  kit.setCredentials({{"glimpera_cn", cn}});
  kit.setGlobalWebsite("glimpera_cn");
  if (runTask([&](auto d) { return std::make_shared<GLWLoginTask>(kit.auth(), plan.email, kPassword, d); }).isNull() &&
      !kit.auth()->getLoginSettings())
    return 2;
  auto local = std::make_shared<GLWProject>(std::string("Prints"), 1001, 1, 1.0);
  auto category = std::make_shared<GLWSurfaceCategory>();
  category->name = "Prints";
  category->surfaces.emplace();
  for (int i = 1; i <= 2; ++i) {
    category->surfaces->push_back(std::make_shared<GLWSurface>());
    category->surfaces->back()->surfaceNumber = Value(i);
  }
  local->surfaceCategories = std::vector<std::shared_ptr<GLWSurfaceCategory>>{category};
  auto project = runTask([&](auto d) { return std::make_shared<GLWSaveProjectTask>(kit.auth(), local, d); })
                     .object<GLWProject>();
  if (!project) return 3;
  int n = 0;
  for (auto& surface : *project->surfaceCategories->front()->surfaces) {
    auto photo = std::make_shared<GLWUserPhotoImage>();
    photo->img = GLWImage::imageFromURL(*platform::URL::parse("https://photos.example/" + std::to_string(n++) + ".jpg"));
    surface->userPhotoImages = std::vector<std::shared_ptr<GLWUserPhotoImage>>{photo};
  }
  auto draft = std::make_shared<GLWOrder>();
  auto item = std::make_shared<GLWOrderLineItem>();
  item->quantity = Value(1);
  item->itemPrice = Value(9.5);
  item->projectId = project->projectId;
  draft->lineItems.push_back(item);
  auto order = runTask([&](auto d) { return std::make_shared<GLWSaveOrderTask>(kit.auth(), draft, d); })
                   .object<GLWOrder>();
  if (!order) return 4;
  // The checkout's record: the order, its payment kind, its photos.
  Dict record = order->toJSON();
  record["orderPlacedDate"] = Value(800000000.0);
  record["kGLWProcessingOrderType"] = Value(1);
  record["kGLWProcessingOrderProjectImageCount"] = Value(2);
  record["kGLWProcessingOrderServerProject"] = Value(project->toJSONForRetry());
  runTask([&](auto d) { return std::make_shared<GLWSaveProcessingOrderTask>(kit.auth(), record, d); });
  if (plan.kill == "record") ::kill(::getpid(), SIGKILL);
  auto screen = std::make_shared<KillAtFirstUpload>();
  auto wrapper = std::make_shared<GLWImageUploadWrapper>(kit.auth(), 2, project, order, nullptr);
  wrapper->setOrderPlaceState(1);
  wrapper->setDelegate(screen);
  wrapper->segmentedNumber = 1;
  kit.addProcessingImageUploadWrapper(wrapper);
  wrapper->startUpload();
  MainLoop::shared().runUntil([] { return false; }, 30);
  return 1;
}

[[maybe_unused]] const bool kCrashChild = [] {
  class Child : public ::testing::Environment {
   public:
    void SetUp() override {
      if (const char* value = std::getenv(kChildVariable)) ::_exit(runChild(ChildPlan::decode(value)));
    }
  };
  ::testing::AddGlobalTestEnvironment(new Child());
  return true;
}();

class ProcessingCrashTest : public PrintOrdersTest {};

TEST_F(ProcessingCrashTest, AnOrderKilledMidwayIsFoundAgainAndRetriedToOneConfirmedOrder) {
  for (const char* kill : {"record", "upload"}) {
    SCOPED_TRACE(kill);
    const auto ordersBefore = print->ordersOf(kUser).size();
    const auto uploadsBefore = print->photoUploads().size();
    const ChildPlan plan{root.path() + "/child-" + kill, service.baseURL(), appKey, secret, kUser, kill};
    const pid_t child = startThisTestAsChild(plan.encode());
    ASSERT_NE(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child ended with " << status;
    EXPECT_EQ(print->photoUploads().size() - uploadsBefore, std::string(kill) == "upload" ? 1u : 0u);

    // The next process finds the record and retries the order.
    auto heard = run([&](auto d) { return std::make_shared<GLWGetProcessingOrdersTask>(controller().auth(), d); });
    const platform::List records = heard->object.list();
    ASSERT_EQ(records.size(), 1u);
    // The orders-to-handle screen shows the record; its row follows the retry.
    platform::UiDriver driver;
    auto screen = std::make_shared<GLWOrderToHandleController>();
    screen->setChildThread(platform::DispatchQueue::globalQueue());
    screen->setOrdersToHandle(records);
    driver.window().setRootViewController(std::make_shared<platform::NavigationController>(screen));
    driver.settle();
    const std::string orderId = records[0]["orderId"].text();
    ASSERT_TRUE(screen->statusLabelOf(orderId)) << driver.dump();
    GLWReadOrderTaskForOrderToHandleDelegate::handleOrder(screen, records[0].dict(), true);
    ASSERT_TRUE(MainLoop::shared().runUntil(
        [&] { return screen->statusLabelOf(orderId)->text() == "Succeed to submit order"; }, 30));
    EXPECT_FALSE(screen->offersButtons(orderId));
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return print->appDataOf(kUser).empty(); }, 10));
    const auto orders = print->ordersOf(kUser);
    ASSERT_EQ(orders.size(), ordersBefore + 1);
    EXPECT_EQ(orders.back()["status"], Value("CONFIRMED"));
    EXPECT_EQ(orders.back()["orderId"], records[0]["orderId"]);
    // The record's deletion answers before the screen's window goes.
    ASSERT_TRUE(MainLoop::shared().runUntil([] { return platform::AwaitedAnswers::owed() == 0; }, 10));
    driver.window().setRootViewController(nullptr);
    driver.settle();
  }
}

}  // namespace
