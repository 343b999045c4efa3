// The device id through its entry point: where a new id is kept, the order
// in which its slots are read, the opt-out, and concurrent first calls.
#include "tracking/DeviceId/QKDevice.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "platform/core/clock.h"
#include "platform/core/random.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/pasteboard.h"
#include "platform/foundation/reinstall.h"
#include "service/Utils/DigestAdditions.h"
#include "tracking/DeviceId/QKDIDHelper.h"
#include "tracking/DeviceId/QKDIDUtils.h"
#include "tracking/DeviceId/test_support.h"
#include "tracking/MiniTracker/QKMCUtils.h"
#include "tracking/Store/QKPersistentConf.h"
#include "tracking/Store/QKStoreNames.h"

using platform::Bytes;
using platform::Dict;
using platform::Value;

namespace {

// Builds on the shared device-id fixture; the helpers below read what the generation layer stores
// and plant records as other applications would.
class QKDeviceTest : public qkdid_test::DeviceIdFixture {
 protected:
  // Opens the device-id store by its identifier and file.
  static std::shared_ptr<QKPersistentConf> store() {
    return QKPersistentConf::initWithIdentifier(kQKDeviceStoreIdentifier, QKPersistentFile::deviceIdFile());
  }
  // The packed id under the store's packed-id key, called "c" in the comments below; empty when
  // nothing was stored there.
  static std::optional<Value> storedPacked() { return store()->objectForKey(kQKDeviceStorePackedIdKey); }
  static std::string text(const Bytes& id) { return QKMCUtils::NSData2Base64(id).value(); }
  // An id packed as another library would have packed it.
  static Bytes packed(const Bytes& id, std::uint32_t prefix) {
    // Same layout the helper packs: big-endian prefix, then the id, sealed under the Base64 text
    // of the constant.
    Bytes plain = QKDIDIntUtils::bytes(prefix);
    plain.insert(plain.end(), id.begin(), id.end());
    const std::string constant = qkdid_test::packConstant();
    const std::string keyText = QKMCUtils::NSData2Base64(Bytes(constant.begin(), constant.end())).value();
    return *QKDIDAES::AES256EncryptWithKey(plain, keyText);
  }
  static std::uint32_t modelPrefix() {
    return static_cast<std::uint32_t>(QKDIDStringUtils::hashCode(qkdid_test::kModel));
  }
  // 18 consecutive byte values starting at seed, so seed 10 gives 10 to 27 and seed 50 gives 50 to
  // 67.
  static Bytes someId(std::uint8_t seed) {
    Bytes id(18);
    for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(seed + i);
    return id;
  }
  // Writes the record as another application would, then marks the slot persistent; the second
  // lookup passes false because the slot already exists.
  static void plantSlot(int index, const Dict& record) {
    const std::string name = kQuilloPasteboardPrefix + std::to_string(index);
    QKDIDQuillo::setDictForPasteboard(record, name);
    platform::Pasteboard::withName(name, false)->setPersistent(true);
  }
  // Reads the local record afresh, so each check sees the latest write.
  static Dict localRecord() { return platform::UserDefaults::standard().objectForKey(kQuilloDefaultsKey).dict(); }
  static const QKDIDHelper& helper() {
    static const QKDIDHelper h{qkdid_test::packConstant()};
    return h;
  }
};

TEST_F(QKDeviceTest, AFreshInstallKeepsItsNewIdEverywhereAndGetsItBackAfterAReinstall) {
  // Virtual time is half a second past a whole second; the id's first four bytes hold only the
  // whole seconds, 1765000000 in big-endian order.
  platform::Clock::useVirtualTime(1'765'000'000.5);
  const std::string id = QKDevice::qkdid();
  platform::Clock::useRealTime();
  ASSERT_EQ(id.size(), 24u);
  const Bytes bytes = base64DecodedData(id).value();
  // 24 Base64 characters with no padding decode to exactly 18 bytes.
  ASSERT_EQ(bytes.size(), 18u);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), QKDIDIntUtils::bytes(1'765'000'000));
  EXPECT_EQ(bytes[8], 3);
  EXPECT_EQ(bytes[9], 0);

  // Under "c" (packed for this model), in the local record and in slot 0.
  const std::optional<Value> c = storedPacked();
  ASSERT_TRUE(c && c->isBytes());
  EXPECT_EQ(helper().dePack(c->bytes()), bytes);
  EXPECT_EQ(localRecord().at(kQuilloIdKey), Value(id));
  // With every slot empty, slot 0 is the first free one and gets claimed.
  EXPECT_EQ(localRecord().at(kQuilloSlotKey), Value("com.QKDID.0"));
  EXPECT_TRUE(platform::Pasteboard::withName("com.QKDID.0", false)->isPersistent());
  EXPECT_EQ(QKDIDQuillo::getDictFromPasteboard("com.QKDID.0").at(kQuilloIdKey), Value(id));

  // A second call reads no slot: what the slots hold now does not matter.
  plantSlot(0, {{kQuilloIdKey, Value("other")}});
  platform::UserDefaults::standard().removeObjectForKey(kQuilloDefaultsKey);
  // Still the first id, served from the cache filled by the first call.
  EXPECT_EQ(QKDevice::qkdid(), id);

  // A reinstall: the documents and the defaults go, the keychain and the
  // persistent pasteboards stay.
  plantSlot(0, QKDIDQuillo::getDictFromPasteboard("com.QKDID.1"));  // slot 0 empty again
  ASSERT_TRUE(platform::simulateReinstall());
  newProcess();
  // No slot now holds an id, so the generation layer answers, from the store restored after the
  // reinstall.
  EXPECT_EQ(QKDevice::qkdid(), id);
  EXPECT_EQ(helper().dePack(storedPacked()->bytes()), bytes) << "the store came back from the keychain";
}

TEST_F(QKDeviceTest, SlotsAreReadInTheirOrder) {
  // a and b differ, so a case that picks the wrong source shows up.
  const Bytes a = someId(10), b = someId(50);
  const struct {
    const char* name;
    std::function<void()> plant;
    std::string expected;  // "" for a newly made id
    // Set when the case also expects the store's packed id to become a.
    bool cRepaired = false;
  } cases[] = {
      {"the local record beats the slots",
       [&] {
         platform::UserDefaults::standard().setObject(kQuilloDefaultsKey, Value(Dict{{kQuilloIdKey, Value("LOCAL")}}));
         plantSlot(0, {{kQuilloIdKey, Value("A")}});
       },
       "LOCAL"},
      {"slots holding A, A and B give A",
       [&] {
         // B is found first, but its count of 1 loses to A's 2.
         plantSlot(0, {{kQuilloIdKey, Value("B")}});
         plantSlot(1, {{kQuilloIdKey, Value("A")}});
         plantSlot(2, {{kQuilloIdKey, Value("A")}});
       },
       "A"},
      {"the defaults' packed id comes before \"c\"",
       [&] {
         // Both sources hold an id valid for this model; the case expects the one in the defaults.
         platform::UserDefaults::standard().setObject(kQKDIDDefaultsPackedKey, Value(packed(a, modelPrefix())));
         store()->setObject(Value(packed(b, modelPrefix())), kQKDeviceStorePackedIdKey);
       },
       text(a)},
      {"\"c\" comes before the pasteboard",
       [&] {
         auto s = store();
         s->setObject(Value(packed(a, modelPrefix())), kQKDeviceStorePackedIdKey);
         s->commit();
         // b carries a zero prefix, which is accepted, so only the reading order can make a win.
         platform::Pasteboard::withName(kQKDIDPasteboardName, true)->setData(packed(b, 0), kQKDIDPasteboardType);
       },
       text(a)},
      {"\"c\" is repaired from the pasteboard",
       [&] { platform::Pasteboard::withName(kQKDIDPasteboardName, true)->setData(packed(a, 0), kQKDIDPasteboardType); },
       text(a), true},
      {"a zero prefix is taken",
       [&] { platform::UserDefaults::standard().setObject(kQKDIDDefaultsPackedKey, Value(packed(a, 0))); }, text(a)},
      {"another model's prefix is refused",
       [&] {
         // A prefix hashed from another model name makes the id unusable, so a new one is made.
         platform::UserDefaults::standard().setObject(kQKDIDDefaultsPackedKey,
                                                      Value(packed(a, static_cast<std::uint32_t>(
                                                                          QKDIDStringUtils::hashCode("Phone9,2")))));
       },
       ""},
      {"21 and 23 bytes are refused",
       [&] {
         // 4 + 17 and 4 + 19 plaintext bytes; neither source is accepted.
         Bytes shortId(a.begin(), a.end() - 1), longId = a;
         longId.push_back(0);
         platform::UserDefaults::standard().setObject(kQKDIDDefaultsPackedKey, Value(packed(shortId, 0)));
         platform::Pasteboard::withName(kQKDIDPasteboardName, true)
             ->setData(packed(longId, modelPrefix()), kQKDIDPasteboardType);
       },
       ""},
      {"a value that is not bytes is empty",
       [&] { platform::UserDefaults::standard().setObject(kQKDIDDefaultsPackedKey, Value(text(a))); }, ""},
  };
  // Each case runs under its own temporary root, with the defaults reloaded and a new process, so
  // records and cache from an earlier case do not carry over.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      platform::TemporaryRoot root;
      platform::UserDefaults::standard().reload();
      newProcess();
      c.plant();
      const std::string id = QKDevice::qkdid();
      if (c.expected.empty()) {
        // For a refused source, the new id must differ from the planted a and must be what got
        // stored.
        EXPECT_NE(id, text(a));
        EXPECT_EQ(helper().dePack(storedPacked()->bytes()), base64DecodedData(id)) << "a new id is kept";
      } else {
        EXPECT_EQ(id, c.expected);
      }
      if (c.cRepaired) {
        EXPECT_EQ(helper().dePack(storedPacked()->bytes()), a);
      }
    }
    // Reloaded again once the root's scope ends, before the next case.
    platform::UserDefaults::standard().reload();
  }
}

