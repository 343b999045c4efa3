// The file actions, the share link and the inbox, over real HTTP against the
// local drive, on the user's real database file.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "platform/core/log.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/file_util.h"
#include "transfer/Services/QMUploadManager/QMUploadTask.h"

#include "transfer/Services/QMFileService/test_support.h"

namespace file_service_test {
namespace {

using platform::List;
using platform::Value;

// ActionsTest adds helpers over DriveFixture: a seeded and listed tree under /Docs, lookup of a
// stored row by path, running an action to its answer, and a check that an action answered without
// sending anything.
class ActionsTest : public DriveFixture {
 protected:
  // /Docs with the folders A (holding a.txt and the folder deep) and B, and the files x.txt and y.txt;
  // every folder listed, so that its rows are stored.
  void seedAndList() {
    // /Target is made here so the move test has a destination outside /Docs; no call adds /Docs or
    // /Docs/A alone, and the listings below show the drive holds them as parents of the paths
    // given.
    for (const char* folder : {"/Docs/A/deep", "/Docs/B", "/Target"}) ASSERT_TRUE(drive_->addFolder(kUid, folder));
    for (const char* file : {"/Docs/A/a.txt", "/Docs/A/deep/d.txt", "/Docs/x.txt", "/Docs/y.txt"})
      ASSERT_TRUE(drive_->addFile(kUid, file, "G", "T", 10));
    // Each folder is listed and settled before the next, so every level has its rows in the
    // database; deleting or moving /Docs/A can then be seen to drop the rows under /Docs/A/deep
    // too.
    for (const char* folder : {"/Docs", "/Docs/A", "/Docs/A/deep", "/Docs/B"}) {
      list(folder);
      settle();
    }
  }
  // Rows are keyed by the key of their full path, so an empty result means no row at that path, as
  // for the old path after a rename.
  std::shared_ptr<QMFile> stored(const std::string& path) {
    return QMFile::findByPrimaryKey(CommonUtil::getKeyWithPath(path));
  }
  // Blocks until the completion has fired and been captured, so the caller can read success,
  // response and data at once.
  Answer run(const std::function<void(XRAPICompletion)>& action) {
    Answer a;
    action(capture(a));
    waitFor(a);
    return a;
  }
  // Answers that come at once, without a request.
  void expectNoRequest(const std::function<void(XRAPICompletion)>& action, bool success) {
    const std::size_t before = gateway_->calls().size();
    Answer a = run(action);
    EXPECT_EQ(a.success, success);
    EXPECT_FALSE(a.response);
    EXPECT_EQ(gateway_->calls().size(), before);
  }
};

TEST_F(ActionsTest, AddFileSendsTheCommitAndAnnouncesTheFolder) {
  ASSERT_TRUE(drive_->addFolder(kUid, "/Up"));
  // Fields in order: path, folder, gcid, size, tessel id, fast hash, modification time; the para
  // below shows the hash "fast" turns into uploadType "1".
  QMAddFileParams file{"/Up/photo.jpg", "/Up", "ABCDEF", 2048, "tessel-1", "fast", 1'420'070'400};
  Answer a = run([&](XRAPICompletion c) { fileService_->addFile(file, c); });
  ASSERT_TRUE(a.success);
  // The path goes as base64, the size as text and modifyTime as a number, with uid and sid of the
  // session added after the fields.
  EXPECT_EQ(lastPara("addFile"), (Value{{"path", b64("/Up/photo.jpg")}, {"gcid", "ABCDEF"}, {"fileSize", "2048"},
                                        {"tesselid", "tessel-1"}, {"uploadType", "1"}, {"hash", "fast"},
                                        {"modifyTime", 1'420'070'400}, {"uid", kUid}, {"sid", sid_}}));
  // The photoid answered is the drive's node id of the new entry, given as text.
  EXPECT_EQ(a.data["photoid"].text(), std::to_string(drive_->entry(kUid, "/Up/photo.jpg")->nodeId));
  ASSERT_EQ(notifications_.size(), 1u);
  // Exactly one notification, naming the folder passed in, so a listener knows which folder to
  // fetch again.
  EXPECT_EQ(notifications_[0], (Value{{QMFileServiceFetchPathKey, "/Up"}}));

  // No fast hash, no modification time, no folder.
  QMAddFileParams plain{"/Up/doc.pdf", std::nullopt, "G2", 10, "t2", std::nullopt, 0};
  // With no fast hash uploadType is "0" and hash is sent empty, and a modification time of 0 is
  // left out of the para rather than sent.
  ASSERT_TRUE(run([&](XRAPICompletion c) { fileService_->addFile(plain, c); }).success);
  EXPECT_EQ(lastPara("addFile"), (Value{{"path", b64("/Up/doc.pdf")}, {"gcid", "G2"}, {"fileSize", "10"},
                                        {"tesselid", "t2"}, {"uploadType", "0"}, {"hash", ""}, {"uid", kUid},
                                        {"sid", sid_}}));
  // With no folder given, the notification still comes, with an empty path.
  EXPECT_EQ(notifications_.back(), (Value{{QMFileServiceFetchPathKey, ""}}));

  QMAddFileParams empty = plain;
  empty.fileSize = 0;
  // A zero-byte file is refused before any request, and the notification count stays at 2, so a
  // refusal announces nothing.
  expectNoRequest([&](XRAPICompletion c) { fileService_->addFile(empty, c); }, false);
  EXPECT_EQ(notifications_.size(), 2u);
}

TEST_F(ActionsTest, DeleteSendsUploadedEntriesAndDropsTheirRowsAndEverythingBelow) {
  seedAndList();
  // Built by hand and never sent, this row stands for an upload in progress: it exists in the
  // database but has no entry on the drive.
  auto placeholder = QMFile::create();  // a file still uploading into /Docs
  placeholder->parentPath = "/Docs";
  placeholder->fileName = "uploading.jpg";
  // Both keys are set so storedNames("/Docs") finds the row by its parent's key.
  placeholder->parentPathHash = CommonUtil::getKeyWithPath("/Docs");
  placeholder->pathHash = CommonUtil::getKeyWithPath("/Docs/uploading.jpg");
  ASSERT_TRUE(placeholder->save());

  auto a = stored("/Docs/A"), b = stored("/Docs/B"), x = stored("/Docs/x.txt");
  ASSERT_TRUE(a && b && x);
  Answer answer = run([&](XRAPICompletion c) { fileService_->deleteFiles({a, b, x, placeholder}, c); });
  ASSERT_TRUE(answer.success);
  // Each fList entry is the base64 path and 1 for a folder or 0 for a file, in the order passed;
  // the row still uploading is not sent.
  EXPECT_EQ(lastPara("delete")["fList"], (Value(List{List{b64("/Docs/A"), 1}, List{b64("/Docs/B"), 1},
                                                     List{b64("/Docs/x.txt"), 0}})));
  // The rows of A, B and x.txt are gone while the row still uploading and y.txt stay.
  EXPECT_EQ(storedNames("/Docs"), (std::vector<std::string>{"uploading.jpg", "y.txt"}));
  // Only /Docs/A was passed, yet the rows beneath it, down to /Docs/A/deep, are dropped as well.
  EXPECT_TRUE(storedNames("/Docs/A").empty());
  EXPECT_TRUE(storedNames("/Docs/A/deep").empty());
  EXPECT_EQ(drive_->names(kUid, "/Docs"), (std::vector<std::string>{"y.txt"}));

  // Only files still uploading: nothing to send, success.
  expectNoRequest([&](XRAPICompletion c) { fileService_->deleteFiles({placeholder}, c); }, true);
  // A refused delete leaves the rows.
  gateway_->scriptErrno("delete", "10001");
  // The gateway is scripted to answer delete with errno 10001; the failure reaches the completion
  // and the stored rows stay as they were.
  Answer refused = run([&](XRAPICompletion c) { fileService_->deleteFiles({stored("/Docs/y.txt")}, c); });
  EXPECT_FALSE(refused.success);
  EXPECT_EQ(storedNames("/Docs"), (std::vector<std::string>{"uploading.jpg", "y.txt"}));

  // This variant sends bare base64 paths with no folder flag and touches no rows: y.txt stays
  // stored though the drive deleted it.
  ASSERT_TRUE(run([&](XRAPICompletion c) { fileService_->deleteFilesFromRemoteWithPathList({"/Docs/y.txt"}, c); })
                  .success);
  EXPECT_EQ(lastPara("delete")["fList"], (Value(List{b64("/Docs/y.txt")})));
  EXPECT_EQ(storedNames("/Docs"), (std::vector<std::string>{"uploading.jpg", "y.txt"}));  // no local change
  expectNoRequest([&](XRAPICompletion c) { fileService_->deleteFilesFromRemoteWithPathList({}, c); }, true);
}

TEST_F(ActionsTest, MoveAndCopySendSourcesAndTarget) {
  seedAndList();
  auto a = stored("/Docs/A"), x = stored("/Docs/x.txt");
  // Move and copy send the folder flag as text "1" or "0", unlike delete's numbers.
  const Value srcList = List{List{b64("/Docs/A"), "1"}, List{b64("/Docs/x.txt"), "0"}};

  // Copying x.txt into /Docs/B sends one source and the base64 target; the drive gains the copy
  // and no stored row changes.
  ASSERT_TRUE(run([&](XRAPICompletion c) { fileService_->copyFiles({x}, "/Docs/B", c); }).success);
  EXPECT_EQ(lastPara("copy")["srcList"], (Value(List{Value(List{b64("/Docs/x.txt"), "0"})})));
  EXPECT_EQ(lastPara("copy")["dstPath"].text(), b64("/Docs/B"));
  EXPECT_EQ(drive_->names(kUid, "/Docs/B"), (std::vector<std::string>{"x.txt"}));
  EXPECT_TRUE(stored("/Docs/x.txt"));  // a copy changes no rows

  // Moving A and x.txt drops their rows, and everything beneath A, from /Docs; /Target was never
  // listed, so list asks the drive and shows the moved entries.
  ASSERT_TRUE(run([&](XRAPICompletion c) { fileService_->moveFiles({a, x}, "/Target", c); }).success);
  EXPECT_EQ(lastPara("move")["srcList"], srcList);
  EXPECT_EQ(lastPara("move")["dstPath"].text(), b64("/Target"));
  EXPECT_EQ(storedNames("/Docs"), (std::vector<std::string>{"B", "y.txt"}));
  EXPECT_TRUE(storedNames("/Docs/A/deep").empty());
  EXPECT_EQ(list("/Target").names(), (std::vector<std::string>{"A", "x.txt"}));

  // A move the drive refuses (into the folder itself) changes nothing here.
  auto target = stored("/Target/A");
  list("/Target/A");
  settle();
  // Moving a folder into its own subfolder is refused by the drive with 10715 in the server error
  // domain, and the rows under /Target/A remain, folder first.
  Answer refused = run([&](XRAPICompletion c) { fileService_->moveFiles({target}, "/Target/A/deep", c); });
  EXPECT_FALSE(refused.success);
  EXPECT_TRUE(refused.hasError(QMRPCServerErrorDomain, 10715));
  EXPECT_EQ(storedNames("/Target/A"), (std::vector<std::string>{"deep", "a.txt"}));

  // Two bad pairs: no files with a target, and a file with an empty target; copy and move each
  // answer failure without a request for both.
  for (const auto& [someFiles, someDir] : {std::pair<std::vector<std::shared_ptr<QMFile>>, std::string>{{}, "/Target"},
                                           {{target}, ""}}) {
    // Lambdas cannot capture structured bindings before C++20, hence the named references captured
    // below.
    const auto& files = someFiles;
    const auto& dir = someDir;
    expectNoRequest([&](XRAPICompletion c) { fileService_->copyFiles(files, dir, c); }, false);
    expectNoRequest([&](XRAPICompletion c) { fileService_->moveFiles(files, dir, c); }, false);
  }
}

TEST_F(ActionsTest, RenameRenamesTheRowAndTheEntryAndSurvivesARestartOfTheService) {
  seedAndList();
  auto x = stored("/Docs/x.txt");
  Answer renamed = run([&](XRAPICompletion c) { fileService_->renameFile(x, "z.txt", c); });
  ASSERT_TRUE(renamed.success);
  // ifDir is "0" for a file, and newName is the base64 of the bare new name, not a path.
  EXPECT_EQ(lastPara("rename"), (Value{{"path", b64("/Docs/x.txt")}, {"newName", b64("z.txt")}, {"ifDir", "0"},
                                       {"uid", kUid}, {"sid", sid_}}));
  // The object passed in is updated in place: its name and its path key now point at /Docs/z.txt,
  // and the old key finds no row.
  EXPECT_EQ(x->fileName, "z.txt");
  EXPECT_EQ(x->pathHash, CommonUtil::getKeyWithPath("/Docs/z.txt"));
  EXPECT_FALSE(stored("/Docs/x.txt"));
  // The renamed row keeps its stored position rather than being sorted again.
  EXPECT_EQ(storedNames("/Docs"), (std::vector<std::string>{"A", "B", "z.txt", "y.txt"}));  // in its old place

  auto folder = stored("/Docs/B");
  ASSERT_TRUE(run([&](XRAPICompletion c) { fileService_->renameFile(folder, "Beta", c); }).success);
  // For a folder ifDir is "1".
  EXPECT_EQ(lastPara("rename")["ifDir"].text(), "1");
  // A scripted errno of 10724 reaches the completion as a server error, and the row for y.txt
  // keeps its path.
  gateway_->scriptErrno("rename", "10724");
  Answer refused = run([&](XRAPICompletion c) { fileService_->renameFile(stored("/Docs/y.txt"), "z.txt", c); });
  EXPECT_TRUE(refused.hasError(QMRPCServerErrorDomain, 10724));
  EXPECT_TRUE(stored("/Docs/y.txt"));

  // The renamed rows are what the next listing shows; the drive kept the
  // change across a restart.
  EXPECT_EQ(list("/Docs").names(), (std::vector<std::string>{"A", "Beta", "z.txt", "y.txt"}));
  settle();
  // After a restart of the service and a clean of /Docs, the listing comes from the drive, which
  // holds the new names and places y.txt before z.txt.
  startService();
  fileService_->cleanFilesWithPath("/Docs");
  EXPECT_EQ(list("/Docs").names(), (std::vector<std::string>{"A", "Beta", "y.txt", "z.txt"}));
}

TEST_F(ActionsTest, FolderAndVersionActions) {
  ASSERT_TRUE(drive_->addFolder(kUid, "/Docs"));
  // The folder path sent is the parent joined with the name; a second add of the same name is
  // refused with 10724, and ".." with 10725.
  ASSERT_TRUE(run([&](XRAPICompletion c) { fileService_->addFolder("New", "/Docs", c); }).success);
  EXPECT_EQ(lastPara("addDir")["path"].text(), b64("/Docs/New"));
  Answer twice = run([&](XRAPICompletion c) { fileService_->addFolder("New", "/Docs", c); });
  EXPECT_TRUE(twice.hasError(QMRPCServerErrorDomain, 10724));
  Answer bad = run([&](XRAPICompletion c) { fileService_->addFolder("..", "/Docs", c); });
  EXPECT_TRUE(bad.hasError(QMRPCServerErrorDomain, 10725));

  ASSERT_TRUE(drive_->addFile(kUid, "/Docs/v.txt", "GV", "TV", 5, 1'420'000'000));
  // Index 1 because the folder New, added above, comes first in the listing.
  auto v = list("/Docs").result()->items()[1];
  // The versions are asked by base64 path under getVerEx, and the drive's verList comes back with
  // the gcid given to addFile; an empty list fails without a request.
  Answer versions = run([&](XRAPICompletion c) { fileService_->checkFilesVersion({v}, c); });
  ASSERT_TRUE(versions.success);
  EXPECT_EQ(lastPara("getVerEx")["pathList"], (Value(List{b64("/Docs/v.txt")})));
  EXPECT_EQ(versions.data["verList"].at(0)["gcid"].text(), "GV");
  expectNoRequest([&](XRAPICompletion c) { fileService_->checkFilesVersion({}, c); }, false);
}

TEST_F(ActionsTest, ShareGroupsFromInvitationToAcceptance) {
  ASSERT_TRUE(drive_->addFolder(kUid, "/Team"));
  ASSERT_TRUE(drive_->addFolder(kUid, "/Other"));
  drive_->setUserAddresses("U-bob", {"bob@example.invalid", "13800000000"});
  // Each folder gets its own share group inviting both addresses; the para checked is that of the
  // second, /Other, with an empty note.
  for (const char* folder : {"/Team", "/Other"}) {
    Answer created = run(
        [&](XRAPICompletion c) { fileService_->createShareGroupWithUsers({"bob@example.invalid", "13800000000"}, folder, c); });
    ASSERT_TRUE(created.success);
  }
  EXPECT_EQ(lastPara("createShareGroup"), (Value{{"spath", b64("/Other")},
                                                 {"userlist", List{"bob@example.invalid", "13800000000"}},
                                                 {"snote", ""},
                                                 {"uid", kUid},
                                                 {"sid", sid_}}));
  // An entry not shared carries shareId "0", as the listing test shows, so a different value means
  // the share group now covers /Team.
  EXPECT_NE(drive_->entry(kUid, "/Team")->shareId, "0");

  // Bob signs in and answers.
  auto credential = QMRPCClient::sharedClient()->rpcCredentialProvider();
  credential->setUserId("U-bob");
  credential->setSessionId(gateway_->openSession("U-bob"));
  ASSERT_TRUE(run([&](XRAPICompletion c) { fileService_->refreshShareFolderListWithCompletion(c); }).success);
  // The invitations are read with type "2" and kept on QMUserInfo; each of the two folders yields
  // one per address, four in all, /Team first with the inviter's uid in base64.
  EXPECT_EQ(lastPara("getUnCheckInfoList")["type"].text(), "2");
  const List invitations = QMUserInfo::getInstance().shareFolderList();
  ASSERT_EQ(invitations.size(), 4u);  // two folders, two addresses each
  EXPECT_EQ(invitations[0]["serverpath"].text(), b64("/Team"));
  EXPECT_EQ(invitations[0]["invitename"].text(), b64(kUid));

  // Accepting by nsid sends actiontype 201 and gives the invited user a /Team entry in the same
  // share group.
  ASSERT_TRUE(
      run([&](XRAPICompletion c) { fileService_->acceptShareGroupInvite(invitations[0]["nsid"].text(), c); }).success);
  EXPECT_EQ(lastPara("acceptShareGroup")["actiontype"].text(), "201");
  auto shared = drive_->entry("U-bob", "/Team");
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared->shareId, drive_->entry(kUid, "/Team")->shareId);
  // Rejecting goes through the same acceptShareGroup action with actiontype 202, and leaves the
  // invited user without /Other.
  ASSERT_TRUE(
      run([&](XRAPICompletion c) { fileService_->rejectShareGroupInvite(invitations[2]["nsid"].text(), c); }).success);
  EXPECT_EQ(lastPara("acceptShareGroup")["actiontype"].text(), "202");
  EXPECT_FALSE(drive_->entry("U-bob", "/Other"));
  // An nsid the drive does not know is refused with 14503.
  Answer unknown = run([&](XRAPICompletion c) { fileService_->acceptShareGroupInvite("999", c); });
  EXPECT_TRUE(unknown.hasError(QMRPCServerErrorDomain, 14503));
}

TEST_F(ActionsTest, ASecondAnswerToAnInvitationCancelsTheFirst) {
  // The local service stalls the first POST to this path, so the first accept stays in flight.
  localsvc::ScriptedAnswer stall;
  stall.fault = localsvc::Fault::Stall;
  stall.times = 1;
  service_->script("POST", "/apple1", stall);
  Answer first, second;
  fileService_->acceptShareGroupInvite("1", capture(first));
  // Waiting until the first request has reached the service makes the second one overlap it.
  ASSERT_TRUE(service_->waitForRequests(1));
  fileService_->acceptShareGroupInvite("1", capture(second));
  waitFor(first);
  waitFor(second);
  // The first completion ends with the URL cancellation error, while the second gets the drive's
  // own answer for nsid "1".
  EXPECT_TRUE(first.hasError(platform::kURLErrorDomain, platform::kURLErrorCancelled));
  EXPECT_TRUE(second.hasError(QMRPCServerErrorDomain, 14503));  // its own answer, from the drive
  EXPECT_EQ(gateway_->callCount("acceptShareGroup"), 1);       // the first never reached the gateway
}

TEST_F(ActionsTest, ShareLinkSendsTheEntryAndAnswersTheLink) {
  ASSERT_TRUE(drive_->addFolder(kUid, "/Docs"));
  ASSERT_TRUE(drive_->addFile(kUid, "/Docs/s.txt", "GS", "TS", 77, 1'420'000'000));
  // The only entry in /Docs, so index 0 is s.txt.
  auto entry = list("/Docs").result()->items()[0];
  entry->hostId = 1;
  // Both the platform log and stderr are captured over both calls and checked at the end.
  platform::LogCapture logged;  // the URL carries the session id: it must not reach a log line
  ::testing::internal::CaptureStderr();
  Answer link = run([&](XRAPICompletion c) { fileService_->getFileShareLink(entry, c); });
  ASSERT_TRUE(link.success);
  // The link answered contains "/s/" followed by the answered code.
  EXPECT_NE(link.data["url"].text().find("/s/" + link.data["code"].text()), std::string::npos);
  auto r = service_->lastRequest();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->path, "/interface/sharelink.php");
  // The query carries the entry's fields as plain text, the file path unencoded and updateTime in
  // seconds; platformVersion is taken from the request itself.
  EXPECT_EQ(r->queryParams, (std::multimap<std::string, std::string>{
                                {"userid", kUid},          {"sid", sid_},
                                {"m", "open"},             {"ip", "127.0.0.1"},
                                {"userName", "alice"},     {"gcid", "GS"},
                                {"tesselId", "TS"},        {"filePath", "/Docs/s.txt"},
                                {"fileHost", "http://dl1.example"}, {"fileSize", "77"},
                                {"updateTime", "1420000000"},       {"platform", "iphone"},
                                {"platformVersion", r->queryValue("platformVersion")},
                                {"protocolVersion", "2"}}));

  // A host index beyond the list sends no host; a refusal is a server error.
  entry->hostId = 5;
  // A parent the drive does not have makes it answer 10723 with errormsg "no such file" in the
  // data.
  entry->parentPath = "/Gone";
  Answer refused = run([&](XRAPICompletion c) { fileService_->getFileShareLink(entry, c); });
  EXPECT_FALSE(refused.success);
  EXPECT_TRUE(refused.hasError(QMRPCServerErrorDomain, 10723));
  EXPECT_EQ(refused.data["errormsg"].text(), "no such file");
  EXPECT_EQ(service_->lastRequest()->queryValue("fileHost"), "");
  // Neither stderr nor the captured log holds the session id or the endpoint name.
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find(sid_), std::string::npos) << log;
  EXPECT_FALSE(logged.contains("sharelink.php"));
}

TEST_F(ActionsTest, InboxTakesFilesWithPlainNamesOnly) {
  const std::string outside = root_.path() + "/shared";
  std::filesystem::create_directories(outside);
  // Writes the content outside the inbox and returns its file URL.
  auto write = [&](const std::string& name, const std::string& content) {
    std::ofstream(outside + "/" + name) << content;
    return fileSchemeURL(outside + "/" + name);
  };
  const std::string inbox = platform::Paths::caches() + "/Inbox";
  platform::OptionalError error;
  // The file lands in caches/Inbox under the same name, space included, and no error is set.
  EXPECT_EQ(QMFileService::moveFileToInboxCache(write("report 1.pdf", "one"), &error),
            fileSchemeURL(inbox + "/report 1.pdf"));
  EXPECT_FALSE(error);
  // No upload task reads the first file, so the second of the same name replaces it.
  EXPECT_EQ(QMFileService::moveFileToInboxCache(write("report 1.pdf", "two"), &error),
            fileSchemeURL(inbox + "/report 1.pdf"));  // the second replaces the first
  std::ifstream in(inbox + "/report 1.pdf");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "two");
  // The source is gone, so the hand-over moved the file rather than copied it.
  EXPECT_FALSE(std::filesystem::exists(outside + "/report 1.pdf"));

  // Four refused inputs: a missing file, URLs ending in ".." and ".", and a bare path that is no
  // URL; the error is reset each round so a stale one cannot pass.
  for (const std::string& url : {fileSchemeURL(outside + "/missing.pdf"), std::string("file://") + outside + "/..",
                                 std::string("file://") + outside + "/.", std::string("/not/a/url.pdf")}) {
    error.reset();
    EXPECT_FALSE(QMFileService::moveFileToInboxCache(url, &error)) << url;
    EXPECT_TRUE(error) << url;
  }
  // The inbox holds exactly the one file, and the test root is still in place.
  EXPECT_TRUE(std::filesystem::exists(root_.path()));  // nothing outside the inbox was replaced
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(inbox), {}), 1);
}

// An upload killed while its task waited for the hash, then another folder
// with a file of the same name: the waiting task keeps its own bytes.
TEST_F(ActionsTest, InboxNeverReplacesAFileAnUnfinishedUploadReads) {
  const std::string outside = root_.path() + "/shared";
  std::filesystem::create_directories(outside);
  // Returns an empty string on failure, so a later comparison fails rather than reading a stale
  // URL.
  auto handOver = [&](const std::string& name, const std::string& content) {
    std::ofstream(outside + "/" + name) << content;
    platform::OptionalError error;
    auto url = QMFileService::moveFileToInboxCache(fileSchemeURL(outside + "/" + name), &error);
    EXPECT_FALSE(error) << error->localizedDescription();
    return url.value_or("");
  };
  auto contentOf = [](const std::string& url) {
    auto bytes = platform::readFile(platform::URL::parse(url)->path());
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<none>";
  };
  const std::string inbox = platform::Paths::caches() + "/Inbox";
  // Saving an upload task on the URL records, in the user's database, that the inbox file is still
  // to be read.
  auto waiting = [](const std::string& url) {
    auto task = QMUploadTask::taskForLocalURL(url, "report.pdf", "/Up");
    EXPECT_TRUE(task->save());
    return task;
  };

  const std::string first = handOver("report.pdf", "first");
  auto firstTask = waiting(first);
  const std::string second = handOver("report.pdf", "second");
  // report.pdf is held by the first task, so the second gets report-2.pdf; report-2 is then held
  // too, so the third gets report-3.pdf.
  EXPECT_EQ(second, fileSchemeURL(inbox + "/report-2.pdf"));
  auto secondTask = waiting(second);
  EXPECT_EQ(handOver("report.pdf", "third"), fileSchemeURL(inbox + "/report-3.pdf"));  // no task reads it yet
  EXPECT_EQ(contentOf(first), "first");
  EXPECT_EQ(contentOf(second), "second");
  // A task whose file is gone (a sign-out emptied the caches) still holds its name.
  std::filesystem::remove(platform::URL::parse(second)->path());
  const std::string fifth = handOver("report.pdf", "after");
  EXPECT_NE(fifth, second);
  EXPECT_EQ(contentOf(fifth), "after");
  EXPECT_EQ(contentOf(first), "first");
  // Names without an extension count the same way.
  waiting(handOver("README", "one"));
  // A name without an extension gets the counter at its end: README-2.
  EXPECT_EQ(handOver("README", "two"), fileSchemeURL(inbox + "/README-2"));

  // Once the task is done with its file (completed or cancelled), the name is free to replace.
  firstTask->hasCompleted = true;
  firstTask->taskState = QMUploadTaskStateCompleted;
  ASSERT_TRUE(firstTask->save());
  EXPECT_EQ(handOver("report.pdf", "fourth"), first);
  EXPECT_EQ(contentOf(first), "fourth");
  EXPECT_EQ(contentOf(fifth), "after");

  // Without a user's database nothing tells which files wait: none is replaced.
  QMDBManager::releaseSharedInstance();
  platform::RecordStore::shared().close();
  const std::string unknown = handOver("report.pdf", "sixth");
  EXPECT_NE(unknown, first);
  EXPECT_EQ(contentOf(unknown), "sixth");
  EXPECT_EQ(contentOf(first), "fourth");
}

// Processes handing over files of one name at the same moment each get a name of their own.
TEST_F(ActionsTest, InboxGivesEachProcessItsOwnName) {
  const std::string outside = root_.path() + "/shared";
  std::filesystem::create_directories(outside);
  // The children hold no user's database (it is not theirs to share).
  QMDBManager::releaseSharedInstance();
  platform::RecordStore::shared().close();
  constexpr int kProcesses = 6;
  // Six files of the same name in separate folders, each holding "from i" so every hand-over can
  // be told apart in the inbox.
  for (int i = 0; i < kProcesses; ++i) {
    std::filesystem::create_directories(outside + "/" + std::to_string(i));
    std::ofstream(outside + "/" + std::to_string(i) + "/same.txt") << "from " << i;
  }
  // Each child runs the lambda; nullptr is passed where the others pass an error, and the result's
  // presence is what the child returns.
  const auto statuses = platform::runInChildProcesses(kProcesses, [&](int i) {
    return QMFileService::moveFileToInboxCache(fileSchemeURL(outside + "/" + std::to_string(i) + "/same.txt"), nullptr)
        .has_value();
  });
  // Every child must exit with status 0, and the inbox must hold six distinct contents, so no
  // child's file replaced another's.
  for (int status : statuses) EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::set<std::string> contents;
  for (const auto& entry : std::filesystem::directory_iterator(platform::Paths::caches() + "/Inbox")) {
    auto bytes = platform::readFile(entry.path().string());
    contents.insert(std::string(bytes->begin(), bytes->end()));
  }
  EXPECT_EQ(contents.size(), static_cast<std::size_t>(kProcesses));
}

// A full disk during the hand-over names itself and leaves the file where it was.
TEST_F(ActionsTest, InboxReportsAFullDiskAsSuch) {
  const std::string outside = root_.path() + "/shared";
  std::filesystem::create_directories(outside);
  std::ofstream(outside + "/big.bin") << "content";
  // The file system is wrapped for this scope: hard links always fail as unsupported, so the
  // hand-over must write a copy, and an append fails with a full disk.
  platform::FaultInjectingFileSystem faults;
  platform::ScopedFileSystem use(faults);
  faults.injectAlways(platform::FileOperation::Link, platform::FileFault::Unsupported);  // no hard links here
  faults.inject(platform::FileOperation::Append, platform::FileFault::DiskFull);
  platform::OptionalError error;
  EXPECT_FALSE(QMFileService::moveFileToInboxCache(fileSchemeURL(outside + "/big.bin"), &error));
  ASSERT_TRUE(error);
  // The error carries the out-of-space code and a description naming the cause; the source stays
  // and no partial file is left in the inbox.
  EXPECT_EQ(error->code, platform::kFileWriteOutOfSpaceError);
  EXPECT_NE(error->localizedDescription().find("No space left"), std::string::npos) << error->localizedDescription();
  EXPECT_TRUE(std::filesystem::exists(outside + "/big.bin"));
  EXPECT_FALSE(std::filesystem::exists(platform::Paths::caches() + "/Inbox/big.bin"));
}

}  // namespace
}  // namespace file_service_test
