// Uploads of the file-storage client over real HTTP against the local
// file-storage service: instant upload, the single request, the chunked
// transaction with its head queries, commits, retries and tally.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/core/background_task.h"
#include "platform/core/url_error.h"
#include "platform/foundation/input_stream.h"
#include "platform/photos/asset_library.h"
#include "platform/photos/test_support.h"
#include "platform/ui/application.h"
#include "service/Utils/test_support.h"
#include "transfer/Tessel/HttpTesselClient.h"
#include "transfer/Tessel/TesselExtensions.h"
#include "transfer/Tessel/test_support.h"

namespace {

using platform::Bytes;
using platform::Value;
using tesseltest::Outcome;
using tesseltest::patternBytes;

// These are the paths the checks filter recorded requests by; the transaction's begin and commit
// share one path and differ only by method, GET to begin and POST to commit.
constexpr const char* kFilePath = "/rest/1.0/file";
constexpr const char* kChunkPath = "/rest/1.0/file/chunk";
constexpr const char* kTransactionPath = "/rest/1.0/file/transaction";

// Derives the gcid through the client's own calcMD5AndGCID over an input stream, so expected
// values come from the same digest code the upload uses.
std::string gcidOf(const Bytes& bytes) {
  auto stream = platform::InputStream::withData(bytes);
  return (*HttpTesselClient::calcMD5AndGCID(*stream))["gcid"].text();
}

// Result gathers what an upload call ends with: the optional transaction handed to success(), or
// the error handed to fail().
class TesselUploadTest : public tesseltest::TesselTransferTest {
 protected:
  using Result = Outcome<std::optional<TesselTransaction>>;
};

// The size alone picks the path. Up to 10'485'760 bytes, an empty file included, go in one
// request. One byte more is cut into 4'194'304-byte chunks, so 10'485'761 gives two full chunks
// and a last one of 10'485'761 − 8'388'608 = 2'097'153 bytes, and 12'582'912 gives exactly three
// full chunks.
TEST_F(TesselUploadTest, SizeDecidesBetweenOneRequestAndChunksAndTheServiceStoresTheSameContent) {
  struct Case {
    std::size_t size;
    std::vector<std::size_t> chunks;  // empty: one request
  };
  const Case cases[] = {
      {0, {}},
      {10'485'760, {}},
      {10'485'761, {4'194'304, 4'194'304, 2'097'153}},
      {12'582'912, {4'194'304, 4'194'304, 4'194'304}},
  };
  // A new seed per case keeps each case's content apart from what earlier cases stored; content
  // the service already holds is committed without data (next test), and the part checks below
  // would then fail.
  std::uint32_t seed = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // Recorded requests are cleared per case so the counts below see only this case's upload.
    hosts_.clearRequests();
    const Bytes bytes = patternBytes(c.size, seed++);
    const std::string path = writeFile("upload-" + std::to_string(c.size) + ".bin", bytes);
    Result r;
    client_->uploadFileWithPath(path, std::nullopt, r.success(), r.fail());
    wait(r);
    ASSERT_FALSE(r.error) << r.error->localizedDescription();
    ASSERT_TRUE(r.value && *r.value);
    const TesselTransaction& stored = **r.value;
    EXPECT_EQ(stored.size, c.size);
    // The stored record's digests must equal ones computed locally over the same bytes, and the
    // service must hold exactly those bytes under the returned id.
    EXPECT_EQ(stored.gcid, gcidOf(bytes));
    EXPECT_EQ(stored.md5, tessel_MD5String(bytes));
    EXPECT_EQ(backend_->contentBytes(stored.tesselId), bytes);

    const auto singles = requestsTo(hosts_.upload(), kFilePath, "POST");
    const auto chunks = requestsTo(hosts_.upload(), kChunkPath, "POST");
    // In one request, a single multipart POST carries every byte in its "file" part, named after
    // the file's last path component and typed application/octet-stream, and its form also sends
    // the MD5.
    if (c.chunks.empty()) {
      ASSERT_EQ(singles.size(), 1u);
      EXPECT_TRUE(chunks.empty());
      const auto* part = singles[0].part("file");
      ASSERT_TRUE(part);
      EXPECT_EQ(part->filename, "upload-" + std::to_string(c.size) + ".bin");
      EXPECT_EQ(part->contentType, "application/octet-stream");
      EXPECT_EQ(part->size, c.size);
      EXPECT_EQ(singles[0].formValue("md5"), tessel_MD5String(bytes));
      continue;
    }
    EXPECT_TRUE(singles.empty());
    // The begin query announces the total size, the chunk count and the extension taken from the
    // file name, "bin" here.
    const auto begins = requestsTo(hosts_.upload(), kTransactionPath, "GET");
    ASSERT_EQ(begins.size(), 1u);
    EXPECT_EQ(begins[0].queryValue("size"), std::to_string(c.size));
    EXPECT_EQ(begins[0].queryValue("number"), std::to_string(c.chunks.size()));
    EXPECT_EQ(begins[0].queryValue("ext"), "bin");
    ASSERT_EQ(chunks.size(), c.chunks.size());
    // The upload queue runs two chunks at once, so their order is not fixed; lengths are matched
    // by their 1-based "sequence" field instead.
    std::map<std::string, std::size_t> lengths;  // sequence -> part length
    for (const auto& request : chunks) {
      ASSERT_TRUE(request.part("file"));
      lengths[request.formValue("sequence")] = request.part("file")->size;
      // Every chunk names the transaction opened by the begin query, and that id is the one the
      // stored record ends up with.
      EXPECT_EQ(request.formValue("fileId"), stored.tesselId);
    }
    for (std::size_t k = 0; k < c.chunks.size(); ++k) EXPECT_EQ(lengths[std::to_string(k + 1)], c.chunks[k]);
    EXPECT_EQ(requestsTo(hosts_.upload(), kTransactionPath, "POST").size(), 1u);
  }
}

