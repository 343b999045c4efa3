/*
 * Tests the two name helpers as plain functions, then drives a presented screen through a fixture
 * with a fake gateway and drive. The screen tests cover refusals, a new folder, a server failure,
 * a file rename and cancel. The delegate's calls are recorded as lines such as "finish <name>" and
 * "cancel". The last test checks the operation overlay's layout, its blurred background and the
 * calls it makes to its delegate.
 */
#include "browser/QMInputViewController.h"

#include <gtest/gtest.h>

#include "browser/QMFileOperationView.h"
#include "browser/test_support.h"
#include "platform/image/effects.h"
#include "platform/ui/snapshot.h"
#include "platform/ui/text_field.h"

namespace {

using browsertest::ActionsFixture;
using browsertest::Heard;
using platform::Range;

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(QMInputNameRules, TheFirstBrokenRuleGivesItsMessage) {
  // 1 + 189 = 190 units, so a 10-unit name reaches exactly 200 and passes, while 11 units make 201
  // and are refused.
  const std::string path190 = "/" + repeat("p", 189);
  struct Case {
    int mode;
    std::string name, path;
    std::optional<std::string> refusal;
  };
  // Only "/" is refused, so a backslash or colon passes; each case expects the first broken rule
  // or nothing.
  const Case cases[] = {
      {0, "", "/", "名称不能为空"},
      {0, "a/b", "/", "输入包含非法字符"},
      {1, "a\\b", "/", std::nullopt},
      {1, "a:b", "/", std::nullopt},
      {0, repeat("n", 10), path190, std::nullopt},
      {0, repeat("n", 11), path190, "名称过长"},
      // An emoji counts two UTF-16 units: 9 + 2 = 11.
      {0, repeat("n", 8) + "😀", path190, std::nullopt},
      {0, repeat("n", 9) + "😀", path190, "名称过长"},
      {2, repeat("相", 20), "/", std::nullopt},
      {2, repeat("相", 21), "/", "相册名称长度不能超过20"},
      {3, repeat("a", 19) + "😀", "/", "相册名称长度不能超过20"},
      // The length rule comes before the slash.
      {0, repeat("n", 10) + "/", path190, "名称过长"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QMInputNameError(c.mode, c.name, c.path), c.refusal);
  }
}

TEST(QMInputNameRules, TheStemIsUpToTheLastDotAndNothingWithABackslash) {
  // 12 is the length of "report.final"; the second dot decides the stem.
  EXPECT_EQ(QMInputStemRange("report.final.pdf"), (Range{0, 12}));
  EXPECT_EQ(QMInputStemRange("README"), (Range{0, 6}));
  // The stem is counted in UTF-16 units, 2, not in the 6 bytes before the dot.
  EXPECT_EQ(QMInputStemRange("报告.pdf"), (Range{0, 2}));
  EXPECT_EQ(QMInputStemRange("a\\b.txt").location, platform::kNotFound);
}

class QMInputViewControllerTest : public ActionsFixture {
 protected:
  // The input over a base screen, for a folder of `path`.
  QMInputViewController& present(int mode, const std::string& path, std::shared_ptr<QMFile> file = nullptr) {
    auto& nav = showNavigation();
    auto made = QMBaseViewController::initNavFromStoryboard<QMInputViewController>();
    auto* inputNav = dynamic_cast<platform::NavigationController*>(made.get());
    EXPECT_TRUE(inputNav);
    auto* input = dynamic_cast<QMInputViewController*>(inputNav->topViewController());
    input->setDelegate(heard_);
    input->setPath(path);
    input->setRenameFile(std::move(file));
    input->setMode(mode);
    nav.topViewController()->presentViewController(made, true);
    ui_->advance(platform::kModalTransitionDuration);
    return *input;
  }
  bool inputShown() const { return navigation_->presentedViewController() != nullptr; }

