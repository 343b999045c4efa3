// Calls of the file-storage client about stored files over real HTTP against
// the local file-storage service: thumbnails and their cancellation, metadata
// read and write, deletion and the one-time code.
#include <gtest/gtest.h>

#include "transfer/Tessel/HttpTesselClient.h"
#include "platform/image/codec.h"
#include "platform/image/image.h"
#include "transfer/Tessel/test_support.h"

namespace {

using platform::Bytes;
using platform::Value;
using tesseltest::Outcome;
using tesseltest::patternBytes;

class TesselFilesTest : public tesseltest::TesselTransferTest {};

TEST_F(TesselFilesTest, ThumbnailsBySizeOnTheirQueue) {
  // A 400 x 200 picture: each zoom's box takes it at its own size.
  const auto picture = platform::encodeJPEG(platform::Bitmap::filled(400, 200, {200, 40, 40, 255}), {});
  ASSERT_TRUE(picture);
  const auto stored = backend_->addContent(*picture, "p.jpg");
  struct Case {
    std::string zoom;
    std::optional<std::string> source;
    int width;  // 0: the answer is no picture
    int height;
  };
  const Case cases[] = {{"270x270", std::nullopt, 270, 135},
                        {"160x160xz", std::string("album"), 160, 80},
                        {"1200x1200", std::nullopt, 400, 200},
                        {"big", {}, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zoom);
    hosts_.clearRequests();
    Outcome<Bytes> o;
    client_->getThumbnailWithId(stored.id, c.zoom, c.source, o.success(), o.fail());
    wait(o);
    ASSERT_FALSE(o.error);
    auto image = platform::Image::imageWithData(*o.value);
    if (c.width == 0) {
      EXPECT_FALSE(image);
    } else {
      ASSERT_TRUE(image);
      EXPECT_EQ(image->pixelWidth(), c.width);
      EXPECT_EQ(image->pixelHeight(), c.height);
    }
    const auto request = requestsTo(hosts_.download(), "/rest/1.0/image").at(0);
    EXPECT_EQ(request.queryValue("zoom"), c.zoom);
    EXPECT_EQ(request.queryValue("fileIds"), stored.id);
    EXPECT_EQ(request.queryParams.count("source"), c.source ? 1u : 0u);
  }
  EXPECT_EQ(backend_->imageRequests(stored.id), 4);
  // Content that is no picture has no thumbnail.
  const auto text = backend_->addContent(patternBytes(5000), "notes.txt");
  Outcome<Bytes> o;
  client_->getThumbnailWithId(text.id, "270x270", std::nullopt, o.success(), o.fail());
  wait(o);
  ASSERT_TRUE(o.value);
  EXPECT_FALSE(platform::Image::imageWithData(*o.value));
  EXPECT_NE(std::string(o.value->begin(), o.value->end()).find("409"), std::string::npos);
}

TEST_F(TesselFilesTest, CancellingOneFilesThumbnailsLeavesTheOthers) {
  hosts_.download().script("GET", "/rest/1.0/image", {.body = "img", .fault = localsvc::Fault::Stall, .times = 3});
  // The queue runs three at a time; one call waits.
  std::vector<std::pair<std::string, Outcome<Bytes>>> calls = {{"A", {}}, {"B", {}}, {"A", {}}, {"B", {}}};
  for (auto& [id, o] : calls) client_->getThumbnailWithId(id, "100x100", std::nullopt, o.success(), o.fail());
  // Each call may first wait for its own token answer, so the four reach the
  // queue in any order: cancel once all four are queued and three have started.
  ASSERT_TRUE(loop().runUntil([&] {
    return client_->thumbnailQueue()->operations().size() == 4 && hosts_.download().requestCount() == 3;
  }));
  client_->cancelThumbnailRequestWithTesselId("A");
  // Both of A's requests have answered their cancel before the service lets the stalled answers go.
  wait(calls[0].second);
  wait(calls[2].second);
  hosts_.download().releaseStalls();
  for (auto& [id, o] : calls) {
    SCOPED_TRACE(id);
    wait(o);
    if (id == "A") {
      ASSERT_TRUE(o.error);
      EXPECT_EQ(o.error->code, platform::kURLErrorCancelled);
    } else {
      EXPECT_FALSE(o.error);  // the running one answers "img", the waiting one the service's own answer
    }
  }
}

TEST_F(TesselFilesTest, MetadataIsReadAndWrittenAndFilesAreDeleted) {
  const auto a = backend_->addContent(patternBytes(10, 1), "a.bin");
  const auto b = backend_->addContent(patternBytes(4'194'305, 2), "b.bin");
  Outcome<Bytes> written;
  client_->setFileMetaWithId(a.id, Value{{"width", 640}, {"place", "湖"}}, written.success(), written.fail());
  wait(written);
  ASSERT_FALSE(written.error);

  Outcome<std::vector<TesselFileMetadata>> meta;
  client_->getFileMetaWithId({a.id, b.id}, meta.success(), meta.fail());
  wait(meta);
  ASSERT_TRUE(meta.value);
  ASSERT_EQ(meta.value->size(), 2u);
  EXPECT_EQ((*meta.value)[0].tesselId, a.id);
  EXPECT_EQ((*meta.value)[0].ext["place"].text(), "湖");
  EXPECT_EQ((*meta.value)[1].chunkNumber, 2);
  EXPECT_EQ((*meta.value)[1].size, 4'194'305u);
  EXPECT_EQ(requestsTo(hosts_.api(), "/rest/1.0/file/meta").at(0).queryValue("fileIds"), a.id + "|" + b.id);

  // An entry that does not map is left out.
  hosts_.api().script("GET", "/rest/1.0/file/meta",
                      {.body = localsvc::StorageService::envelope(
                           0, "ok", platform::List{Value{{"id", "X"}, {"size", "many"}}, Value{{"id", "Y"}}}),
                       .times = 1});
  Outcome<std::vector<TesselFileMetadata>> partial;
  client_->getFileMetaWithId({"X", "Y"}, partial.success(), partial.fail());
  wait(partial);
  ASSERT_EQ(partial.value->size(), 1u);
  EXPECT_EQ((*partial.value)[0].tesselId, "Y");

  Outcome<Value> code;
  client_->getOTACodeWithIds({a.id}, code.success(), code.fail());
  wait(code);
  ASSERT_TRUE(code.value);
  EXPECT_FALSE((*code.value)["code"].text().empty());

  Outcome<Bytes> deleted;
  client_->deleteFileWithIds({a.id, b.id}, deleted.success(), deleted.fail());
  wait(deleted);
  ASSERT_FALSE(deleted.error);
  EXPECT_FALSE(backend_->content(a.id));
  EXPECT_FALSE(backend_->content(b.id));
  EXPECT_EQ(requestsTo(hosts_.api(), "/rest/1.0/file", "DELETE").at(0).queryValue("fileIds"), a.id + "|" + b.id);
}

}  // namespace