TEST_F(TesselUploadTest, ContentTheServiceHoldsIsNotSentAgain) {
  const Bytes bytes = patternBytes(10'485'761, 7);
  // The service holds these bytes before any upload, recorded under the test app.
  const auto held = backend_->addContent(bytes, "held.bin", "test-app");
  const std::string path = writeFile("again.bin", bytes);

  // By its gcid: the head query answers the stored record; nothing is sent.
  Result instant;
  // With a gcid given, the client first asks the file head endpoint; its answer is the held
  // record, so the upload ends there with the held id and no data is sent.
  client_->uploadFileWithPath(path, std::nullopt, gcidOf(bytes), std::nullopt, instant.success(), instant.fail());
  wait(instant);
  ASSERT_TRUE(instant.value && *instant.value);
  EXPECT_EQ((*instant.value)->tesselId, held.id);
  EXPECT_EQ(requestsTo(hosts_.upload(), "/rest/1.1/file/head").size(), 1u);
  EXPECT_TRUE(requestsTo(hosts_.upload(), kChunkPath).empty());
  EXPECT_TRUE(requestsTo(hosts_.upload(), kFilePath).empty());

  // Without digests, a transaction: every chunk is found and committed without data.
  hosts_.clearRequests();
  // With no digests, a size over 10'485'760 leads to a transaction; each of the three chunks is
  // looked up with a chunk head query, found, and then posted with only its md5 and no file part.
  Result full;
  client_->uploadFileWithPath(path, std::nullopt, full.success(), full.fail());
  wait(full);
  ASSERT_TRUE(full.value && *full.value) << (full.error ? full.error->localizedDescription() : "");
  EXPECT_EQ((*full.value)->gcid, held.gcid);
  const auto chunks = requestsTo(hosts_.upload(), kChunkPath, "POST");
  ASSERT_EQ(chunks.size(), 3u);
  for (const auto& request : chunks) {
    EXPECT_TRUE(request.parts.empty());
    EXPECT_FALSE(request.formValue("md5").empty());
  }
  EXPECT_EQ(requestsTo(hosts_.upload(), "/rest/1.1/file/chunk/head").size(), 3u);

  // A head query that fails for any reason runs the full upload.
  hosts_.clearRequests();
  // The head query fails once with status 500; the client does not surface that error but uploads
  // the 1000 bytes in one request, whose part takes the given name instead of the file's own.
  hosts_.upload().script("GET", "/rest/1.1/file/head", {.status = 500, .times = 1});
  const Bytes small = patternBytes(1000, 8);
  Result fallback;
  client_->uploadFileWithPath(writeFile("small.bin", small), std::string("named.bin"), std::nullopt,
                              tessel_MD5String(small), fallback.success(), fallback.fail());
  wait(fallback);
  ASSERT_TRUE(fallback.value && *fallback.value);
  EXPECT_EQ((*fallback.value)->md5, tessel_MD5String(small));
  const auto singles = requestsTo(hosts_.upload(), kFilePath, "POST");
  ASSERT_EQ(singles.size(), 1u);
  EXPECT_EQ(singles[0].part("file")->filename, "named.bin");
}

