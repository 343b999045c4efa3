// Downloads of the file-storage client over real HTTP against the local
// file-storage service: the ranged, resumable path with its 200, 206 and 416
// rules, the chunked path with the chunk record, the one-answer and in-memory
// downloads, and the cancellation of downloads.
#include <gtest/gtest.h>

#include "platform/core/background_task.h"
#include "platform/core/url_error.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/paths.h"
#include "platform/ui/application.h"
#include "transfer/Tessel/HttpTesselClient.h"
#include "transfer/Tessel/TesselDownloadChunkOperation.h"
#include "transfer/Tessel/TesselDownloadRequestOperation.h"
#include "transfer/Tessel/TesselExtensions.h"
#include "transfer/Tessel/test_support.h"
#include "testing/raw_server.h"

namespace {

using platform::Bytes;
using platform::Value;
using tesseltest::Outcome;
using tesseltest::patternBytes;

// Route of the whole-file and ranged download on the download host; requests are counted by this
// path to tell the ranged way from the chunked one.
constexpr const char* kFilePath = "/rest/1.0/file";
// Route of chunk requests, whose chunkIds query names each chunk as the file id, "#" and a number
// counted from 1.
constexpr const char* kChunkPath = "/rest/1.0/chunk";

// Adds helpers over the shared transfer fixture: per-test target paths under root_, the
// partial-file path a target maps to, seeding partial files, reading results back, and a blocking
// download call.
class TesselDownloadTest : public tesseltest::TesselTransferTest {
 protected:
  using PathResult = Outcome<std::optional<std::string>>;

