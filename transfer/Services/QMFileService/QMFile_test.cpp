// The listing cache's records over a real database file, and the entry's
// derived values.
#include "transfer/Services/QMFileService/QMFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/core/main_loop.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/test_support.h"
#include "service/Core/QMDataBase/QMDBManager.h"
#include "service/Core/Common/CommonUtil.h"

namespace {

// Each test opens the database of user "U-1" under a temporary root and closes it again after
// draining the main loop.
class QMFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::MainLoop::shared().bindToCurrentThread();
    QMDBManager::reInitializeSharedInstanceWithUserId("U-1");
  }
  void TearDown() override {
    // Queued main-loop work runs before the database is released, so none of it touches a closed
    // store.
    platform::MainLoop::shared().runUntilIdle();
    QMDBManager::releaseSharedInstance();
    platform::RecordStore::shared().close();
  }

  // A stored entry of `folder`.
  static std::shared_ptr<QMFile> store(const std::string& folder, const std::string& name, bool isDir = false,
                                       std::int64_t order = 0) {
    auto f = QMFile::create();
    f->parentPath = folder;
    f->fileName = name;
    f->fileType = isDir ? 1 : 0;
    f->serverOrder = order;
    // Both hashes are set by hand, as the search parser does, because folder and path lookups go
    // by hash.
    f->parentPathHash = CommonUtil::getKeyWithPath(folder);
    f->pathHash = CommonUtil::getKeyWithPath(f->path());
    f->uploaded = true;
    EXPECT_TRUE(f->save());
    return f;
  }
  static std::vector<std::string> names(const QMFetchResult& r) {
    std::vector<std::string> out;
    for (const auto& f : r.items()) out.push_back(f->fileName);
    return out;
  }

  platform::TemporaryRoot root_;
};

TEST_F(QMFileTest, PathJoinsParentAndNameWithOneSlash) {
  const struct {
    const char* parent;
    const char* name;
    const char* path;
  } cases[] = {{"/", "a", "/a"}, {"/docs", "a.txt", "/docs/a.txt"}, {"/docs/", "a", "/docs/a"},
               {"/docs", "/a", "/docs/a"}, {"", "a", "a"}, {"/docs", "", "/docs"}, {"", "", ""}};
  // One slash joins two non-empty parts, and an empty side is dropped: "/docs/" + "a" and "/docs"
  // + "/a" both give "/docs/a", and "" + "a" gives "a".
  for (const auto& c : cases) EXPECT_EQ(QMFileJoinPath(c.parent, c.name), c.path) << c.parent << " + " << c.name;
  // The root entry's path is empty, and it is not stored.
  auto root = QMFile::rootFile();
  EXPECT_EQ(root->path(), "");
  EXPECT_FALSE(root->isSaved());
}