TEST_F(TesselUploadTest, AChunkReadShortFailsAfterItsTriesAndTheTransactionIsNotEnded) {
  // The asset gives one byte less for the third chunk: it is never sent short.
  auto asset = std::make_shared<utils_test::MemoryAsset>(patternBytes(10'485'761, 3));
  // Reading stops at offset 10'485'760, inside the third chunk, which starts at 8'388'608. That
  // chunk therefore reads 2'097'152 of its 2'097'153 bytes. With reportError off, the short read
  // comes back without an error, and only its length shows it.
  asset->failAt = 10'485'760;
  asset->reportError = false;
  Result r;
  // With no path, the bytes come from the asset, and the part filename is the asset's own name.
  client_->uploadFileWithPath(std::nullopt, std::nullopt, asset, r.success(), r.fail());
  waitAdvancing(r);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->domain, TesselErrorDomain);
  EXPECT_EQ(r.error->code, kTesselErrorChunkUploadFailed);
  const auto chunks = requestsTo(hosts_.upload(), kChunkPath, "POST");
  ASSERT_EQ(chunks.size(), 2u);
  for (const auto& request : chunks) {
    EXPECT_NE(request.formValue("sequence"), "3");
    EXPECT_EQ(request.part("file")->filename, "IMG_0001.JPG");
  }
  // With a chunk failed, no commit is sent and the transaction is left open.
  EXPECT_TRUE(requestsTo(hosts_.upload(), kTransactionPath, "POST").empty());
  EXPECT_EQ(asset->reads, 4);  // chunks 1 and 2 once, chunk 3 twice
}

TEST_F(TesselUploadTest, ALibraryAssetUploadsWithTheGcidOfTheSameBytesFromAFile) {
  const Bytes bytes = patternBytes(10'485'761, 11);
  const std::string folder = root_.path() + "/library";
  // Writes a folder-backed photo library holding one asset, id A1, named IMG_0042.JPG, with these
  // bytes.
  photostest::writeLibrary(folder, {{"A1", "IMG_0042.JPG", bytes}});
  auto library = platform::ALAssetsLibrary::create(folder);
  std::shared_ptr<platform::FolderAsset> asset;
  library->assetForURL(
      "assets-library://asset/asset.JPG?id=A1&ext=JPG",
      [&](std::shared_ptr<platform::FolderAsset> a) { asset = std::move(a); }, nullptr);
  // The lookup answers on the library's queue; an empty synchronous block there returns only after
  // the queued lookup ran, so the asset is set before it is checked.
  library->queue()->sync([] {});
  ASSERT_TRUE(asset);

  Result fromAsset;
  client_->uploadFileWithAsset(asset, fromAsset.success(), fromAsset.fail());
  wait(fromAsset);
  ASSERT_TRUE(fromAsset.value && *fromAsset.value) << fromAsset.error->localizedDescription();
  EXPECT_EQ((*fromAsset.value)->gcid, gcidOf(bytes));
  EXPECT_EQ(backend_->contentBytes((*fromAsset.value)->tesselId), bytes);
  const auto begin = requestsTo(hosts_.upload(), kTransactionPath, "GET").at(0);
  // The begin query's extension comes from the asset's name and keeps its case.
  EXPECT_EQ(begin.queryValue("ext"), "JPG");
  EXPECT_EQ(requestsTo(hosts_.upload(), kChunkPath).at(0).part("file")->filename, "IMG_0042.JPG");

  // The same bytes from a file: the service already holds them.
  hosts_.clearRequests();
  Result fromFile;
  // Given both digests of the same bytes, the head query finds the record the asset upload
  // created, so the ids match and no chunk is sent; this holds only if the asset and the file give
  // the same gcid.
  client_->uploadFileWithPath(writeFile("same.bin", bytes), std::nullopt, gcidOf(bytes), tessel_MD5String(bytes),
                              fromFile.success(), fromFile.fail());
  wait(fromFile);
  ASSERT_TRUE(fromFile.value && *fromFile.value);
  EXPECT_EQ((*fromFile.value)->tesselId, (*fromAsset.value)->tesselId);
  EXPECT_TRUE(requestsTo(hosts_.upload(), kChunkPath).empty());
}

