/*
 * Tests that a keyed archive round-trips every value kind and a named archivable class, that its
 * bytes are fixed, and that it accepts what a newer writer adds but refuses input that needs a
 * newer reader. It also checks that truncated, corrupted or lying input gives an error, that
 * values which cannot be archived give an error, and that archives can go to and from files.
 * Hand-built archives end in a four-byte CRC-32 trailer over everything before it, so the reader
 * reaches the content checks rather than failing on the checksum.
 */
#include "platform/foundation/keyed_archive.h"

#include <gtest/gtest.h>

#include "platform/foundation/file_util.h"
#include "platform/foundation/test_support.h"

using namespace platform;

namespace {

// An archivable class, as the header describes it.
struct AlbumOperation {
  std::int64_t albumId = 0;

  // The class name written here is the one `unarchived` compares against, so the two strings must
  // change together.
  Value archived() const { return archivedObject("QMLocalPhotoToAlbumOperation", {{"albumId", Value(albumId)}}); }
  static std::optional<AlbumOperation> unarchived(const Value& v) {
    if (archivedClassName(v) != "QMLocalPhotoToAlbumOperation") return std::nullopt;
    return AlbumOperation{v["albumId"].intValue()};
  }
};

// Covers each value kind with edge values: the lowest int64, a negative fraction exact in binary
// so equality is exact, a string whose length of 6 keeps the bytes after its embedded NUL, bytes
// with 0 and 0xFF, a fractional date, an empty list and dict, and a named class.
Value tree() {
  return Value{{"null", Value()},
               {"t", Value(true)},
               {"f", Value(false)},
               {"i", Value(INT64_MIN)},
               {"r", Value(-0.25)},
               {"s", Value(std::string("caf\xC3\xA9\0x", 6))},
               {"b", Value(Bytes{0, 0xFF, 7})},
               {"d", Value(Date{1700000000.125})},
               {"l", Value(List{Value(1), Value(List{}), Value(Dict{})})},
               {"op", AlbumOperation{77}.archived()}};
}

}  // namespace

TEST(KeyedArchive, RoundTripsEveryKindAndNamedClasses) {
  Bytes data = KeyedArchiver::archivedData(tree());
  ASSERT_FALSE(data.empty());
  EXPECT_EQ(std::string(data.begin(), data.begin() + 4), "PLKA");
  OptionalError err;
  auto back = KeyedUnarchiver::unarchiveObject(data, &err);
  // The streamed description is only evaluated when the assertion fails, so `err` is dereferenced
  // only when it holds an error.
  ASSERT_TRUE(back) << err->localizedDescription();
  EXPECT_EQ(*back, tree());
  auto op = AlbumOperation::unarchived((*back)["op"]);
  ASSERT_TRUE(op);
  EXPECT_EQ(op->albumId, 77);
  // A value of another kind comes back as no object rather than a default one.
  EXPECT_FALSE(AlbumOperation::unarchived((*back)["l"]));
  EXPECT_EQ(archivedClassName(Value(5)), "");
  // A bare scalar is an archive too.
  EXPECT_EQ(*KeyedUnarchiver::unarchiveObject(KeyedArchiver::archivedData(Value("x"))), Value("x"));
}

TEST(KeyedArchive, TheFormatIsStable) {
  // Bytes written by this build must read in every later one.
  Bytes fixed = KeyedArchiver::archivedData(Value{{"$class", Value("A")}, {"n", Value(1)}});
  const Bytes expected = {'P', 'L', 'K', 'A', 1, 1, 0,       // header
                          9, 23, 2,                          // dict of 2, 23 bytes
                          6, '$', 'c', 'l', 'a', 's', 's', 5, 1, 'A',  // "$class": "A"
                          1, 'n', 3, 8, 1, 0, 0, 0, 0, 0, 0, 0};         // "n": 1
  // The archive is the pinned bytes plus the four-byte trailer, which is left out of the
  // comparison.
  ASSERT_EQ(fixed.size(), expected.size() + 4);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), fixed.begin()));
}

