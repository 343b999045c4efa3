/*
 * Builds the demo files' content (a UTF-8 note, a GB 18030 text, a one-page PDF and a two-band
 * JPEG), stores it through the storage backend and points each drive entry at it. Entries that
 * already name content the backend holds are skipped, so seeding can run on every start.
 */
#include "testing/demo_content.h"

#include <cstdio>

#include "platform/image/codec.h"
#include "platform/image/image.h"
#include "platform/text/encoding.h"
#include "platform/text/url.h"

namespace localsvc {

namespace {

// Matches the modify time seedDemoTreeIfEmpty gives the demo tree's files.
constexpr std::int64_t kDemoModifyTime = 1'420'070'400;

platform::Bytes bytesOf(const std::string& text) { return platform::Bytes(text.begin(), text.end()); }

platform::Bytes pdf() {
  // One page saying "Plan" (a minimal, valid file: objects, table, trailer).
  const std::string stream = "BT /F1 24 Tf 72 720 Td (Plan) Tj ET";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  std::string out = "%PDF-1.4\n";
  // Each offset is taken before the object's header is written, and the first is 9, the length of
  // the header line. Object numbers are i + 1, which is what the '2 0 R' to '5 0 R' references
  // assume.
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t table = out.size();
  // Object 0 is the free head entry. Every entry is exactly 20 bytes, so the 24-byte buffer holds
  // one with its NUL.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(table) + "\n%%EOF\n";
  return bytesOf(out);
}

platform::Bytes beach() {
  // Sky over sand: a 64 by 48 picture in two bands.
  auto bitmap = platform::Bitmap::filled(64, 48, {250, 220, 160, 255});
  // The top 24 rows get sky colours in the first three channels, and the fourth keeps the fill's
  // 255.
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 64; ++x) {
      std::uint8_t* p = bitmap.pixel(x, y);
      p[0] = 90;
      p[1] = 160;
      p[2] = 230;
    }
  auto bytes = platform::encodeJPEG(bitmap, platform::JPEGOptions{});
  return bytes.value_or(platform::Bytes{});
}

}  // namespace

std::vector<DemoFile> demoFiles() {
  return {
      {"/notes.txt", bytesOf("云舟演示笔记\n欢迎使用云舟：文件、照片都在这里。\nWelcome to Plimbo.\n")},
      {"/Documents/readme.txt",
       platform::encode("读我：这是一份 GB 18030 编码的说明。\n", platform::TextEncoding::gb18030).value_or(platform::Bytes{})},
      {"/Documents/plan.pdf", pdf()},
      {"/Photos/2015/beach.jpg", beach()},
  };
}

bool seedDemoContent(DriveService& drive, StorageBackend& backend, const std::string& uid, const std::string& appKey) {
  bool ok = true;
  for (const DemoFile& file : demoFiles()) {
    if (file.content.empty()) {
      ok = false;
      continue;
    }
    auto entry = drive.entry(uid, file.path);
    // A file is skipped only when it is a file entry whose tesselId the backend returns content
    // for.
    if (entry && !entry->isDir && !entry->tesselId.empty() && backend.content(entry->tesselId)) continue;
    const auto stored = backend.addContent(file.content, platform::lastPathComponent(file.path), appKey);
    const std::string folder = platform::deletingLastPathComponent(file.path);
    if (!folder.empty() && folder != "/") drive.addFolder(uid, folder);
    // addFile runs before '&& ok', so an earlier failure never skips later files.
    ok = drive.addFile(uid, file.path, stored.gcid, stored.id, static_cast<std::int64_t>(file.content.size()),
                       kDemoModifyTime) &&
         ok;
  }
  return ok;
}

}  // namespace localsvc
