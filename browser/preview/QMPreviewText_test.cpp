// The text repair before a preview, on files of a temporary folder: what it
// writes, and that the preview's reading of the written file is the text the
// repair read.
#include "browser/preview/QMPreviewText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/foundation/file_util.h"
#include "platform/foundation/test_support.h"
#include "platform/text/encoding.h"
#include "platform/text/url.h"
#include "platform/ui/preview_controller.h"
#include "platform/ui/ui_driver.h"
#include "service/Utils/DigestAdditions.h"

namespace {

std::string gb18030Bytes(const std::string& text) {
  auto bytes = platform::encode(text, platform::TextEncoding::gb18030);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// What an independent reader (iconv, its own byte-order-mark rule) takes the file for.
std::string iconvReading(const std::string& path) {
  std::string decoded;
  if (FILE* pipe = popen(("iconv -f UTF-16 -t UTF-8 '" + path + "'").c_str(), "r")) {
    char buffer[64];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) decoded.append(buffer, n);
    pclose(pipe);
  }
  return decoded;
}

class QMPreviewTextTest : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = folder_.path() + "/" + name;
    EXPECT_TRUE(platform::writeFileAtomically(path, bytes));
    return path;
  }

  platform::TemporaryFolder folder_;
};

TEST_F(QMPreviewTextTest, TheRepairedFileReadsBackAsTheTextThatWasRead) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;  // as the repair reads it
    std::string written;
  };
  const Case cases[] = {
      {"ASCII", "hi", "hi", "fffe68006900"},
      {"GB 18030", gb18030Bytes("中文"), "中文", "fffe2d4e8765"},
      {"UTF-16LE with its mark", "\xFF\xFE\x41\x00"s, "A", "fffe4100"},
      // UTF-16BE without a mark reads as ASCII beginning with U+0000; behind
      // FF FE it would start FF FE 00 00, a UTF-32LE mark, and read as nothing.
      {"UTF-16BE without a mark", "\x00\x41\x00\x42"s, "\0A\0B"s, "feff0000004100000042"},
      // ... or as another text: 00 00 41 00 01 00 after FF FE is U+10041.
      {"another text behind the wrong mark", "\x00\x41\x01"s, "\0A\x01"s, "feff000000410001"},
      {"GB 18030 beginning with U+0000", "\x00"s + gb18030Bytes("中文"), "\0中文"s, "feff00004e2d6587"},
      {"a text beginning with U+FEFF", "\xEF\xBB\xBF\xEF\xBB\xBFhi"s, "\xEF\xBB\xBFhi"s, "fffefffe68006900"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write("notes.txt", c.bytes);
    platform::OptionalError error;
    ASSERT_TRUE(QMRewriteTextForPreview(path, &error));
    auto after = platform::readFile(path);
    ASSERT_TRUE(after);
    EXPECT_EQ(hexDescription(*after), c.written);
    auto read = platform::decodeDetectingEncoding(platform::bytesView(*after));
    ASSERT_TRUE(read) << "the preview cannot read the repaired file";
    EXPECT_EQ(read->text, c.text);
    EXPECT_EQ(read->encoding, platform::TextEncoding::utf16);
    EXPECT_EQ(iconvReading(path), c.text);
  }
}

TEST_F(QMPreviewTextTest, ATextBeginningWithUPlus0000ShowsInThePreview) {
  using namespace std::string_literals;
  struct Items : platform::PreviewControllerDataSource {
    std::string path;
    std::size_t numberOfPreviewItemsInPreviewController(platform::PreviewController&) override { return 1; }
    std::optional<platform::URL> previewItemAtIndex(platform::PreviewController&, std::size_t) override {
      return platform::URL::fileURL(path);
    }
  };
  platform::UiDriver ui;
  auto items = std::make_shared<Items>();
  items->path = write("be.txt", "\x00\x48\x00\x69"s);  // "Hi" in UTF-16BE without a mark
  ASSERT_TRUE(QMRewriteTextForPreview(items->path));
  auto preview = std::make_shared<platform::PreviewController>();
  preview->setDataSource(items);
  ui.window().setRootViewController(preview);
  ui.settle();
  ASSERT_EQ(preview->shownItems().size(), 1u);
  EXPECT_EQ(preview->shownItems()[0].kind, "text");
  EXPECT_EQ(ui.dump().find(platform::kPreviewUnavailableText), std::string::npos) << ui.dump();
}

}  // namespace
