/*
 * Tests the writer against a real store set up by a fixture. Each test writes a session and lines,
 * flushes, and reads the stored packages back through the shared package reader. storedPackages
 * collects every package in the store file, sorted by number, so tests where the writer closes
 * packages itself can check them in order. One test inflates a stream with Python's zlib and the
 * preset dictionary, showing it is a standard zlib stream.
 */
#include "tracking/Tracker/QKTraceWritter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "platform/core/random.h"
#include "platform/foundation/test_support.h"
#include "tracking/Tracker/QKRecordManager.h"
#include "tracking/Tracker/QKUtils.h"
#include "tracking/Tracker/package_test_support.h"

namespace {

using platform::Bytes;
using qkpackage_test::read;
using qkpackage_test::text;

using platform::bytesOf;

// Letters and digits that do not compress (Base64 of random bytes), `n` long.
std::string randomText(std::size_t n) {
  // Base64 carries about 6 bits per character, so deflate cannot shrink this text much below three
  // quarters of its length. 45,000 characters therefore still need more than 30,720 bytes.
  std::string out = base64EncodedString(platform::Random::bytes(n));
  return out.substr(0, n);
}

class QKTraceWritterTest : public qkpackage_test::PackageFixture {
 protected:
  void SetUp() override {
    PackageFixture::SetUp();
    store = std::make_shared<QKRecordManager>();
    writer = QKTraceWritter::createWithRecordManager(store, false);
    ASSERT_TRUE(writer);
  }

  // EXPECT_TRUE records a missing key as a failure, but the helper still returns empty bytes so
  // the test can go on.
  Bytes stored(const std::optional<std::string>& key) {
    EXPECT_TRUE(key);
    auto package = key ? store->package(*key) : nullptr;
    return package ? package->mData() : Bytes{};
  }

  // Every stored package, oldest number first.
  std::vector<localsvc::UsageService::Package> storedPackages() {
    std::vector<localsvc::UsageService::Package> all;
    // Reads the keys from the tracker's package file on disk, not through the writer.
    for (const std::string& key : QKPersistentFile::createWithFile(".QKSystemConfig", "QKPackage",
                                                                    QKPersistentFile::trackerFile())
                                      ->allKeys()) {
      for (auto& p : read(stored(key))) all.push_back(p);
    }
    // Sorting by package number gives the order in which the writer built them.
    std::sort(all.begin(), all.end(), [](auto& a, auto& b) { return a.number < b.number; });
    return all;
  }