  std::shared_ptr<Heard> heard_ = std::make_shared<Heard>();
};

TEST_F(QMInputViewControllerTest, ARefusedNameShowsItsMessageAndSendsNothing) {
  auto& input = present(QMInputModeNewFolder, "/");
  EXPECT_EQ(input.title(), "新建文件夹");
  EXPECT_FALSE(barItem("确定").isEnabled()) << "nothing typed yet";
  ASSERT_TRUE(input.inputField()->isFirstResponder());
  struct Case {
    std::string typed, message;
  };
  // Three spaces trim to empty; the field is focused again each round because confirm resigned it,
  // and flushHud clears the overlay between cases.
  for (const Case& c : {Case{"   ", "名称不能为空"}, Case{"a/b", "输入包含非法字符"}}) {
    SCOPED_TRACE(c.typed);
    input.inputField()->becomeFirstResponder();
    if (!input.inputField()->text().empty()) ui_->clearField();
    ui_->type(c.typed);
    tapBar("确定");
    EXPECT_TRUE(dumpHas(c.message)) << ui_->dump();
    flushHud();
  }
  // Neither refusal reached the gateway, the screen stayed and the delegate heard nothing.
  EXPECT_EQ(gateway_->callCount("addDir"), 0);
  EXPECT_TRUE(inputShown());
  EXPECT_TRUE(heard_->lines.empty());
}

TEST_F(QMInputViewControllerTest, ANewFolderIsMadeWithTheTrimmedNameAndTheDelegateHearsItBeforeTheScreenGoes) {
  ASSERT_TRUE(drive_->addFolder(browsertest::kUid, "/Docs"));
  auto& input = present(QMInputModeNewFolder, "/Docs");
  // The spaces at both ends are trimmed, and the colon and backslash are kept because only "/" is
  // refused.
  ui_->type("  Trip: 2024\\a  ");
  EXPECT_TRUE(barItem("确定").isEnabled());
  // Holding the request keeps the progress message up long enough to be checked.
  gateway_->holdAction("addDir");
  tapBar("确定");
  ASSERT_TRUE(gateway_->waitForHeld("addDir", 1));
  EXPECT_TRUE(dumpHas("正在新建...")) << ui_->dump();
  gateway_->releaseAction("addDir");
  waitFor([&] { return !heard_->lines.empty(); }, "the delegate");
  EXPECT_EQ(heard_->lines, (std::vector<std::string>{"finish Trip: 2024\\a"}));
  EXPECT_TRUE(exists("/Docs/Trip: 2024\\a")) << "the service got the trimmed name";
  EXPECT_TRUE(dumpHas("新建成功"));
  // The delegate has heard, but the screen waits QMProgressDismissDuration and then its
  // transition, which the next advance covers.
  EXPECT_TRUE(inputShown()) << "the screen stays while the success shows";
  ui_->advance(QMProgressDismissDuration + platform::kModalTransitionDuration);
  EXPECT_FALSE(inputShown());
  (void)input;
}

// The fake drive already has this folder, so the server fails; the test waits for the request and
// for the progress text to go.
TEST_F(QMInputViewControllerTest, AFolderThatExistsShowsTheServersMessageAndTheScreenStays) {
  ASSERT_TRUE(drive_->addFolder(browsertest::kUid, "/Taken"));
  present(QMInputModeNewFolder, "/");
  ui_->type("Taken");
  tapBar("确定");
  waitFor([&] { return gateway_->callCount("addDir") == 1 && !dumpHas("正在新建..."); }, "the answer");
  EXPECT_TRUE(inputShown());
  EXPECT_TRUE(heard_->lines.empty());
  EXPECT_FALSE(dumpHas("新建成功"));
}

TEST_F(QMInputViewControllerTest, RenameSelectsTheStemKeepsConfirmOffUntilTheNameChangesAndRenamesOnTheDrive) {
  auto file = addFile("/report.final.pdf", "pdf bytes");
  auto& input = present(QMInputModeRename, "/", file);
  EXPECT_EQ(input.title(), "重命名");
  EXPECT_EQ(input.inputField()->text(), "report.final.pdf");
  // The stem "report.final" is selected, so typing replaces it and keeps ".pdf".
  EXPECT_EQ(input.inputField()->selectedRange(), (Range{0, 12}));
  EXPECT_FALSE(barItem("确定").isEnabled());
  ui_->type("summary");
  EXPECT_EQ(input.inputField()->text(), "summary.pdf");
  EXPECT_TRUE(barItem("确定").isEnabled());
  tapBar("确定");
  waitFor([&] { return !heard_->lines.empty(); }, "the delegate");
  EXPECT_EQ(heard_->lines, (std::vector<std::string>{"finish summary.pdf"}));
  EXPECT_EQ(file->fileName, "summary.pdf");
  EXPECT_TRUE(exists("/summary.pdf"));
  EXPECT_FALSE(exists("/report.final.pdf"));
  // A rename dismisses at once, so only the transition needs to pass.
  ui_->advance(platform::kModalTransitionDuration);
  EXPECT_FALSE(inputShown());
}

TEST_F(QMInputViewControllerTest, CancelDismissesThenTellsTheDelegate) {
  present(QMInputModeNewFolder, "/");
  tapBar("取消");
  // Cancel tells the delegate only after the dismissal transition has ended.
  EXPECT_TRUE(heard_->lines.empty()) << "not before the dismissal ended";
  ui_->advance(platform::kModalTransitionDuration);
  EXPECT_EQ(heard_->lines, (std::vector<std::string>{"cancel"}));
}

// --- the operation overlay ---

struct OverlayHeard : QMFileOperationViewDelegate {
  std::vector<std::string> lines;
  void operationUploadFile() override { lines.push_back("upload"); }
  void operationCreateNewFolder() override { lines.push_back("create"); }
  void operationSelectFiles() override { lines.push_back("select"); }
  void operationViewDissmissed() override { lines.push_back("dismissed"); }
};

// The overlay is built over a coloured host so that its blurred snapshot can be compared with a
// plain one.
TEST_F(QMInputViewControllerTest, TheOverlayShowsThreeButtonsOverABlurredSnapshotAndTellsItsDelegate) {
  auto& nav = showNavigation();
  auto host = nav.topViewController()->view();
  host->setBackgroundColor(platform::Color::rgba(0.1, 0.4, 0.8));
  auto overlay = std::make_shared<QMFileOperationView>(platform::Rect::make(0, 64, 375, 667 - 64));
  auto heard = std::make_shared<OverlayHeard>();
  overlay->setDelegate(heard);
  const auto plain = platform::snapshotView(*host, 0);
  overlay->showInView(host);
  ui_->settle();
  EXPECT_EQ(overlay->uploadButton().frame(), platform::Rect::make(20, 60, 80, 85));
  EXPECT_EQ(overlay->createButton().frame().origin.x, 120 + 27.5) << "a 375-point phone: s = (375 - 280) / 2 + 80";
  // Origins for a 320-point width without the flag and a 768-point width with it, checked as fixed
  // values.
  EXPECT_EQ(QMFileOperationView::buttonOrigins(320, false), (std::array<double, 3>{20, 120, 220}));
  EXPECT_EQ(QMFileOperationView::buttonOrigins(768, true), (std::array<double, 3>{174, 344, 514}));
  EXPECT_EQ(overlay->frame(), host->bounds()) << "pinned to the host's edges";
  auto blurred = overlay->backgroundView().image();
  ASSERT_TRUE(blurred && plain);
  EXPECT_EQ(blurred->pixelWidth(), plain->pixelWidth());
  // Same width but different pixels, so the background is a processed copy of the snapshot rather
  // than the plain one.
  EXPECT_NE(blurred->bitmap().pixels, plain->bitmap().pixels) << "the picture is the blurred, tinted snapshot";
  EXPECT_TRUE(dumpHas("上传") && dumpHas("新建文件夹") && dumpHas("选择文件")) << ui_->dump();

  // The edit button reports "select"; each tap reports in the order made.
  ui_->tap(overlay->createButton());
  ui_->tap(overlay->editButton());
  ui_->tap(overlay->uploadButton());
  EXPECT_EQ(heard->lines, (std::vector<std::string>{"create", "select", "upload"}));
  EXPECT_TRUE(overlay->superview()) << "a button leaves the overlay to its delegate";
  // A tap away from the buttons removes the overlay and reports "dismissed" last.
  ui_->tap(*overlay, platform::Point{200, 400});
  EXPECT_FALSE(overlay->superview());
  EXPECT_EQ(heard->lines.back(), "dismissed");
}

}  // namespace