TEST_F(QKDeviceTest, AScanFillsTheFirstFreeSlotAndTellsHowItAnswered) {
  // Slot 1 is left empty between two copies of A, so A wins with 2 votes and slot 1 is the first
  // free slot.
  plantSlot(0, {{kQuilloIdKey, Value("A")}});
  plantSlot(2, {{kQuilloIdKey, Value("A")}});
  platform::OptionalError error;
  EXPECT_EQ(QKDIDQuillo::valueWithError(&error), "A");
  EXPECT_EQ(error, platform::Error("com.QKDID", 0, Value(Dict{{"description", Value("Quillo succesfully retrieved")}})));
  // The app owned no slot, so it claims slot 1 and copies its new record, holding id A, there.
  EXPECT_EQ(localRecord().at(kQuilloSlotKey), Value("com.QKDID.1"));
  EXPECT_EQ(QKDIDQuillo::getDictFromPasteboard("com.QKDID.1").at(kQuilloIdKey), Value("A"));
  EXPECT_FALSE(storedPacked()) << "the generation layer was not asked";
  EXPECT_EQ(QKDIDQuillo::valueWithError(&error), "A");
  // The second call is served from the cache, and its description says so.
  EXPECT_EQ(error->userInfo["description"], Value("Quillo in cache from first call"));
}