TEST_F(QMFileTest, OpenTypesAndMetaLine) {
  auto f = std::make_shared<QMFile>();
  const struct {
    const char* name;
    int type;
  } files[] = {{"Photo.JPG", 7}, {"archive.tar.gz", 5}, {"app.apk", 0},     {"song.M4A", 1}, {"x.zip", 2},
               {"d.docx", 3},    {"run.exe", 4},        {"README", 5},      {"p.pdf", 6},    {"s.pptx", 8},
               {"i.psd", 9},     {"n.rtf", 10},         {"m.3gp", 11},      {"w.html", 12},  {"t.xlsx", 13},
               {"v.mkv", 19},    {".profile", 5},       {"trailing.", 5}};
  // A file's open type follows its extension in any case, so "Photo.JPG" gives 7. Names without a
  // usable extension, such as "README", ".profile" and "trailing.", give 5.
  for (const auto& c : files) {
    f->fileName = c.name;
    EXPECT_EQ(f->getOpenType(), c.type) << c.name;
  }
  f->fileName = "Photo.JPG";
  EXPECT_TRUE(f->isImage());

  // For a folder only shareId matters: "0" gives 14, while any other id, or none, gives 17.
  f->fileType = 1;
  f->shareId = "0";
  EXPECT_EQ(f->getOpenType(), 14);
  f->shareId = "12";
  EXPECT_EQ(f->getOpenType(), 17);
  f->shareId.reset();
  EXPECT_EQ(f->getOpenType(), 17);  // no share id counts as shared
  EXPECT_FALSE(f->isImage());
  EXPECT_FALSE(f->metaInfo());  // folders have no meta line

  ::setenv("TZ", "UTC", 1);
  ::tzset();
  f->fileType = 0;
  f->lastModifyDate = 1'420'070'400;  // 2015-01-01 00:00:00 UTC
  const struct {
    std::uint64_t size;
    const char* text;
  } sizes[] = {{1'023, "1023B"}, {1'536, "2K"}, {5'242'880, "5.0M"}, {1'610'612'736, "1.50G"}};
  // Below 1024 the size is shown in bytes. K is rounded to whole units (1536 gives "2K"), M has
  // one decimal and G two (1610612736 gives "1.50G").
  for (const auto& c : sizes) {
    f->fileSize = c.size;
    // The date and the size are joined by two spaces.
    EXPECT_EQ(f->metaInfo(), std::string("2015-01-01 00:00:00  ") + c.text);
  }
}

TEST_F(QMFileTest, StoreCachePathOnlyForSafeIds) {
  auto f = std::make_shared<QMFile>();
  const std::string cache = platform::Paths::join(platform::Paths::caches(), "fileCache");
  f->tesselId = "ab12";
  // The first two characters of the id name a subfolder, which is created on the way, and the id
  // names the file inside it.
  EXPECT_EQ(f->storeCachePath(), cache + "/ab/ab12");
  EXPECT_TRUE(std::filesystem::is_directory(cache + "/ab"));
  // With no tesselId, the gcid names the cache file instead.
  f->tesselId.reset();
  f->gcid = "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B";
  EXPECT_EQ(f->storeCachePath(), cache + "/9F/9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B");

  const struct {
    std::optional<std::string> tesselId;
    std::optional<std::string> gcid;
  } none[] = {{"a", std::nullopt},     {"", "9F86D081"},     {std::nullopt, std::nullopt}, {"../../x", std::nullopt},
              {"..x", std::nullopt},   {"a/b", std::nullopt}, {"./ab", std::nullopt},       {std::nullopt, ".."}};
  // No path is given for a one-character id, for an empty tesselId even when a gcid exists, for no
  // ids at all, or for an id with a slash or a leading dot.
  for (const auto& c : none) {
    f->tesselId = c.tesselId;
    f->gcid = c.gcid;
    EXPECT_FALSE(f->storeCachePath()) << c.tesselId.value_or("(none)") << " " << c.gcid.value_or("(none)");
  }
  // ".." is not an acceptable file name.
  f->fileName = "..";
  EXPECT_FALSE(f->hasSafeFileName());
  f->fileName = "report.pdf";
  EXPECT_TRUE(f->hasSafeFileName());
}

TEST_F(QMFileTest, FolderPagesByServerOrderAndLookupByPath) {
  // Rows are inserted out of order, so the order of a page can only come from serverOrder.
  for (int i : {2, 0, 1, 3}) store("/docs", "f" + std::to_string(i), false, i);
  store("/other", "x");
  // The range reads as offset and count: {1, 2} skips "f0" and yields "f1" and "f2".
  auto page = QMFile::fetchFilesFromDBWithParentPathHash(CommonUtil::getKeyWithPath("/docs"), {1, 2});
  EXPECT_EQ(names(*page), (std::vector<std::string>{"f1", "f2"}));
  EXPECT_EQ(page->range(), (QMFetchRange{1, 2}));
  EXPECT_EQ(names(*QMFile::fetchFilesFromDBWithParentPath("/docs", {0, 10})),
            (std::vector<std::string>{"f0", "f1", "f2", "f3"}));

  EXPECT_EQ(QMFile::fileWithPath("/docs/f2")->fileName, "f2");
  // An unknown path gives a new, unsaved entry that carries the path's hash, not a null.
  auto unknown = QMFile::fileWithPath("/never/listed");
  EXPECT_FALSE(unknown->isSaved());
  EXPECT_EQ(unknown->pathHash, CommonUtil::getKeyWithPath("/never/listed"));
  EXPECT_EQ(unknown->fileName, "");
}

TEST_F(QMFileTest, DeletingAFolderTakesEverythingBelowItButNotItsNamesakes) {
  // Deleting folder "a" removes its rows at every depth below "/a". It keeps "/ab" and "/a0",
  // whose paths only share the prefix.
  auto a = store("/", "a", true);
  store("/a", "x");
  store("/a/b", "y");
  store("/a/b/c", "z");
  store("/ab", "keep1");
  store("/a0", "keep2");
  auto file = store("/", "top.txt");
  store("/", "keep3");
  EXPECT_TRUE(QMFile::deleteFiles({a, file}));
  std::vector<std::string> left;
  for (const auto& f : QMFile::instancesWhere("ORDER BY fileName")) left.push_back(f->fileName);
  EXPECT_EQ(left, (std::vector<std::string>{"keep1", "keep2", "keep3"}));
  // The folder object passed in is itself marked deleted.
  EXPECT_TRUE(a->isDeleted());
}

TEST_F(QMFileTest, CacheInfoIsMadeOnceWithItsPath) {
  const std::string key = CommonUtil::getKeyWithPath("/docs");
  // The first call creates and saves the info with stamp "0", not fully cached.
  auto info = QMFileCacheInfo::cacheInfoWithPath("/docs", key);
  EXPECT_TRUE(info->isSaved());
  EXPECT_EQ(info->path, "/docs");
  EXPECT_EQ(info->cacheStamp, "0");
  EXPECT_FALSE(info->hasFullCached);
  info->cacheStamp = "7";
  info->save();
  // A later call with the same path returns the same object, and only one row exists.
  EXPECT_EQ(QMFileCacheInfo::cacheInfoWithPath("/docs", key), info);
  EXPECT_EQ(QMFileCacheInfo::countWhere(), 1);
}

}  // namespace