  std::shared_ptr<QKRecordManager> store;
  std::shared_ptr<QKTraceWritter> writer;
};

TEST_F(QKTraceWritterTest, AFileKeyIsAStoreKey) {
  // The scripted random values become the key suffix: 0xFFFFFFFE shows as -2. Level 12 is expected
  // as 9, with the delay suffix added.
  platform::ScopedRandomScript random({0xFFFFFFFE, 7});
  const std::string seconds = std::to_string(QKUtils::timestamp());
  EXPECT_EQ(QKTraceWritter::generateAFileKey(5, false), "Res_5_" + seconds + "_-2");
  EXPECT_EQ(QKTraceWritter::generateAFileKey(12, true), "Res_9_" + seconds + "_7_delay");
}

TEST_F(QKTraceWritterTest, APackageIsItsHeaderAndAStreamWithThePresetDictionary) {
  const std::string session = "5.0.1||imei||-||Apple||";
  writer->writeSession(bytesOf(session));
  // Neither line closes a package, so writeTrace answers false.
  EXPECT_FALSE(writer->writeTrace("2026-12-14 11:00:00||1765681200000||Page_Home||2001||-||-||-||dep=0,idx=0"));
  EXPECT_FALSE(writer->writeTrace("第二行 ||"));
  const Bytes package = stored(writer->flush(5));
  ASSERT_GT(package.size(), QKTraceWritter::kHeaderSize);

  auto withLength = [](const std::string& s) { return text(QKShortUtils::bytes(static_cast<int>(s.size()))) + s; };
  const std::string body = withLength(session) +
                           withLength("2026-12-14 11:00:00||1765681200000||Page_Home||2001||-||-||-||dep=0,idx=0") +
                           withLength("第二行 ||");
  // The stream is everything after the 22-byte header.
  const Bytes stream(package.begin() + 22, package.end());
  const Bytes header(package.begin(), package.begin() + 22);
  // Only the stream length and body length are nonzero. The package number is 0 for the writer's
  // first package, and the record count is 0.
  Bytes expectedHeader(22, 0);
  expectedHeader[4] = static_cast<std::uint8_t>(stream.size() >> 8);
  expectedHeader[5] = static_cast<std::uint8_t>(stream.size());
  expectedHeader[6] = static_cast<std::uint8_t>(body.size() >> 8);
  expectedHeader[7] = static_cast<std::uint8_t>(body.size());
  EXPECT_EQ(header, expectedHeader);

  // zlib's own reader, in Python, with the preset dictionary.
  const std::string dictFile = root.path() + "/dict", streamFile = root.path() + "/stream";
  std::ofstream(dictFile, std::ios::binary) << qkpackage_test::dictionary();
  std::ofstream(streamFile, std::ios::binary) << text(stream);
  // Uses /usr/bin/python3 when it is executable, otherwise whatever python3 the PATH gives.
  const char* python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  const std::string command = std::string(python) +
                              " -c \"import sys, zlib\n"
                              "d = open(sys.argv[1], 'rb').read()\n"
                              "o = zlib.decompressobj(zdict=d)\n"
                              "body = o.decompress(open(sys.argv[2], 'rb').read())\n"
                              "assert o.eof and not o.unused_data\n"
                              "print(body.hex())\" '" +
                              dictFile + "' '" + streamFile + "'";
  // Python prints the inflated body as hex, which must equal the expected body byte for byte.
  // Python's asserts also require the stream to end exactly, with no bytes left over.
  EXPECT_EQ(platform::commandOutput(command), hexDescription(bytesOf(body)) + "\n");

  // Without the dictionary the stream does not inflate.
  EXPECT_FALSE(localsvc::inflateWithDictionary(text(stream), std::string(1024, 'x')));

  const auto packages = read(package);
  ASSERT_EQ(packages.size(), 1u);
  EXPECT_EQ(packages[0].session, session);
  EXPECT_EQ(packages[0].traces.size(), 2u);
}

TEST_F(QKTraceWritterTest, PackagesAreNumberedAndNeedASessionAndTraces) {
  // With no session and no lines, flush makes no package and answers no key.
  EXPECT_FALSE(writer->flush(5));  // nothing at all
  writer->writeTrace("no session yet");
  EXPECT_FALSE(writer->flush(5));  // and the line is gone with the flush
  writer->writeSession(bytesOf("s||"));
  EXPECT_FALSE(writer->flush(5));  // a session, no traces
  // Each flush makes one package, numbered 0, 1 and 2 in turn, because the empty flushes before
  // made none.
  for (std::uint32_t n = 0; n < 3; ++n) {
    writer->writeTrace("line " + std::to_string(n));
    const auto packages = read(stored(writer->flush(7)));
    ASSERT_EQ(packages.size(), 1u);
    EXPECT_EQ(packages[0].number, n);
    EXPECT_EQ(packages[0].traces, std::vector<std::string>{"line " + std::to_string(n)});
  }
}

TEST_F(QKTraceWritterTest, ALineThatWouldPassTheLimitStartsTheNextPackage) {
  writer->writeSession(bytesOf("s||"));
  const std::string line(1000, 'a');
  // Four lines of 1,000 bytes plus their lengths: 4,008 buffered bytes; a
  // fifth line would pass 4,096.
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(writer->writeTrace(line));
  EXPECT_FALSE(writer->writeTrace(std::string(86, 'b')));  // 4,008 + 86 = 4,094: still in
  // 4,094 plus 4 is 4,098, which passes 4,096. The buffered five lines are saved first, and the
  // call answers true.
  EXPECT_TRUE(writer->writeTrace("next"));
  writer->flush(5);
  const auto packages = storedPackages();
  ASSERT_EQ(packages.size(), 2u);
  EXPECT_EQ(packages[0].traces.size(), 5u);
  EXPECT_EQ(packages[1].traces, std::vector<std::string>{"next"});

  // A line longer than the limit still goes into an empty buffer.
  EXPECT_FALSE(writer->writeTrace(std::string(5000, 'c')));
  // The 5,000-byte line went into an empty buffer, so it is stored whole in a package of its own.
  EXPECT_EQ(read(stored(writer->flush(5)))[0].traces[0].size(), 5000u);
}

TEST_F(QKTraceWritterTest, SessionRecordsUpTo2047BytesAreTaken) {
  writer->writeSession(bytesOf("first||"));
  // 2,048 bytes is one over the limit, so "first||" stays the session.
  writer->writeSession(Bytes(2048, 'x'));  // ignored
  writer->writeTrace("t");
  EXPECT_EQ(read(stored(writer->flush(5)))[0].session, "first||");

  writer->writeSession(Bytes(2047, 'y'));
  writer->writeTrace("t");
  EXPECT_EQ(read(stored(writer->flush(5)))[0].session, std::string(2047, 'y'));
}

TEST_F(QKTraceWritterTest, ANewSessionClosesThePackageOfTheOldOne) {
  writer->writeSession(bytesOf("old||"));
  writer->writeTrace("under old");
  // The new session packages "under old" with "old||" before taking over.
  writer->writeSession(bytesOf("new||"));
  writer->writeTrace("under new");
  writer->flush(5);
  const auto packages = storedPackages();
  ASSERT_EQ(packages.size(), 2u);
  EXPECT_EQ(packages[0].session, "old||");
  EXPECT_EQ(packages[0].traces, std::vector<std::string>{"under old"});
  EXPECT_EQ(packages[1].session, "new||");
}

TEST_F(QKTraceWritterTest, LinesThatCannotFitAPackageAreRefusedAndPackagesCloseBeforeALimit) {
  writer->writeSession(bytesOf("s||"));
  // 70,000 is above 1,000, so it is taken as the limit. The cases below then reach the package
  // limits rather than the buffer limit.
  writer->traceBufferSize(70000);  // the buffer limit out of the way
  struct Case {
    const char* what;
    std::string line;
    bool taken;
  };
  // Body is 2 + 3 ("s||") + 2 + the line. 65,528 characters make exactly 65,535, and 65,529 make
  // one too many.
  const Case cases[] = {
      {"a line of 65,536 bytes overflows its length", std::string(65536, 'a'), false},
      {"with the session record the body passes 65,535", std::string(65535 - 2 - 3 - 2 + 1, 'a'), false},
      {"the body is 65,535 bytes exactly", std::string(65535 - 2 - 3 - 2, 'a'), true},
      {"its stream alone would not end within 30,720", randomText(45000), false},
      {"a large line that compresses", std::string(60000, 'z'), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Refused lines answer false because nothing was closed. Taken lines also answer false, since
    // the buffer was empty before them.
    EXPECT_FALSE(writer->writeTrace(c.line));
    const std::optional<std::string> key = writer->flush(5);
    // A refused line leaves the buffer empty, so the flush makes no package.
    EXPECT_EQ(key.has_value(), c.taken);
    if (key) {
      EXPECT_EQ(read(stored(key))[0].traces, std::vector<std::string>{c.line});
    }
  }

  // Two lines whose streams together would pass 30,720 bytes go into two
  // packages; the second closes the first.
  const std::string first = randomText(25000), second = randomText(25000);
  EXPECT_FALSE(writer->writeTrace(first));
  // The second line fits on its own, but its stream joined with the first would not. The first
  // line is therefore packaged and the call answers true.
  EXPECT_TRUE(writer->writeTrace(second));
  writer->flush(5);
  const auto packages = storedPackages();
  // ASSERT_GE is used because the earlier cases in this test stored packages too.
  ASSERT_GE(packages.size(), 2u);
  EXPECT_EQ(packages[packages.size() - 2].traces, std::vector<std::string>{first});
  EXPECT_EQ(packages.back().traces, std::vector<std::string>{second});
}

TEST_F(QKTraceWritterTest, TheBufferLimitChangesAboveAThousandOnly) {
  writer->writeSession(bytesOf("s||"));
  // 1,000 and 500 are not above 1,000, and 4,096 equals the current limit, so all three are
  // ignored.
  for (std::int32_t ignored : {1000, 500, 4096}) {
    writer->traceBufferSize(ignored);
    EXPECT_EQ(writer->mMaxTraceBufferSize(), 4096);
  }
  // 1,500 text bytes plus the 2-byte length leaves 1,502 bytes buffered.
  writer->writeTrace(std::string(1500, 'a'));
  writer->traceBufferSize(2000);  // above the buffered bytes: nothing saved
  EXPECT_EQ(writer->mMaxTraceBufferSize(), 2000);
  EXPECT_TRUE(storedPackages().empty());
  writer->traceBufferSize(1001);  // below them: the package is saved first
  EXPECT_EQ(writer->mMaxTraceBufferSize(), 1001);
  EXPECT_EQ(storedPackages().size(), 1u);
}

TEST_F(QKTraceWritterTest, WithoutTheDictionaryTablesNoPackageIsMade) {
  for (const std::string& settings :
       {std::string(), std::string("'package_dictionary_a': 'abcd', 'package_dictionary_b': 'abcd',")}) {
    qkdid_test::useSettings(settings);
    auto bare = QKTraceWritter::createWithRecordManager(store, false);
    bare->writeSession(bytesOf("s||"));
    bare->writeTrace("t");
    EXPECT_FALSE(bare->flush(5));
  }
  // The line written to each writer was dropped with its flush, so the shared store stays empty.
  EXPECT_TRUE(storedPackages().empty());
  EXPECT_FALSE(QKTraceWritter::createWithRecordManager(nullptr, false));
}

}  // namespace