TEST_F(TesselUploadTest, FailedChunkUploadsAreTriedTwiceASecondApartThenTheUploadFailsWith706) {
  // Every chunk POST answers 500, with no limit on how often.
  hosts_.upload().script("POST", kChunkPath, {.status = 500});
  const std::string path = writeFile("big.bin", patternBytes(10'485'761, 4));
  Result r;
  client_->uploadFileWithPath(path, std::nullopt, r.success(), r.fail());
  // The first tries of the two running chunks fail; their retries wait for a
  // second of (virtual) time, and the third chunk waits for a free place.
  ASSERT_TRUE(loop().runUntil([&] { return requestsTo(hosts_.upload(), kChunkPath).size() == 2; }, 60));
  // A fifth of a second later, with virtual time not moved, nothing more has been sent and the
  // upload has not ended.
  loop().runUntil([] { return false; }, 0.2);
  EXPECT_FALSE(r.done);
  EXPECT_EQ(requestsTo(hosts_.upload(), kChunkPath).size(), 2u);
  waitAdvancing(r);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->code, kTesselErrorChunkUploadFailed);
  EXPECT_TRUE(r.error->userInfo.isNull() || r.error->userInfo.dict().empty());
  // Three chunks with two tries each (chunk retry count 2) give six chunk head queries, each
  // followed by a chunk POST; the upload then fails with no commit.
  EXPECT_EQ(requestsTo(hosts_.upload(), "/rest/1.1/file/chunk/head").size(), 6u);
  EXPECT_EQ(requestsTo(hosts_.upload(), kChunkPath).size(), 6u);
  EXPECT_TRUE(requestsTo(hosts_.upload(), kTransactionPath, "POST").empty());
}

TEST_F(TesselUploadTest, ABeginAnswerWithStatus20EndsTheUploadAtOnce) {
  // The begin query answers with a record, id HELD and status 20; the client returns it as the
  // result without posting chunks or a commit.
  hosts_.upload().script("GET", kTransactionPath,
                         {.body = localsvc::StorageService::envelope(
                              0, "ok", Value{{"id", "HELD"}, {"status", 20}, {"size", 10'485'761}})});
  Result r;
  client_->uploadFileWithPath(writeFile("held.bin", patternBytes(10'485'761, 5)), std::nullopt, r.success(), r.fail());
  wait(r);
  ASSERT_TRUE(r.value && *r.value);
  EXPECT_EQ((*r.value)->tesselId, "HELD");
  EXPECT_TRUE(requestsTo(hosts_.upload(), kChunkPath).empty());
  EXPECT_TRUE(requestsTo(hosts_.upload(), kTransactionPath, "POST").empty());
}

TEST_F(TesselUploadTest, ErrorsBeforeAnythingIsSent) {
  // No such file.
  Result missing;
  client_->uploadFileWithPath(root_.path() + "/none.bin", std::nullopt, missing.success(), missing.fail());
  wait(missing);
  ASSERT_TRUE(missing.error);
  // A missing file fails with the platform's no-such-file code before any request.
  EXPECT_EQ(missing.error->code, platform::kFileReadNoSuchFileError);
  // An envelope error of the single request reaches the caller unchanged.
  hosts_.upload().script("POST", kFilePath, {.body = localsvc::StorageService::envelope(33, "full"), .times = 1});
  Result refused;
  client_->uploadFileWithPath(writeFile("x.bin", patternBytes(10)), std::nullopt, refused.success(), refused.fail());
  wait(refused);
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->code, 33);
  EXPECT_EQ(refused.error->userInfo["msg"].text(), "full");
  EXPECT_EQ(requestsTo(hosts_.upload(), kFilePath).size(), 1u);
}