TEST_F(QKDeviceTest, OptingOutChangesOnlyARecordWithoutAnId) {
  const std::string id = QKDevice::qkdid();
  // setOptOut keeps the id in the record and only adds the date.
  QKDIDQuillo::setOptOut(true);
  EXPECT_EQ(QKDevice::qkdid(), id) << "the local record's id answers first";
  EXPECT_TRUE(localRecord().contains(kQuilloOptOutKey));

  // A record without an id, opted out, whose slot says so too.
  Dict record = localRecord();
  // Without an id, the local record no longer answers first, which forces the slot scan.
  record.erase(kQuilloIdKey);
  platform::UserDefaults::standard().setObject(kQuilloDefaultsKey, Value(record));
  // Storing the record's UID at the top level makes the scan recognise slot 0 as this
  // application's.
  platform::UserDefaults::standard().setObject(kQuilloAppUIDKey, record.at(kQuilloAppUIDKey));
  // Slot 0 now carries the opt-out date too, so opt-out survives the check against this
  // application's slot.
  plantSlot(0, record);
  newProcess();
  platform::OptionalError error;
  // Slot 0 holds no id, so it is both the free slot and this app's slot; it is named in the record
  // but not rewritten.
  EXPECT_EQ(QKDIDQuillo::valueWithError(&error), std::string(40, '0'));
  // The zeros are cached, so the entry point returns them unchanged instead of 24 "f".
  EXPECT_EQ(QKDevice::qkdid(), std::string(40, '0'));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, 1);
  EXPECT_TRUE(error->userInfo["description"].text().starts_with("Application with unique id " +
                                                                record.at(kQuilloAppUIDKey).text() +
                                                                " is opted-out from Quillo as of "));
  // Removing the date and emptying the cache lets the next call answer a real id.
  QKDIDQuillo::setOptOut(false);
  EXPECT_NE(QKDevice::qkdid(), std::string(40, '0'));
}

