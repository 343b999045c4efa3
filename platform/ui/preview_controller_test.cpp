// The document preview shown inside a screen and presented, over real
// files: a PDF, a UTF-16 text with a byte-order mark and a GB 18030 text
// without one.
#include "platform/ui/preview_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/foundation/file_util.h"
#include "platform/foundation/test_support.h"
#include "platform/text/encoding.h"
#include "platform/ui/text_view.h"
#include "platform/ui/ui_driver.h"

using namespace platform;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Serves as both data source and delegate. `paths` gives the item count and each item's file URL,
// which is built whether or not the file exists. `heard` records the dismissal calls in order.
class Files : public PreviewControllerDataSource, public PreviewControllerDelegate {
 public:
  std::vector<std::string> paths;
  std::vector<std::string> heard;
  std::size_t numberOfPreviewItemsInPreviewController(PreviewController&) override { return paths.size(); }
  std::optional<URL> previewItemAtIndex(PreviewController&, std::size_t index) override {
    return URL::fileURL(paths.at(index));
  }
  void previewControllerWillDismiss(PreviewController&) override { heard.push_back("will dismiss"); }
  void previewControllerDidDismiss(PreviewController&) override { heard.push_back("did dismiss"); }
};

class PreviewControllerTest : public ::testing::Test {
 protected:
  // Writes three files into a fresh folder and lists them along with a fourth name that is never
  // written, so index 3 is a file URL whose read fails. The UTF-16 text keeps its byte-order mark
  // and has an upper-case extension. The GB 18030 text has no mark, so detection falls back to
  // UTF-8 and fails.
  void SetUp() override {
    const std::string text = "云舟的说明\nSecond line: ok";
    write("报告.pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n");
    auto utf16 = encode(text, TextEncoding::utf16);
    auto gb = encode(text, TextEncoding::gb18030);
    ASSERT_TRUE(utf16 && gb);
    ASSERT_EQ((*utf16)[0], 0xFF);  // the mark
    write("notes.TXT", std::string(bytesView(*utf16)));
    write("旧.txt", std::string(bytesView(*gb)));
    files->paths = {path("报告.pdf"), path("notes.TXT"), path("旧.txt"), path("missing.txt")};
    // The controller holds both weakly; the fixture's `files` keeps them alive for the whole test.
    preview->setDataSource(files);
    preview->setDelegate(files);
  }
  std::string path(const std::string& name) const { return folder.path() + "/" + name; }
  void write(const std::string& name, const std::string& bytes) { ASSERT_TRUE(writeFileAtomically(path(name), bytes)); }

  UiDriver ui;
  TemporaryFolder folder;
  std::shared_ptr<Files> files = std::make_shared<Files>();
  std::shared_ptr<PreviewController> preview = std::make_shared<PreviewController>();
};

TEST_F(PreviewControllerTest, ItsViewInsideAScreenShowsEachItemAsAPersonWouldReadIt) {
  auto screen = std::make_shared<ViewController>();
  ui.window().setRootViewController(screen);
  // Calling view() loads the view, and viewDidLoad shows item 0 at that point. The frame is set
  // before the view enters the screen.
  preview->view()->setFrame(Rect::make(0, 64, 375, 553));
  screen->view()->addSubview(preview->view());
  ui.settle();

  // The PDF: its name and type.
  std::string dump = ui.dump();
  EXPECT_THAT(dump, HasSubstr("Label text=\"报告.pdf\""));
  EXPECT_THAT(dump, HasSubstr("Label text=\"PDF 文件\""));
  EXPECT_EQ(preview->currentPreviewItemIndex(), 0u);

  // The UTF-16 text with its mark: the text itself, read-only.
  preview->setCurrentPreviewItemIndex(1);
  ui.settle();
  dump = ui.dump();
  // The text view fills the preview's 375 by 553 bounds, because show() sizes the content from the
  // current bounds.
  EXPECT_THAT(dump, HasSubstr("TextView text=\"云舟的说明\\nSecond line: ok\" {{0, 0}, {375, 553}}"));
  EXPECT_THAT(dump, Not(HasSubstr("报告.pdf")));
  EXPECT_FALSE(ui.one<TextView>().isEditable());

  // GB 18030 without a mark, and a file that is not there: nothing but "无法预览".
  for (std::size_t index : {2u, 3u}) {
    // Index 2 decodes to nothing and index 3 cannot be read. Both record "undecodable" and remove
    // the earlier text view.
    preview->setCurrentPreviewItemIndex(index);
    ui.settle();
    dump = ui.dump();
    EXPECT_THAT(dump, HasSubstr("Label text=\"无法预览\""));
    EXPECT_THAT(dump, Not(HasSubstr("TextView")));
    EXPECT_THAT(dump, Not(HasSubstr("云舟的说明")));
  }
  // Past the end: the last item.
  preview->setCurrentPreviewItemIndex(9);
  // show() clamps 9 to the last of the 4 items, stores it, and records index 3 a second time.
  EXPECT_EQ(preview->currentPreviewItemIndex(), 3u);

  std::vector<std::string> kinds;
  for (const auto& item : preview->shownItems()) kinds.push_back(std::to_string(item.index) + " " + item.kind);
  // There is one record per show, in order: the load, then each index set. The clamped 9 adds the
  // second "3 undecodable".
  EXPECT_THAT(kinds, ElementsAre("0 document", "1 text", "2 undecodable", "3 undecodable", "3 undecodable"));
  EXPECT_EQ(preview->shownItems()[1].url, URL::fileURL(path("notes.TXT"))->absoluteString());

  // With no paths the count is 0, so show() removes the content and returns without adding a
  // label.
  files->paths.clear();
  preview->reloadData();
  ui.settle();
  EXPECT_THAT(ui.dump(), Not(HasSubstr("Label")));
}

TEST_F(PreviewControllerTest, PresentedItShowsTheItemAndTellsItsDelegateOfTheDismissal) {
  auto root = std::make_shared<ViewController>();
  ui.window().setRootViewController(root);
  ui.settle();
  // Set before the view loads, so the index is only stored; the item is first shown when
  // presenting loads the view.
  preview->setCurrentPreviewItemIndex(1);
  root->presentViewController(preview, true);
  ui.advance(kModalTransitionDuration);
  // Presented, the view has the full 375 by 667 screen bounds, unlike the 553-high frame of the
  // first test.
  EXPECT_THAT(ui.dump(), HasSubstr("TextView text=\"云舟的说明\\nSecond line: ok\" {{0, 0}, {375, 667}}"));
  root->dismissViewControllerAnimated(true);
  ui.advance(kModalTransitionDuration);
  // Dismissing a presented controller sends will-dismiss then did-dismiss, once each.
  EXPECT_THAT(files->heard, ElementsAre("will dismiss", "did dismiss"));
  EXPECT_THAT(ui.dump(), Not(HasSubstr("TextView")));
}

}  // namespace