  // Each case passes its own name, so targets and the temporary files derived from them never
  // collide between cases.
  std::string destination(const std::string& name) { return root_.path() + "/" + name; }
  std::string tempPathFor(const std::string& target) {
    // The partial file is named by md5StringForString of the target path, so the same target
    // always maps to the same file under Incomplete; that shared name is what lets a second
    // download of a target resume.
    return platform::Paths::tmp() + "/Incomplete/" + TesselDownloadRequestOperation::md5StringForString(target);
  }
  void writeBytes(const std::string& path, const Bytes& bytes) {
    // The parent folder (everything before the last slash) is made first, because Incomplete need
    // not exist before any download has run.
    platform::fileSystem().makeFolder(path.substr(0, path.rfind('/')));
    platform::writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  // A missing or unreadable file reads as empty Bytes, so comparing it with real content fails
  // instead of throwing.
  static Bytes read(const std::string& path) { return platform::readFile(path).value_or(Bytes{}); }
  // Downloads by storage id with no source and blocks until either callback fires; the outcome
  // then holds the reported path or the error.
  PathResult download(const std::string& id, const std::string& target) {
    PathResult r;
    client_->downloadFileWithId(id, target, std::nullopt, r.success(), r.fail());
    wait(r);
    return r;
  }
  // Makes the metadata give the file this size.
  void scriptMetadataSize(const localsvc::StorageBackend::Content& c, std::uint64_t size) {
    // A copy of the stored record with only its size replaced, so the client plans the download
    // for a size the service does not actually hold.
    Value record = c.record();
    record["size"] = size;
    hosts_.api().script("GET", "/rest/1.0/file/meta",
                        {.body = localsvc::StorageService::envelope(0, "ok", platform::List{record})});
  }
  // Files larger than `limit` come chunk by chunk (the files of a test are
  // far smaller than the 2 GiB of the preset server sets).
  void useChunksAbove(std::uint64_t limit) {
    // Rebuilds the client with a lower rangedDownloadLimit, so files of a few MiB take the chunked
    // way.
    remakeClient([limit](TesselConfig& config) { config.rangedDownloadLimit = limit; });
  }
};

TEST_F(TesselDownloadTest, ARangedDownloadStreamsIntoPlaceAndReportsProgress) {
  const Bytes bytes = patternBytes(3'000'000, 1);
  const auto stored = backend_->addContent(bytes, "a.bin");
  std::vector<std::pair<std::int64_t, std::int64_t>> reports;
  // Records each (done, total) pair and checks that every report names the file being downloaded.
  client_->setDownloadProcessiveBlock(
      [&](const std::optional<std::string>& id, std::int64_t done, std::int64_t total, double) {
        EXPECT_EQ(id, stored.id);
        reports.emplace_back(done, total);
      });
  const std::string target = destination("a.bin");
  PathResult r;
  // The source "drive" must travel as the source query value of the download request.
  client_->downloadFileWithId(stored.id, target, std::string("drive"), r.success(), r.fail());
  wait(r);
  ASSERT_FALSE(r.error) << r.error->localizedDescription();
  // The ranged way reports the target path itself as its success value.
  EXPECT_EQ(r.value, std::optional<std::optional<std::string>>(target));
  EXPECT_EQ(read(target), bytes);
  // Once moved into place, the partial file under Incomplete is gone.
  EXPECT_FALSE(platform::fileSystem().exists(tempPathFor(target)));
  const auto requests = requestsTo(hosts_.download(), kFilePath);
  ASSERT_EQ(requests.size(), 1u);
  // With no partial file held, the first request asks for the whole file without a Range header.
  EXPECT_FALSE(requests[0].hasHeader("Range"));
  EXPECT_EQ(requests[0].queryValue("fileIds"), stored.id);
  EXPECT_EQ(requests[0].queryValue("source"), "drive");
  // Exactly one metadata request precedes the download; its size decides the way and the expected
  // length.
  EXPECT_EQ(requestsTo(hosts_.api(), "/rest/1.0/file/meta").size(), 1u);
  // Drains the loop so any report still queued arrives before the last one is checked.
  loop().runUntilIdle();
  ASSERT_FALSE(reports.empty());
  // The last report is 3,000,000 done of 3,000,000 total.
  EXPECT_EQ(reports.back(), std::make_pair(std::int64_t{3'000'000}, std::int64_t{3'000'000}));

  // A file already at the target is not replaced: the download fails and its bytes wait in the temporary file.
  const PathResult again = download(stored.id, target);
  ASSERT_TRUE(again.error);
  EXPECT_EQ(again.error->code, platform::kFileWriteUnknownError);
  EXPECT_EQ(read(tempPathFor(target)), bytes);
}

TEST_F(TesselDownloadTest, ProgressIsReportedWhileAPieceIsStillBeingWritten) {
  const Bytes bytes = patternBytes(3'000'000, 9);
  const auto stored = backend_->addContent(bytes, "slow.bin");
  // The second write of the partial download waits for the test (20 seconds
  // at most, which counts as a failure).
  tesseltest::HeldPartialWritesFileSystem files(2, 20);
  // Installs the holding file system for the rest of this test, so the download's writes go
  // through it.
  platform::ScopedFileSystem use(files);
  std::vector<std::int64_t> reports;
  client_->setDownloadProcessiveBlock(
      [&](const std::optional<std::string>&, std::int64_t done, std::int64_t, double) { reports.push_back(done); });
  const std::string target = destination("slow.bin");
  PathResult r;
  client_->downloadFileWithId(stored.id, target, std::nullopt, r.success(), r.fail());
  // The first piece's report comes while the second piece waits on the disk
  // (a report that waited for the write would come only after the time limit).
  ASSERT_TRUE(loop().runUntil([&] { return files.holding && !reports.empty(); }, 15));
  // The hold has not expired, so the report truly came while the write was held.
  EXPECT_FALSE(files.timedOut);
  // The first report lies strictly between 0 and 3,000,000: it counts the first piece only.
  EXPECT_GT(reports.front(), 0);
  EXPECT_LT(reports.front(), 3'000'000);
  // Lets the held write finish so the download can complete.
  files.release();
  wait(r);
  ASSERT_FALSE(r.error) << r.error->localizedDescription();
  EXPECT_EQ(read(target), bytes);
  EXPECT_FALSE(files.timedOut);
}

TEST_F(TesselDownloadTest, ADroppedConnectionResumesFromThePartialFile) {
  const Bytes bytes = patternBytes(5'000'000, 2);
  const auto stored = backend_->addContent(bytes, "b.bin");
  const std::string target = destination("b.bin");
  // The service cuts the next answer after 1,500,000 bytes, so the first try fails part way.
  backend_->dropNextDownloadAfter(1'500'000);
  const PathResult broken = download(stored.id, target);
  ASSERT_TRUE(broken.error);
  // What the failed try left in the partial file, read by the same helper the operation uses.
  const std::int64_t held = TesselDownloadRequestOperation::fileSizeForPath(tempPathFor(target));
  // More than one byte must be held: a single held byte is rewritten from the start rather than
  // resumed.
  EXPECT_GT(held, 1);
  EXPECT_LE(held, 1'500'000);
  EXPECT_FALSE(platform::fileSystem().exists(target));

  const PathResult resumed = download(stored.id, target);
  ASSERT_FALSE(resumed.error) << resumed.error->localizedDescription();
  EXPECT_EQ(read(target), bytes);
  const auto requests = requestsTo(hosts_.download(), kFilePath);
  ASSERT_EQ(requests.size(), 2u);
  // The resume asks again for the last held byte; for 1,200,000 held bytes the header would be
  // "bytes=1199999-", and the operation cuts its file to the start the answer gives.
  EXPECT_EQ(requests[1].header("Range"), "bytes=" + std::to_string(held - 1) + "-");
}

TEST_F(TesselDownloadTest, TheRangedRequestHoldsOneBackgroundTaskAndOutOfTimeKeepsItsBytesForTheRange) {
  auto& app = platform::Application::shared();
  // 2,000,000 bytes, of which the out-of-time case lets only the first 700,000 arrive.
  const Bytes bytes = patternBytes(2'000'000, 31);
  const auto stored = backend_->addContent(bytes, "bg.bin");
  constexpr std::size_t kPiece = 700'000;
  enum class Ending { Stored, Refused, Cancelled, OutOfTime };
  struct Case {
    const char* name;
    Ending ending;
  };
  const Case cases[] = {
      {"stored", Ending::Stored},
      {"refused by the service", Ending::Refused},
      {"cancelled", Ending::Cancelled},
      {"out of background time", Ending::OutOfTime},
  };
  int n = 0;
  // Each case gets a fresh recording task host, installed only for its own iteration, so begun and
  // ended lists count that case alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Resets the application, since the out-of-time case leaves its state changed.
    app.reset();
    platform::RecordingBackgroundTaskHost tasks(platform::backgroundTaskHost());
    platform::ScopedBackgroundTaskHost installed(&tasks);
    // Drops scripts left by the previous case, so the stored case sees the service's own answer.
    hosts_.download().clearScripts();
    switch (c.ending) {
      case Ending::Stored: break;
      case Ending::Refused: hosts_.download().script("GET", kFilePath, {.status = 500, .body = "{}"}); break;
      case Ending::Cancelled: hosts_.download().script("GET", kFilePath, {.fault = localsvc::Fault::Stall}); break;
      case Ending::OutOfTime:
        // The first piece arrives, then the answer waits.
        hosts_.download().script("GET", kFilePath,
                                 {.body = std::string(bytes.begin(), bytes.end()),
                                  .contentType = "application/octet-stream",
                                  .fault = localsvc::Fault::SplitBody,
                                  .firstPieceLength = kPiece});
        break;
    }
    std::int64_t received = 0;
    client_->setDownloadProcessiveBlock(
        [&](const std::optional<std::string>&, std::int64_t done, std::int64_t, double) { received = done; });
    // A separate target per case (bg1.bin to bg4.bin), so partial files of earlier cases do not
    // turn later downloads into resumes.
    const std::string target = destination("bg" + std::to_string(++n) + ".bin");
    // Requests pile up across cases, so the count before this case is kept to see when its own
    // request arrives.
    const std::size_t before = requestsTo(hosts_.download(), kFilePath).size();
    PathResult r;
    client_->downloadFileWithId(stored.id, target, std::nullopt, r.success(), r.fail());
    if (c.ending == Ending::Cancelled || c.ending == Ending::OutOfTime) {
      // Only once the request has reached the service can the held task be checked: one begun
      // through the application and none ended yet.
      ASSERT_TRUE(loop().runUntil([&] { return requestsTo(hosts_.download(), kFilePath).size() == before + 1; }, 10));
      EXPECT_EQ(tasks.begun().size(), 1u);
      EXPECT_EQ(app.backgroundTaskCount(), 1u) << "begun through the application";
      EXPECT_TRUE(tasks.ended().empty());
    }
    if (c.ending == Ending::Cancelled) {
      client_->cancelDownloadWithTesselId(stored.id);  // answers nothing
      // The cancelled operation leaves the client's list before its task ends.
      ASSERT_TRUE(loop().runUntil([&] { return client_->operations().empty(); }, 10));
      // The network thread stops the transfer and then ends the task.
      ASSERT_TRUE(loop().runUntil([&] { return !tasks.ended().empty(); }, 10));
    } else {
      if (c.ending == Ending::OutOfTime) {
        // Waits until progress shows exactly the first 700,000 bytes received.
        ASSERT_TRUE(loop().runUntil([&] { return received == static_cast<std::int64_t>(kPiece); }, 10));
        // Moving to the background and then advancing time by the full allowance makes the task
        // expire while the answer still waits.
        app.setApplicationState(platform::ApplicationState::Background);
        loop().runUntilIdle();
        loop().advanceTime(platform::kBackgroundTimeAllowance);
      }
      wait(r);
      // Only the stored case succeeds; the refused 500 and the expired task both end in an error.
      EXPECT_EQ(!r.error, c.ending == Ending::Stored);
    }
    loop().runUntilIdle();
    // Every ending begins one valid task and ends that same task exactly once, leaving the
    // application with none.
    EXPECT_EQ(tasks.begun().size(), 1u);
    EXPECT_NE(tasks.begun().front(), platform::kBackgroundTaskIdInvalid);
    EXPECT_EQ(tasks.ended(), tasks.begun()) << "ended exactly once";
    EXPECT_EQ(app.backgroundTaskCount(), 0u);
    // Lets go the answer the service still holds, so it does not outlast this case.
    hosts_.download().releaseStalls();
    if (c.ending != Ending::OutOfTime) continue;

    // Cancelled for lack of time, its bytes wait; back in the foreground the
    // next download of the file asks for the rest.
    ASSERT_TRUE(r.error);
    // Expiry, unlike a cancel by the caller, answers with the URL cancelled error.
    EXPECT_TRUE(r.error->is(platform::kURLErrorDomain, platform::kURLErrorCancelled)) << r.error->code;
    // The partial file keeps exactly the 700,000 bytes received before the expiry.
    EXPECT_EQ(TesselDownloadRequestOperation::fileSizeForPath(tempPathFor(target)), static_cast<std::int64_t>(kPiece));
    EXPECT_FALSE(platform::fileSystem().exists(target));
    hosts_.download().clearScripts();
    app.setApplicationState(platform::ApplicationState::Active);
    loop().runUntilIdle();
    const PathResult resumed = download(stored.id, target);
    ASSERT_FALSE(resumed.error) << resumed.error->localizedDescription();
    EXPECT_EQ(read(target), bytes);
    const auto requests = requestsTo(hosts_.download(), kFilePath);
    // The resume asks from byte 699,999, one before the 700,000 held.
    EXPECT_EQ(requests.back().header("Range"), "bytes=" + std::to_string(kPiece - 1) + "-");
    // The resumed download begins its own second task and ends it as well.
    EXPECT_EQ(tasks.begun().size(), 2u);
    EXPECT_EQ(tasks.ended(), tasks.begun());
  }
  // The block captures a variable local to the loop by reference, so it is removed before that
  // variable is gone.
  client_->setDownloadProcessiveBlock(nullptr);
  app.reset();
  loop().runUntilIdle();
}

TEST_F(TesselDownloadTest, AnswersToARangedRequestDecideWhatTheTemporaryFileKeeps) {
  const Bytes bytes = patternBytes(100'000, 3);
  const auto stored = backend_->addContent(bytes, "c.bin");
  // The first n bytes of the file, for seeding a partial file that a resume can continue.
  auto half = [&](std::size_t n) { return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)); };
  // 150,000 bytes, longer than the 100,000-byte file, so a range from its end lies past the file.
  Bytes junk = patternBytes(150'000, 9);
  struct Case {
    const char* name;
    Bytes partial;                                   // the temporary file before
    std::optional<localsvc::ScriptedAnswer> answer;  // in place of the service's
    std::string range;                               // the Range asked for ("" none)
    std::size_t requests;
  };
  std::vector<Case> cases;
  cases.push_back({"no partial file", {}, std::nullopt, "", 1});
  cases.push_back({"one byte: no range, rewritten", Bytes{0x42}, std::nullopt, "", 1});
  cases.push_back({"a held half continues", half(40'000), std::nullopt, "bytes=39999-", 1});
  // The range past the file is refused, the partial file is dropped, and a second request without
  // a range fetches the whole file.
  cases.push_back(
      {"a wrong-sized partial file and 416 start again without a range", junk, std::nullopt, "bytes=149999-", 2});
  // The scripted 416 answers once only; with all 100,000 bytes already held, the partial file is
  // moved without another request.
  cases.push_back({"a complete partial file and 416 is moved into place", bytes,
                   localsvc::ScriptedAnswer{.status = 416, .times = 1}, "bytes=99999-", 1});
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    // Clears earlier cases' requests, so the first request read belongs to this case.
    hosts_.clearRequests();
    const std::string target = destination("c" + std::to_string(i) + ".bin");
    // An empty partial means no file is written at all, which differs from the one-byte case.
    if (!c.partial.empty()) writeBytes(tempPathFor(target), c.partial);
    if (c.answer) hosts_.download().script("GET", kFilePath, *c.answer);
    const PathResult r = download(stored.id, target);
    const auto requests = requestsTo(hosts_.download(), kFilePath);
    ASSERT_EQ(requests.size(), c.requests);
    EXPECT_EQ(requests[0].header("Range"), c.range);
    if (c.requests == 2) {
      EXPECT_FALSE(requests[1].hasHeader("Range"));
    }
    ASSERT_FALSE(r.error) << r.error->localizedDescription();
    EXPECT_EQ(read(target), bytes);
  }
}

// The answer steps of the operation, driven directly (the local HTTP server
// cuts every answer to a ranged request itself).
class AnswerDriver : public TesselDownloadRequestOperation {
 public:
  using TesselDownloadRequestOperation::didReceiveData;
  using TesselDownloadRequestOperation::didReceiveResponse;
  using TesselDownloadRequestOperation::TesselDownloadRequestOperation;
};

TEST_F(TesselDownloadTest, APartialAnswerContinuesOnlyWhereItSaysItStarts) {
  struct Case {
    const char* contentRange;
    bool accepted;
  };
  const Case cases[] = {
      {"bytes 9-19/20", true},    // cut to 9 bytes, then continued
      {"bytes 10-19/20", true},   // continued as it is
      {"", false},                // no Content-Range
      {"items 9-19/20", false},   // not bytes
      {"bytes 9-19", false},      // not four parts
      {"bytes 15-19/20", false},  // starts past the bytes held
  };
  // Ten held bytes, so a Content-Range starting at 9 or 10 continues them and one starting at 15
  // leaves a gap.
  const Bytes held = patternBytes(10, 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contentRange);
    const std::string target = destination("range.bin");
    writeBytes(tempPathFor(target), held);
    platform::URLRequest request("http://127.0.0.1:9/rest/1.0/file");
    auto op = std::make_shared<AnswerDriver>(request, target, tempPathFor(target), true);
    platform::HTTPURLResponse response;
    // Every case answers 206; only the Content-Range header differs.
    response.statusCode = 206;
    // The empty case sets no header at all instead of an empty one.
    if (*c.contentRange) response.headers["Content-Range"] = c.contentRange;
    op->didReceiveResponse(response);
    const Bytes tail = {1, 2, 3};
    // The first data after the answer shows whether the operation accepted the range.
    EXPECT_EQ(op->didReceiveData(tail.data(), tail.size()), c.accepted);
    Bytes expected = held;
    if (c.accepted) {
      // An accepted answer cuts the held bytes to its start and appends the data: "bytes 9-19/20"
      // leaves 9 held bytes plus 3, "bytes 10-19/20" 10 plus 3, and the total 20 is taken after
      // the slash.
      expected.resize(static_cast<std::size_t>(op->offsetContentLength()));
      expected.insert(expected.end(), tail.begin(), tail.end());
      EXPECT_EQ(op->totalContentLength(), 20);
    } else {
      // A refused answer sets a bad-response error and leaves the ten held bytes unchanged.
      ASSERT_TRUE(op->error());
      EXPECT_EQ(op->error()->code, platform::kURLErrorBadServerResponse);
    }
    op.reset();  // closes the temporary file
    EXPECT_EQ(read(tempPathFor(target)), expected);
  }
}

TEST_F(TesselDownloadTest, ChunksComeOneByOneAndACorruptChunkIsFetchedAgain) {
  // Files over 1 MiB go chunk by chunk.
  useChunksAbove(1 << 20);
  // Two full chunks of 4,194,304 bytes and 1000 more, so three chunks.
  const Bytes bytes = patternBytes(2 * 4'194'304 + 1000, 4);
  const auto stored = backend_->addContent(bytes, "big.bin");
  struct Listener : TesselAPIDelegate {
    std::vector<std::uint64_t> chunks;
    void sendDownloadedChunkId(const std::string& id, std::uint64_t chunk, std::uint64_t total,
                               const std::string& md5) override {
      EXPECT_EQ(total, 3u);
      chunks.push_back(chunk);
    }
  };
  auto listener = std::make_shared<Listener>();
  client_->setAPIDelegate(listener);
  // Only the next chunk is corrupted, so its second try succeeds.
  backend_->corruptNextChunks(1);
  PathResult r;
  client_->downloadFileWithId(stored.id, destination("big.bin"), std::nullopt, r.success(), r.fail());
  waitAdvancing(r);
  ASSERT_FALSE(r.error) << r.error->localizedDescription();
  // The chunked way succeeds with an empty path instead of the target.
  EXPECT_FALSE(r.value->has_value());
  EXPECT_EQ(read(destination("big.bin")), bytes);
  const auto requests = requestsTo(hosts_.download(), kChunkPath);
  // Request 0 and request 1 both ask for chunk 1; request 3 asks for chunk 3.
  ASSERT_EQ(requests.size(), 4u);  // the corrupt first chunk twice
  EXPECT_EQ(requests[0].queryValue("chunkIds"), stored.id + "#1");
  EXPECT_EQ(requests[1].queryValue("chunkIds"), stored.id + "#1");
  EXPECT_EQ(requests[3].queryValue("chunkIds"), stored.id + "#3");
  // The delegate hears each chunk once and in order; the corrupt try of chunk 1 is not reported.
  EXPECT_EQ(listener->chunks, (std::vector<std::uint64_t>{1, 2, 3}));
}

TEST_F(TesselDownloadTest, AFailedChunkFailsItsOwnFileOnly) {
  useChunksAbove(1 << 20);
  // A holds exactly three chunks; B holds two chunks and 7 bytes, so also three.
  const Bytes a = patternBytes(3 * 4'194'304, 5);
  const Bytes b = patternBytes(2 * 4'194'304 + 7, 6);
  const auto storedA = backend_->addContent(a, "a.bin");
  const auto storedB = backend_->addContent(b, "b.bin");
  Value ra = storedA.record(), rb = storedB.record();
  // The metadata answer is scripted for one call, so A's request must use it before B's answer is
  // scripted.
  hosts_.api().script("GET", "/rest/1.0/file/meta",
                      {.body = localsvc::StorageService::envelope(0, "ok", platform::List{ra}), .times = 1});
  // Two corruptions cover chunk 1 of A and its one retry, so A fails.
  backend_->corruptNextChunks(2, storedA.id);  // both tries of A's first chunk
  PathResult resultA;
  client_->downloadFileWithId(storedA.id, destination("a.bin"), std::nullopt, resultA.success(), resultA.fail());
  // Waits until A has fetched its metadata, so B's script cannot be taken by A.
  ASSERT_TRUE(loop().runUntil([&] { return requestsTo(hosts_.api(), "/rest/1.0/file/meta").size() == 1; }));
  hosts_.api().script("GET", "/rest/1.0/file/meta",
                      {.body = localsvc::StorageService::envelope(0, "ok", platform::List{rb}), .times = 1});
  PathResult resultB;
  client_->downloadFileWithId(storedB.id, destination("b.bin"), std::nullopt, resultB.success(), resultB.fail());
  waitAdvancing(resultA);
  waitAdvancing(resultB);
  ASSERT_TRUE(resultA.error);
  EXPECT_EQ(resultA.error->code, kTesselErrorChunkMissing);
  EXPECT_EQ(resultA.error->userInfo["msg"].text(), "download failed");
  ASSERT_FALSE(resultB.error) << resultB.error->localizedDescription();
  EXPECT_EQ(read(destination("b.bin")), b);
  std::size_t requestsOfA = 0;
  for (const auto& r : requestsTo(hosts_.download(), kChunkPath))
    requestsOfA += r.queryValue("chunkIds").rfind(storedA.id, 0) == 0;
  EXPECT_EQ(requestsOfA, 2u);  // A's later chunks were cancelled before their turn
}

// A download is complete only when the temporary file holds the size the
// metadata gives: a server that lies about the file, or ends its answer
// early, never gets its bytes moved into place, and a cut-off download
// resumes with a range.
TEST_F(TesselDownloadTest, ADownloadCompletesOnlyAtTheSizeOfItsMetadata) {
  // A raw server answers the download requests exactly as each case writes them, while metadata
  // still comes from the local service.
  localsvc::RawServer lying;
  ASSERT_TRUE(lying.start());
  remakeClient([&](TesselConfig& config) { config.downloadServerHost = lying.host(); });
  const Bytes bytes = patternBytes(100'000, 11);
  const auto stored = backend_->addContent(bytes, "lied.bin");
  // Bytes from position from up to to of the file, as text for a raw answer body.
  auto text = [&](std::size_t from, std::size_t to) {
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to));
  };
  // Builds an answer head with Content-Type first, then the case's own fields.
  auto head = [](int status, std::vector<std::pair<std::string, std::string>> fields) {
    fields.insert(fields.begin(), {"Content-Type", "application/octet-stream"});
    return localsvc::RawServer::head(status, fields);
  };
  struct Case {
    const char* name;
    localsvc::RawServer::Script answer;
    std::int64_t code;  // NSURLErrorDomain
    // Answers cut short lose the connection and keep their bytes for a resume (40,000 when 40,000
    // arrived); answers that contradict the 100,000-byte size are bad responses and keep no bytes.
    std::int64_t held;  // bytes left in the temporary file
  };
  const Case cases[] = {
      {"a connection closed without Content-Length", {{head(200, {}) + text(0, 40'000)}},
       platform::kURLErrorNetworkConnectionLost, 40'000},
      {"an empty 200 without Content-Length", {{head(200, {})}}, platform::kURLErrorNetworkConnectionLost, 0},
      {"a Content-Length longer than the body", {{head(200, {{"Content-Length", "100000"}}) + text(0, 40'000)}},
       platform::kURLErrorNetworkConnectionLost, 40'000},
      {"a Content-Length shorter than the file", {{head(200, {{"Content-Length", "40000"}}) + text(0, 40'000)}},
       platform::kURLErrorBadServerResponse, 0},
      {"an empty 200", {{head(200, {{"Content-Length", "0"}})}}, platform::kURLErrorBadServerResponse, 0},
      {"a body far larger than the file", {{head(200, {}) + text(0, 100'000) + std::string(400'000, 'x')}},
       platform::kURLErrorBadServerResponse, 0},
      {"a Content-Length far larger than the file", {{head(200, {{"Content-Length", "2000000000"}}) + text(0, 100'000)}},
       platform::kURLErrorBadServerResponse, 0},
      {"a partial answer of another file's size",
       {{head(206, {{"Content-Range", "bytes 0-99999/5000000"}, {"Content-Length", "100000"}}) + text(0, 100'000)}},
       platform::kURLErrorBadServerResponse, 0},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    lying.answerNext(c.answer);
    const std::string target = destination("lied" + std::to_string(i) + ".bin");
    const PathResult r = download(stored.id, target);
    ASSERT_TRUE(r.error);
    EXPECT_TRUE(r.error->is(platform::kURLErrorDomain, c.code)) << r.error->localizedDescription();
    EXPECT_FALSE(platform::fileSystem().exists(target));
    EXPECT_EQ(TesselDownloadRequestOperation::fileSizeForPath(tempPathFor(target)), c.held);
  }

  // The download cut off first resumes from its bytes, with a range, and completes.
  lying.answerNext({{head(206, {{"Content-Range", "bytes 39999-99999/100000"}, {"Content-Length", "60001"}}) +
                     text(39'999, 100'000)}});
  const std::string target = destination("lied0.bin");
  const PathResult resumed = download(stored.id, target);
  ASSERT_FALSE(resumed.error) << resumed.error->localizedDescription();
  EXPECT_EQ(read(target), bytes);
  EXPECT_NE(lying.requestHeads().back().find("Range: bytes=39999-"), std::string::npos) << lying.requestHeads().back();
}

// The size decides the way: up to 2,147,483,646 bytes one ranged request,
// from 2,147,483,647 chunk by chunk; and either way the bytes must reach
// that size (here the metadata claims far more than the service holds).
TEST_F(TesselDownloadTest, TheSizeDecidesTheWayAndEveryWayEndsAtTheSize) {
  // 4,194,404 bytes are actually stored, far fewer than either claimed size.
  const Bytes bytes = patternBytes(4'194'304 + 100, 12);
  const auto stored = backend_->addContent(bytes, "claimed.bin");
  struct Case {
    std::uint64_t size;
    const char* path;  // the download server's route asked
    std::int64_t code;
  };
  // Just below the limit the ranged way runs out of bytes and fails as a bad response; at the
  // limit the chunked way runs short and fails on chunk length.
  const Case cases[] = {
      {2147483646, kFilePath, platform::kURLErrorBadServerResponse},
      {2147483647, kChunkPath, kTesselErrorChunkLength},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    hosts_.clearRequests();
    // Each case scripts its own claimed size before downloading.
    scriptMetadataSize(stored, c.size);
    const std::string target = destination("claimed" + std::to_string(c.size) + ".bin");
    PathResult r;
    client_->downloadFileWithId(stored.id, target, std::nullopt, r.success(), r.fail());
    waitAdvancing(r);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, c.code) << r.error->localizedDescription();
    EXPECT_FALSE(requestsTo(hosts_.download(), c.path).empty());
    EXPECT_FALSE(platform::fileSystem().exists(target));
  }
}

// Chunks named by a gcid: the records carry the stored file's id, which a
// 32-byte field can hold and a 40-digit gcid cannot, so only the chunk
// number and MD5 are checked; chunks named by a storage id still must carry
// that id.
TEST_F(TesselDownloadTest, AChunkedDownloadByGcidCompletesByteForByte) {
  // Files over 1 MiB go chunk by chunk, so the 8,389,108 bytes come as three chunks.
  useChunksAbove(1 << 20);
  const Bytes bytes = patternBytes(2 * 4'194'304 + 500, 13);
  const auto stored = backend_->addContent(bytes, "by-gcid.bin");
  const std::string target = destination("by-gcid.bin");
  PathResult r;
  // Downloads by gcid and with the source "plimbo" instead of the storage id.
  client_->downloadFileWithId(stored.gcid, target, std::string("plimbo"), r.success(), r.fail());
  waitAdvancing(r);
  ASSERT_FALSE(r.error) << r.error->localizedDescription();
  EXPECT_EQ(read(target), bytes);
  const auto chunks = requestsTo(hosts_.download(), kChunkPath);
  ASSERT_EQ(chunks.size(), 3u);
  // Chunk names are built from the gcid the download was asked with.
  EXPECT_EQ(chunks[0].queryValue("chunkIds"), stored.gcid + "#1");
  EXPECT_EQ(chunks[2].queryValue("chunkIds"), stored.gcid + "#3");

  // By storage id, a record of another file is refused (both tries), and the download fails.
  const auto other = backend_->addContent(patternBytes(2 * 4'194'304 + 500, 14), "other.bin");
  // The records of the other file's first chunk, served in place of this file's chunks.
  const auto foreign = backend_->chunkRecords(other.id + "#1");
  ASSERT_TRUE(foreign);
  hosts_.download().script("GET", kChunkPath,
                           {.body = *foreign, .contentType = "application/octet-stream", .times = 2});
  PathResult refused;
  client_->downloadFileWithId(stored.id, destination("by-id.bin"), std::nullopt, refused.success(), refused.fail());
  waitAdvancing(refused);
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->code, kTesselErrorChunkMissing);
  EXPECT_FALSE(platform::fileSystem().exists(destination("by-id.bin")));
}

TEST_F(TesselDownloadTest, OneAnswerOfEveryChunkAndTheFileInMemory) {
  // 4,194,314 bytes, one full chunk and 10 more, so two chunks.
  const Bytes bytes = patternBytes(4'194'304 + 10, 7);
  const auto stored = backend_->addContent(bytes, "d.bin");
  PathResult whole;
  client_->downloadBigFileWithId(stored.id, destination("d.bin"), whole.success(), whole.fail());
  wait(whole);
  ASSERT_FALSE(whole.error);
  EXPECT_EQ(read(destination("d.bin")), bytes);
  // The one request names both chunks, joined by "|".
  EXPECT_EQ(requestsTo(hosts_.download(), kChunkPath)[0].queryValue("chunkIds"), stored.id + "#1|" + stored.id + "#2");

  backend_->corruptNextChunks(1);
  PathResult corrupt;
  client_->downloadBigFileWithId(stored.id, destination("d2.bin"), corrupt.success(), corrupt.fail());
  wait(corrupt);
  ASSERT_TRUE(corrupt.error);
  // In this one-answer download a corrupt chunk fails at once with a chunk-length error and leaves
  // no file.
  EXPECT_EQ(corrupt.error->code, kTesselErrorChunkLength);
  EXPECT_FALSE(platform::fileSystem().exists(destination("d2.bin")));

  PathResult unknown;
  client_->downloadBigFileWithId("0123456789abcdef0123456789abcdef", destination("d3.bin"), unknown.success(),
                                 unknown.fail());
  wait(unknown);
  ASSERT_TRUE(unknown.error);
  // An id the service does not hold gives no records and fails as chunk missing.
  EXPECT_EQ(unknown.error->code, kTesselErrorChunkMissing);

  Outcome<Bytes> memory;
  // The in-memory download returns the bytes without writing a target and asks without a Range.
  client_->downloadFileWithId(stored.id, memory.success(), memory.fail());
  wait(memory);
  EXPECT_EQ(memory.value, bytes);
  EXPECT_FALSE(requestsTo(hosts_.download(), kFilePath).back().hasHeader("Range"));
}

TEST_F(TesselDownloadTest, ChunkRecordsAreReadWithinTheAnswer) {
  // 66 bytes before the data: the id fills the first 32, with the length read as 3 from byte 39
  // and the chunk number as 2 from byte 65.
  Bytes record(66, 0);
  const std::string id = "0123456789abcdef0123456789abcdef";
  std::copy(id.begin(), id.end(), record.begin());
  record[39] = 3;  // length 3
  record[65] = 2;  // chunk 2
  record.insert(record.end(), {'a', 'b', 'c'});
  auto parsed = TesselChunkRecord::parse(record, 0);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->fileId, id);
  EXPECT_EQ(parsed->length, 3u);
  EXPECT_EQ(parsed->chunkNumber, 2u);
  // The data starts right after the 66-byte head.
  EXPECT_EQ(parsed->dataOffset, 66u);
  EXPECT_EQ(parsed->md5, std::string(32, '0'));
  // Leaves 2 data bytes for a length of 3.
  record.pop_back();
  EXPECT_FALSE(TesselChunkRecord::parse(record, 0));  // the data would run past the end
  // 65 bytes are too few for a head at all.
  EXPECT_FALSE(TesselChunkRecord::parse(Bytes(65, 0), 0));
  // A chunk name is the id, "#" and the chunk number.
  EXPECT_EQ(tesselChunkName("F", 3), "F#3");
}

TEST_F(TesselDownloadTest, CancellingDownloadsAndUploads) {
  const Bytes bytes = patternBytes(200'000, 8);
  const auto stored = backend_->addContent(bytes, "e.bin");
  const std::string target = destination("e.bin");
  // The download's answer stalls; cancelling uploads leaves it alone.
  hosts_.download().script("GET", kFilePath, {.fault = localsvc::Fault::Stall});
  PathResult r;
  client_->downloadFileWithId(stored.id, target, std::nullopt, r.success(), r.fail());
  ASSERT_TRUE(loop().runUntil([&] { return requestsTo(hosts_.download(), kFilePath).size() == 1; }));
  // Neither cancelling uploads nor cancelling another id touches the download, so one operation
  // remains.
  client_->cancelAllUpload();
  client_->cancelDownloadWithTesselId("another");
  ASSERT_EQ(client_->operations().size(), 1u);
  // Cancelling it answers nobody; its temporary file stays for a later resume.
  client_->cancelDownloadWithTesselId(stored.id);
  ASSERT_TRUE(loop().runUntil([&] { return client_->operations().empty(); }));
  hosts_.download().releaseStalls();
  // Gives a late callback 0.2 seconds to arrive; none must.
  loop().runUntil([] { return false; }, 0.2);
  EXPECT_FALSE(r.done);
  // The partial file is kept, so a later download can resume from it.
  EXPECT_TRUE(platform::fileSystem().exists(tempPathFor(target)));
}

}  // namespace