TEST(KeyedArchive, ToleratesWhatANewerBuildAdds) {
  // A newer writer: format version 2 (readable by 1), three bytes of new
  // header fields, a dict with an unknown value kind (tag 42) and a list
  // holding one, and trailing data after the root.
  Bytes body = {'P', 'L', 'K', 'A', 2, 1, 3, 0xAA, 0xBB, 0xCC,
                9, 16, 2,
                1, 'a', 3, 8, 5, 0, 0, 0, 0, 0, 0, 0,
                1, 'z', 42, 1, 0x00,
                0x99};
  // Fix the dict's length: count(1) + "a" entry(12) + "z" entry(5) = 18.
  body[11] = 18;
  std::uint32_t crc = crc32(body.data(), body.size());
  // Appends the checksum low byte first, for example 0x12345678 becomes 78 56 34 12.
  for (int i = 0; i < 4; ++i) body.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
  OptionalError err;
  auto v = KeyedUnarchiver::unarchiveObject(body, &err);
  ASSERT_TRUE(v) << err->userInfo["NSDebugDescription"].text();
  // Only "a" survives: the entry with the unknown tag is dropped and the trailing byte after the
  // root is ignored.
  EXPECT_EQ(*v, (Value{{"a", Value(5)}}));

  // An archive that needs a newer reader is refused with a clear error.
  Bytes future = {'P', 'L', 'K', 'A', 3, 2, 0, 0, 0};
  crc = crc32(future.data(), future.size());
  for (int i = 0; i < 4; ++i) future.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
  // The second version byte, 2, is above what this reader accepts, so reading fails and the error
  // names that version.
  EXPECT_FALSE(KeyedUnarchiver::unarchiveObject(future, &err));
  EXPECT_NE(err->userInfo["NSDebugDescription"].text().find("reader version 2"), std::string::npos);
}

TEST(KeyedArchive, TruncatedOrCorruptedInputGivesAnError) {
  Bytes good = KeyedArchiver::archivedData(tree());
  // Every strict prefix, from empty up to one byte short, must fail with the same domain and code.
  for (std::size_t n = 0; n < good.size(); ++n) {
    OptionalError err;
    EXPECT_FALSE(KeyedUnarchiver::unarchiveObject(Bytes(good.begin(), good.begin() + n), &err)) << n;
    ASSERT_TRUE(err);
    EXPECT_TRUE(err->is("NSCocoaErrorDomain", 3840));
  }
  // A single changed byte anywhere, including in the trailer, must be rejected; CRC-32 detects
  // every single-byte change.
  for (std::size_t i = 0; i < good.size(); ++i) {
    Bytes bad = good;
    bad[i] ^= 0x5A;
    OptionalError err;
    EXPECT_FALSE(KeyedUnarchiver::unarchiveObject(bad, &err)) << i;
    EXPECT_TRUE(err);
  }
  // Lying lengths and counts behind a valid checksum never over-read.
  Bytes liar = {'P', 'L', 'K', 'A', 1, 1, 0, 8, 3, 0xFF, 0xFF, 0x7F};
  // The checksum is made valid here, so only the reader's own bounds checks can reject the
  // oversized lengths.
  std::uint32_t crc = crc32(liar.data(), liar.size());
  for (int i = 0; i < 4; ++i) liar.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
  OptionalError err;
  EXPECT_FALSE(KeyedUnarchiver::unarchiveObject(liar, &err));
  EXPECT_TRUE(err);
}

TEST(KeyedArchive, DeepNestingAndLiveObjects) {
  // Builds 600 nested lists. Writing them must fail with an error and return empty data.
  Value deep;
  Value* at = &deep;
  for (int i = 0; i < 600; ++i) {
    at->mutableList().push_back(Value());
    // Points into the element just pushed. Afterwards only that innermost list grows, never its
    // parent, so the pointer stays valid.
    at = &at->mutableList().back();
  }
  OptionalError err;
  EXPECT_TRUE(KeyedArchiver::archivedData(deep, &err).empty());
  EXPECT_TRUE(err);
  struct Thing {};
  // Without the reset, the error left over from the deep case would satisfy the next check on its
  // own.
  err.reset();
  // A value holding a live object cannot be written, and the whole archive fails with code 3852.
  EXPECT_TRUE(KeyedArchiver::archivedData(Value(List{Value::object(std::make_shared<Thing>())}), &err).empty());
  ASSERT_TRUE(err);
  EXPECT_EQ(err->code, 3852);
}

TEST(KeyedArchive, Files) {
  TemporaryRoot root;
  std::string path = root.path() + "/FDAnalytics-key-events.plist";
  // Files go under the temporary root, so each run starts from an empty directory.
  ASSERT_TRUE(KeyedArchiver::archiveRootObject(tree(), path));
  EXPECT_EQ(*KeyedUnarchiver::unarchiveObjectWithFile(path), tree());
  OptionalError err;
  EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithFile(root.path() + "/missing", &err));
  // A missing file reports code 260; a path whose folders do not exist fails on write.
  EXPECT_EQ(err->code, 260);
  EXPECT_FALSE(KeyedArchiver::archiveRootObject(tree(), root.path() + "/no/such/folder/x", &err));
  EXPECT_EQ(err->domain, "NSCocoaErrorDomain");
}
