/*
 * Tests the asset input stream against a folder library written fresh for each test. One asset is
 * read in full while its delegate events are recorded, and another has its reads made to fail. A
 * third test checks run-loop scheduling and a stream with no asset.
 */
#include "album/model/Assets/CAAssetInputStream.h"

#include <gtest/gtest.h>

#include "album/model/Assets/CAAssetExtensions.h"
#include "album/model/Assets/test_support.h"
#include "platform/core/log.h"
#include "platform/foundation/test_support.h"

namespace {

using assettest::counting;

// Records each delegate event as a short word so a test can compare the whole sequence; any event
// without a case becomes "other".
class RecordingDelegate : public CAAssetInputStreamDelegate {
 public:
  void stream(CAAssetInputStream& stream, NSStreamEvent event) override {
    switch (event) {
      case NSStreamEvent::OpenCompleted: events.push_back("open"); break;
      case NSStreamEvent::HasBytesAvailable: events.push_back("bytes"); break;
      case NSStreamEvent::ErrorOccurred: events.push_back("error"); break;
      case NSStreamEvent::EndEncountered: events.push_back("end"); break;
      default: events.push_back("other"); break;
    }
  }
  std::vector<std::string> events;
};

class AssetInputStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Binds the shared main loop to the test thread, so that scheduleInRunLoop called here takes
    // its main-thread branch and runs posted blocks.
    platform::MainLoop::shared().bindToCurrentThread();
    // Both assets hold 1000 counting bytes, so each byte's value is its offset mod 256.
    assettest::writeLibrary({{"P", "p.jpg", counting(1000)}, {"F", "fails.jpg", counting(1000)}});
  }
  platform::TemporaryRoot root_;
};

TEST_F(AssetInputStreamTest, ReadsTheAssetWithItsEventsInOrder) {
  auto asset = assettest::assetWithId("P", "p.jpg");
  ASSERT_TRUE(asset);
  auto stream = buildInputStream(asset);
  auto delegate = std::make_shared<RecordingDelegate>();
  stream->delegate = delegate;

  std::uint8_t buffer[600];
  // A read before open is refused with 0 and sends no event.
  EXPECT_EQ(stream->read(buffer, sizeof buffer), 0);  // not open yet
  EXPECT_FALSE(stream->hasBytesAvailable());
  stream->open();
  // The second open adds no events, as the expected list further down confirms.
  stream->open();  // already open: nothing more
  EXPECT_TRUE(stream->hasBytesAvailable());
  EXPECT_EQ(stream->expectedLength(), 1000);
  EXPECT_EQ(stream->totalSize(), 1000);

  platform::Bytes read;
  // Reading 600 of 1000 bytes leaves 400, so the status stays Open and no event is sent.
  EXPECT_EQ(stream->read(buffer, sizeof buffer), 600);
  read.insert(read.end(), buffer, buffer + 600);
  EXPECT_EQ(stream->offset(), 600);
  EXPECT_EQ(stream->streamStatus(), platform::StreamStatus::Open);
  // Asking for 600 with 400 left copies exactly the remainder, which sets AtEnd and sends end.
  EXPECT_EQ(stream->read(buffer, sizeof buffer), 400);
  read.insert(read.end(), buffer, buffer + 400);
  EXPECT_EQ(read, counting(1000));
  EXPECT_EQ(stream->streamStatus(), platform::StreamStatus::AtEnd);
  EXPECT_FALSE(stream->hasBytesAvailable());
  EXPECT_EQ(delegate->events, (std::vector<std::string>{"open", "bytes", "end"}));

  std::uint8_t* direct = nullptr;
  std::size_t length = 0;
  EXPECT_FALSE(stream->getBuffer(&direct, &length));
  EXPECT_TRUE(stream->propertyForKey("any").isNull());
  EXPECT_FALSE(stream->setProperty(1, "any"));

  stream->close();
  EXPECT_EQ(stream->streamStatus(), platform::StreamStatus::Closed);
  EXPECT_EQ(stream->offset(), 0);
  // A closed stream answers 0, not -1.
  EXPECT_EQ(stream->read(buffer, sizeof buffer), 0);

  // A copy is a new stream over the same asset, from its start.
  auto copy = stream->copy();
  EXPECT_NE(copy, stream);
  EXPECT_EQ(copy->asset(), asset);
  EXPECT_EQ(copy->streamStatus(), platform::StreamStatus::NotOpen);
  copy->open();
  EXPECT_EQ(copy->read(buffer, 16), 16);
  // The copy starts at offset 0, so byte 15 of the counting data is 15.
  EXPECT_EQ(buffer[15], 15);
}

TEST_F(AssetInputStreamTest, AFailedReadAnswersMinusOneAndTellsTheError) {
  auto asset = assettest::assetWithId("F", "fails.jpg");
  ASSERT_TRUE(asset);
  auto stream = CAAssetInputStream::initWithAsset(asset);
  auto delegate = std::make_shared<RecordingDelegate>();
  stream->delegate = delegate;
  platform::FaultInjectingFileSystem faults;
  // Every read of fails.jpg fails while `use` below keeps this file system installed.
  faults.injectAlways(platform::FileOperation::Read, platform::FileFault::Failure, "fails.jpg");
  platform::ScopedFileSystem use(faults);
  stream->open();
  std::uint8_t buffer[100];
  EXPECT_EQ(stream->read(buffer, sizeof buffer), -1);
  EXPECT_EQ(stream->streamStatus(), platform::StreamStatus::Error);
  ASSERT_TRUE(stream->streamError());
  // The domain is the same whether the error came from the representation or from the stream's own
  // fallback error.
  EXPECT_EQ(stream->streamError()->domain, "NSCocoaErrorDomain");
  // A failed read leaves the offset where it was.
  EXPECT_EQ(stream->offset(), 0);
  EXPECT_EQ(delegate->events, (std::vector<std::string>{"open", "bytes", "error"}));
}

TEST_F(AssetInputStreamTest, RunLoopSchedulingIsLogged) {
  auto stream = CAAssetInputStream::initWithAsset(assettest::assetWithId("P", "p.jpg"));
  bool ran = false;
  // The block runs only if scheduleInRunLoop drains the main loop, which the check of ran
  // confirms.
  platform::MainLoop::shared().post([&] { ran = true; });
  platform::LogCapture capture;
  stream->scheduleInRunLoop(platform::MainLoop::shared(), "default");
  stream->removeFromRunLoop(platform::MainLoop::shared(), "default");
  EXPECT_TRUE(ran);
  EXPECT_TRUE(capture.contains("scheduleInRunLoop"));
  EXPECT_TRUE(capture.contains("removeFromRunLoop"));
  // With no asset the stream is empty and reads nothing.
  auto empty = CAAssetInputStream::initWithAsset(nullptr);
  // Without an asset the size is 0, so a 1-byte read gets count 0, which equals remaining 0 and
  // ends the stream.
  empty->open();
  std::uint8_t byte;
  EXPECT_EQ(empty->read(&byte, 1), 0);
  EXPECT_EQ(empty->streamStatus(), platform::StreamStatus::AtEnd);
}

}  // namespace