TEST_F(TesselUploadTest, TheSingleRequestHoldsOneBackgroundTaskOfTheApplicationUntilItEnds) {
  auto& app = platform::Application::shared();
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app.reset();
    // Records every begin and end of a background task on top of the current host; the scoped
    // object installs it for this case only.
    platform::RecordingBackgroundTaskHost tasks(platform::backgroundTaskHost());
    platform::ScopedBackgroundTaskHost installed(&tasks);
    hosts_.upload().clearScripts();
    if (c.ending == Ending::Refused) hosts_.upload().script("POST", kFilePath, {.status = 500, .body = "{}"});
    if (c.ending == Ending::Cancelled || c.ending == Ending::OutOfTime) {
      // A stalled answer keeps the request in flight, so it can be cancelled or outlast the
      // background time.
      hosts_.upload().script("POST", kFilePath, {.fault = localsvc::Fault::Stall});
    }
    // Requests are not cleared between cases, so this count is taken first and the wait below
    // looks for one more.
    const std::size_t before = requestsTo(hosts_.upload(), kFilePath).size();
    Result r;
    ++n;
    client_->uploadFileWithPath(writeFile("bg" + std::to_string(n) + ".bin", patternBytes(300'000, 40 + n)),
                                std::nullopt, r.success(), r.fail());
    if (c.ending == Ending::Cancelled || c.ending == Ending::OutOfTime) {
      ASSERT_TRUE(loop().runUntil([&] { return requestsTo(hosts_.upload(), kFilePath).size() == before + 1; }, 10));
      EXPECT_EQ(tasks.begun().size(), 1u);
      EXPECT_EQ(app.backgroundTaskCount(), 1u) << "begun through the application";
      EXPECT_TRUE(tasks.ended().empty());
      if (c.ending == Ending::Cancelled) {
        client_->cancelAllUpload();
      } else {
        // The application leaves the foreground while the request runs; its time runs out.
        app.setApplicationState(platform::ApplicationState::Background);
        loop().runUntilIdle();
        // Moving virtual time by the whole background allowance uses up the task's time; the
        // request is then cancelled and fails with the URL cancelled error checked below.
        loop().advanceTime(platform::kBackgroundTimeAllowance);
      }
    }
    wait(r);
    loop().runUntilIdle();
    EXPECT_EQ(!r.error, c.ending == Ending::Stored);
    if (c.ending == Ending::Cancelled || c.ending == Ending::OutOfTime) {
      ASSERT_TRUE(r.error);
      EXPECT_TRUE(r.error->is(platform::kURLErrorDomain, platform::kURLErrorCancelled)) << r.error->code;
    }
    EXPECT_EQ(tasks.begun().size(), 1u);
    EXPECT_NE(tasks.begun().front(), platform::kBackgroundTaskIdInvalid);
    // The ended list equals the begun list: the one valid id begun is ended once, and the
    // application holds no task afterwards.
    EXPECT_EQ(tasks.ended(), tasks.begun()) << "ended exactly once";
    EXPECT_EQ(app.backgroundTaskCount(), 0u);
    // This case's stalled answers are released so they do not linger into the next case.
    hosts_.upload().releaseStalls();
  }
  hosts_.upload().clearScripts();
  app.reset();
  loop().runUntilIdle();
}

TEST_F(TesselUploadTest, ProgressCountsRequestBodiesAgainstTheSize) {
  // Records each percentage and each finished chunk's sequence sent to the API delegate; every
  // chunk report must name three chunks and a 32-character MD5.
  struct Listener : TesselAPIDelegate {
    std::vector<double> percentages;
    std::vector<std::uint64_t> chunks;
    void sendUploadPercentage(double p) override { percentages.push_back(p); }
    void sendUploadedChunkId(const std::string&, std::uint64_t chunk, std::uint64_t total,
                             const std::string& md5) override {
      EXPECT_EQ(total, 3u);
      EXPECT_EQ(md5.size(), 32u);
      chunks.push_back(chunk);
    }
  };
  auto listener = std::make_shared<Listener>();
  client_->setAPIDelegate(listener);
  std::vector<std::pair<std::int64_t, std::int64_t>> reports;
  client_->setUploadProcessiveBlock(
      [&](const std::optional<std::string>& id, std::int64_t done, std::int64_t total, double) {
        EXPECT_FALSE(id);
        reports.emplace_back(done, total);
      });
  Result r;
  client_->uploadFileWithPath(writeFile("p.bin", patternBytes(10'485'761, 6)), std::nullopt, r.success(), r.fail());
  wait(r);
  ASSERT_FALSE(r.error);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().second, 10'485'761);
  // Progress counts whole request bodies, form fields and part headers included, against the file
  // size alone, so the last count passes the size and the percentage passes 100.
  EXPECT_GT(reports.back().first, 10'485'761);  // form fields and part headers count too
  EXPECT_GT(listener->percentages.back(), 100.0);
  // Chunks finish in no fixed order, so their sequences are sorted before comparing.
  std::sort(listener->chunks.begin(), listener->chunks.end());
  EXPECT_EQ(listener->chunks, (std::vector<std::uint64_t>{1, 2, 3}));
}

}  // namespace