TEST_F(QKDeviceTest, ConcurrentFirstCallsAnswerOneId) {
  std::vector<std::string> ids(8);
  std::vector<std::thread> threads;
  // Eight threads make their first call together; the mutex makes the later ones wait for the
  // first scan and read its cached answer.
  for (std::size_t i = 0; i < ids.size(); ++i) threads.emplace_back([&ids, i] { ids[i] = QKDevice::qkdid(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 1u);
  // Exactly one id was generated and stored, not one per thread.
  EXPECT_EQ(helper().dePack(storedPacked()->bytes()), base64DecodedData(ids[0])) << "the one id generated";
  EXPECT_EQ(localRecord().at(kQuilloIdKey), Value(ids[0]));
}

TEST_F(QKDeviceTest, AFreshQuilloIsTheDigestOfANewUUIDAndARandomNumber) {
  {
    // The UUID takes the first four numbers, the random part the fifth.
    platform::ScopedRandomScript script({1, 2, 3, 4, 0xDEADBEEF});
    // The four scripted numbers fill the UUID; the fifth is left over.
    EXPECT_EQ(QKDIDMain::uniqueGlobalDeviceIdentifier(), "00000001-0000-4002-8000-000300000004");
  }
  {
    // The same script is replayed, so the UUID matches the one above and 0xDEADBEEF becomes the
    // last 8 hex digits.
    platform::ScopedRandomScript script({1, 2, 3, 4, 0xDEADBEEF});
    // md5("00000001-0000-4002-8000-000300000004") and "deadbeef".
    EXPECT_EQ(QKDIDQuillo::generateFreshQuillo(), "604b6209621106bb98cff0acaa6c43badeadbeef");
  }
  // Unscripted: 40 lower-case hex digits, and a different value on each call.
  const std::string fresh = QKDIDQuillo::generateFreshQuillo();
  EXPECT_EQ(fresh.size(), 40u);
  EXPECT_EQ(fresh.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(fresh, QKDIDQuillo::generateFreshQuillo());
}

TEST_F(QKDeviceTest, APackedIdIsValidWhenItUnpacksHere) {
  QKDIDMain main;
  const Bytes a = someId(10);
  // Validity accepts the same prefixes dePack takes: this model's hash, or zero.
  EXPECT_TRUE(main.isQkdidValid(packed(a, modelPrefix())));
  EXPECT_TRUE(main.isQkdidValid(packed(a, 0)));
  EXPECT_FALSE(main.isQkdidValid(packed(a, static_cast<std::uint32_t>(QKDIDStringUtils::hashCode("Phone9,2")))));
  // Bytes not sealed under the key, and an empty buffer, are both invalid.
  EXPECT_FALSE(main.isQkdidValid(Bytes(32, 7)));
  EXPECT_FALSE(main.isQkdidValid(Bytes{}));
  EXPECT_FALSE(storedPacked()) << "checking stores nothing";
}

}  // namespace
