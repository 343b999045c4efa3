// The web search, over real HTTP against the local drive.
#include <gtest/gtest.h>

#include "platform/core/log.h"

#include "transfer/Services/QMFileService/QMSearchFileResult.h"
#include "transfer/Services/QMFileService/test_support.h"

namespace file_service_test {
namespace {

// Each search runs against the fixture's local drive, under the session it opened.
class SearchTest : public DriveFixture {
 protected:
  // Match mode 1 and scope 2 are fixed, and the main loop runs until the completion has filled the
  // Answer.
  Answer search(const std::string& path, const std::string& keywords, std::uint64_t start = 0,
                std::uint64_t length = 100) {
    Answer a;
    fileService_->searchFileAtPath(path, keywords, start, length, 1, 2, capture(a));
    waitFor(a);
    return a;
  }
  // The completion's data carries the QMSearchFileResult object itself.
  static std::shared_ptr<QMSearchFileResult> result(const Answer& a) { return a.data.object<QMSearchFileResult>(); }
};

TEST_F(SearchTest, SendsTheQueryAndReadsTheMatches) {
  ASSERT_TRUE(drive_->addFolder(kUid, "/docs/Report folder"));
  ASSERT_TRUE(drive_->addFolder(kUid, "/other"));
  // Three names contain the query, in different case, but only the two below "/docs" are expected
  // back.
  ASSERT_TRUE(drive_->addFile(kUid, "/docs/report.txt", "G1", "T1", 11, 1'420'000'000));
  ASSERT_TRUE(drive_->addFile(kUid, "/other/report.pdf", "G2", "T2", 22));

  platform::LogCapture logged;  // the URL carries the session id: it must not reach a log line
  ::testing::internal::CaptureStderr();
  // Stderr is captured around the search so it can be checked for the session id.
  Answer a = search("/docs", "REPORT");
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(a.success) << log;
  auto r = service_->lastRequest();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->method, "GET");
  EXPECT_EQ(r->path, "/api/v1/files/search");
  EXPECT_EQ(r->header("Host"), "127.0.0.1");
  // A multimap comparison also fails on any extra or repeated parameter, so this pins the exact
  // query that fill builds.
  EXPECT_EQ(r->queryParams, (std::multimap<std::string, std::string>{{"sid", sid_},
                                                                    {"uid", kUid},
                                                                    {"path", "/docs"},
                                                                    {"offset", "0"},
                                                                    {"limit", "100"},
                                                                    {"q", "REPORT"},
                                                                    {"match_mode", "1"},
                                                                    {"scope", "2"}}));
  EXPECT_EQ(log.find(sid_), std::string::npos);
  EXPECT_FALSE(logged.contains("files/search"));

  auto found = result(a);
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->searchSuccess);
  EXPECT_EQ(found->keywords, "REPORT");
  EXPECT_EQ(found->numberOfTotalEntries, 2u);
  ASSERT_EQ(found->items.size(), 2u);
  const auto& folder = found->items[0];
  EXPECT_EQ(folder->fileName, "Report folder");
  // The answer's numeric shareId 0 becomes the text "0", which gives open type 14 for a folder.
  EXPECT_EQ(folder->shareId, "0");
  EXPECT_EQ(folder->getOpenType(), 14);  // not shared
  const auto& file = found->items[1];
  EXPECT_EQ(file->parentPath, "/docs");
  EXPECT_EQ(file->path(), "/docs/report.txt");
  // Both hashes are recomputed from the split path, not read from the answer.
  EXPECT_EQ(file->pathHash, CommonUtil::getKeyWithPath("/docs/report.txt"));
  EXPECT_EQ(file->parentPathHash, CommonUtil::getKeyWithPath("/docs"));
  EXPECT_EQ(file->gcid, "G1");
  EXPECT_EQ(file->tesselId, "T1");
  EXPECT_EQ(file->fileSize, 11u);
  EXPECT_EQ(file->lastModifyDate, 1'420'000'000);
  EXPECT_TRUE(file->uploaded);
  EXPECT_FALSE(file->isSaved());  // nothing of a search is stored
  // A count of zero shows the parse wrote no row.
  EXPECT_EQ(QMFile::countWhere(), 0);
}

TEST_F(SearchTest, TheTotalMayExceedTheMatchesReturned) {
  ASSERT_TRUE(drive_->addFolder(kUid, "/lots"));
  // This puts 120 matches against a limit of 100.
  for (int i = 0; i < 120; ++i) ASSERT_TRUE(drive_->addFile(kUid, "/lots/n" + std::to_string(i), "G", "T", 1));
  Answer a = search("/", "n", 0, 100);
  ASSERT_TRUE(a.success);
  // The total comes from totalMatchNum, while the items are cut to the request's limit.
  EXPECT_EQ(result(a)->numberOfTotalEntries, 120u);
  EXPECT_EQ(result(a)->items.size(), 100u);
}

TEST_F(SearchTest, AFailureTheServerReportsIsAServerError) {
  // This replaces the session with one the gateway did not open, so the answer carries a failure
  // code in its body.
  QMRPCClient::sharedClient()->rpcCredentialProvider()->setSessionId("SID-stale");
  platform::LogCapture logged;
  ::testing::internal::CaptureStderr();
  Answer a = search("/", "x");
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(a.success);
  // The domain, code and message come from the conversion done in searchFileAtPath's completion.
  EXPECT_TRUE(a.hasError(QMRPCServerErrorDomain, 10401));
  EXPECT_EQ(a.response->error->userInfo[QMRPCServerErrorMessageKey].text(), "session expired");
  EXPECT_FALSE(result(a)->searchSuccess);
  EXPECT_TRUE(result(a)->items.empty());
  EXPECT_EQ(log.find("SID-stale"), std::string::npos);
  EXPECT_FALSE(logged.contains("files/search"));

  // A transport failure keeps the transport's error.
  localsvc::ScriptedAnswer broken;
  broken.status = 502;
  broken.body = "{}";
  service_->script("GET", "/api/v1/files/search", broken);
  Answer failed = search("/", "x");
  EXPECT_FALSE(failed.success);
  ASSERT_TRUE(failed.response && failed.response->error);
  // The error stays in the URL domain because the completion makes a server error only when no
  // error is set.
  EXPECT_EQ(failed.response->error->domain, platform::kURLErrorDomain);
  EXPECT_FALSE(result(failed)->searchSuccess);
}

}  // namespace
}  // namespace file_service_test
