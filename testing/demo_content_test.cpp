/*
 * Seeds the demo tree and its content into a temporary drive and a storage backend. It then checks
 * that every demo entry points at stored content with matching gcid, size and bytes, and that each
 * file's bytes are what they claim to be. It also checks that seeding again keeps the same
 * tesselIds.
 */
#include "testing/demo_content.h"

#include <gtest/gtest.h>

#include "platform/foundation/test_support.h"
#include "platform/image/image.h"
#include "platform/text/encoding.h"

namespace localsvc {
namespace {

TEST(DemoContentTest, TheDemoFilesPointAtRealContentStoredOnce) {
  platform::TemporaryFolder folder;
  auto gateway = std::make_shared<GatewayService>(nullptr, "gw");
  DriveService drive(gateway, folder.path());
  StorageBackend backend;
  drive.seedDemoTreeIfEmpty("U-demo");
  ASSERT_TRUE(seedDemoContent(drive, backend, "U-demo", "plimbo"));

  for (const DemoFile& file : demoFiles()) {
    SCOPED_TRACE(file.path);
    auto entry = drive.entry("U-demo", file.path);
    ASSERT_TRUE(entry);
    auto content = backend.content(entry->tesselId);
    ASSERT_TRUE(content);
    EXPECT_EQ(entry->gcid, content->gcid);
    EXPECT_EQ(static_cast<std::uint64_t>(entry->size), file.content.size());
    EXPECT_EQ(backend.contentBytes(entry->tesselId), file.content);
  }
  // What each file is.
  auto bytesAt = [&](const std::string& path) { return *backend.contentBytes(drive.entry("U-demo", path)->tesselId); };
  EXPECT_EQ(platform::decode(platform::bytesView(bytesAt("/Documents/readme.txt")), platform::TextEncoding::gb18030),
            "读我：这是一份 GB 18030 编码的说明。\n");
  // Encoding detection does not recognize the GB 18030 bytes, while it does recognize the UTF-8
  // note.
  EXPECT_FALSE(platform::decodeDetectingEncoding(platform::bytesView(bytesAt("/Documents/readme.txt"))));
  EXPECT_EQ(platform::decodeDetectingEncoding(platform::bytesView(bytesAt("/notes.txt")))->encoding,
            platform::TextEncoding::utf8);
  const platform::Bytes pdf = bytesAt("/Documents/plan.pdf");
  EXPECT_EQ(std::string(pdf.begin(), pdf.begin() + 5), "%PDF-");
  auto beach = platform::Image::imageWithData(bytesAt("/Photos/2015/beach.jpg"));
  ASSERT_TRUE(beach);
  EXPECT_EQ(beach->size(), (platform::Size{64, 48}));

  // Seeded again: nothing changes.
  const auto before = drive.entry("U-demo", "/notes.txt")->tesselId;
  ASSERT_TRUE(seedDemoContent(drive, backend, "U-demo", "plimbo"));
  EXPECT_EQ(drive.entry("U-demo", "/notes.txt")->tesselId, before);
  // The folders and the other entries of the demo tree stay.
  EXPECT_EQ(drive.names("U-demo", "/"), (std::vector<std::string>{"Documents", "Music", "Photos", "notes.txt"}));
}

}  // namespace
}  // namespace localsvc
