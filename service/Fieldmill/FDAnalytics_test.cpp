// Records, identity, the queue and the archive files of the tracker.
#include "service/Fieldmill/FDAnalytics.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/core/log.h"
#include "platform/core/notification_center.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/paths.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Fieldmill/test_support.h"
#include "service/XRFramework/Utilities/XRDevice.h"

namespace {

using fd_test::kStart;
using platform::Dict;
using platform::List;
using platform::Value;

// The base fixture supplies makeTracker, drain, setState and the virtual loop.
class FDAnalyticsTest : public fd_test::TrackerTest {};

TEST_F(FDAnalyticsTest, RecordHoldsItsEntriesInOrderOfPrecedence) {
  auto tracker = makeTracker();
  tracker->setChannel("30001");
  tracker->setPlatform("3");
  tracker->identifyWithUserId("u-7");
  // Super properties replace the automatic ones and the identity, and are
  // replaced by the caller's properties and the fields after them.
  tracker->setSuperProperties(
      Dict{{"os", "Super OS"}, {"device_id", "super-device"}, {"event", "not this"}, {"extra", 1}});
  // The numeric event and the key and value codes become "E3002", "P303" and "V3001" in the
  // record.
  tracker->trackEvent(3002, Dict{{StringFromQMFDKey(303), StringFromQMFDValue(3001)}});
  drain(tracker);

  const List queue = tracker->eventsQueue();
  ASSERT_EQ(queue.size(), 1u);
  const Value& r = queue[0];
  EXPECT_EQ(r["event"], Value("E3002"));
  EXPECT_EQ(r["properties"], Value(Dict{{"P303", "V3001"}}));
  EXPECT_EQ(r["time"], Value(std::int64_t{1'700'000'000'250}));
  EXPECT_TRUE(r["time"].isInteger());
  EXPECT_EQ(r["app_key"], Value(*tracker->appKey()));
  EXPECT_EQ(r["user_id"], Value("u-7"));
  // A super property named device_id takes the place of the tracker's device id.
  EXPECT_EQ(r["device_id"], Value("super-device"));
  EXPECT_EQ(r["os"], Value("Super OS"));
  EXPECT_EQ(r["extra"], Value(1));
  EXPECT_EQ(r["channel_id"], Value("30001"));
  EXPECT_EQ(r["platform_id"], Value("3"));
  EXPECT_EQ(r["fda_lib"], Value("ios"));

  // Without channel, platform, user or properties, those keys are absent.
  auto plain = makeTracker();
  plain->track("page");
  drain(plain);
  const Value p = plain->eventsQueue().at(0);
  // Optional fields are left out, not stored as null.
  for (const char* key : {"channel_id", "platform_id", "user_id", "properties"}) EXPECT_FALSE(p.find(key)) << key;
  EXPECT_EQ(p["event"], Value("page"));
  EXPECT_EQ(p["device_id"], Value(plain->deviceId()));
}

TEST_F(FDAnalyticsTest, AutomaticPropertiesDescribeTheDevice) {
  // Width and height are cut to whole points: 414.7 gives 414 and 736.9 gives 736. The scale of 3
  // does not enter them.
  platform::Device::current().setScreen(414.7, 736.9, 3);
  platform::TelephonyNetworkInfo::shared().setCarrierName("Carrier One");
  platform::TelephonyNetworkInfo::shared().setCurrentRadioAccessTechnology("CTRadioAccessTechnologyLTE");
  auto tracker = makeTracker();
  Dict p = tracker->automaticProperties();
  EXPECT_EQ(p["fda_lib"], Value("ios"));
  EXPECT_EQ(p["lib_version"], Value("0.1"));
  EXPECT_EQ(p["app_version"], platform::Bundle::main().objectForInfoDictionaryKey("CFBundleVersion"));
  EXPECT_EQ(p["app_short_version"], platform::Bundle::main().objectForInfoDictionaryKey("CFBundleShortVersionString"));
  EXPECT_EQ(p["manufacturer"], Value("Apple"));
  EXPECT_EQ(p["os"], Value(platform::Device::current().systemName()));
  EXPECT_EQ(p["os_version"], Value(platform::Device::current().systemVersion()));
  EXPECT_FALSE(p["model"].text().empty());
  EXPECT_EQ(p["screen_width"], Value(414));
  EXPECT_EQ(p["screen_height"], Value(736));
  EXPECT_EQ(p["carrier"], Value("Carrier One"));
  // The radio value is the technology name after its "CTRadioAccessTechnology" prefix.
  EXPECT_EQ(p["radio"], Value("LTE"));

  // The radio follows the platform's changes; no radio is "None".
  platform::TelephonyNetworkInfo::shared().setCurrentRadioAccessTechnology(std::nullopt);
  // Running the loop until idle lets the change notifications reach the tracker before the checks.
  loop().runUntilIdle();
  EXPECT_EQ(tracker->automaticProperties()["radio"], Value("None"));
  // "wifi" follows the network status.
  platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::ReachableViaWWAN);
  loop().runUntilIdle();
  EXPECT_EQ(tracker->automaticProperties()["wifi"], Value(false));
  platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::ReachableViaWiFi);
  loop().runUntilIdle();
  EXPECT_EQ(tracker->automaticProperties()["wifi"], Value(true));
  tracker->track("e");
  drain(tracker);
  // Each record carries the "wifi" value current at track time.
  EXPECT_EQ(tracker->eventsQueue().at(0)["wifi"], Value(true));

  // An empty carrier name is left out.
  platform::TelephonyNetworkInfo::shared().setCarrierName("");
  // An empty carrier name leaves the key out altogether.
  EXPECT_FALSE(makeTracker()->automaticProperties().count("carrier"));
}

TEST_F(FDAnalyticsTest, QueueKeepsTheNewest500) {
  auto tracker = makeTracker();
  // With 501 records, e0 is the one dropped.
  for (int i = 0; i < 501; ++i) tracker->track("e" + std::to_string(i));
  drain(tracker);
  const List queue = tracker->eventsQueue();
  ASSERT_EQ(queue.size(), kFDAnalyticsQueueLimit);
  EXPECT_EQ(queue.front()["event"], Value("e1"));
  EXPECT_EQ(queue.back()["event"], Value("e500"));
}

TEST_F(FDAnalyticsTest, BlankUserIdIsLoggedAndChangesNothing) {
  auto tracker = makeTracker();
  tracker->identifyWithUserId("first");
  platform::LogCapture log;
  tracker->identifyWithUserId("");
  // An empty id and a missing id are both logged; the missing one prints as "(null)".
  tracker->identifyWithUserId(std::nullopt);
  tracker->track("e");
  drain(tracker);
  EXPECT_TRUE(log.contains(tracker->description() + " error blank userID: "));
  EXPECT_TRUE(log.contains("error blank userID: (null)"));
  EXPECT_EQ(tracker->userId(), "first");
  EXPECT_EQ(tracker->eventsQueue().at(0)["user_id"], Value("first"));
}

TEST_F(FDAnalyticsTest, DeviceIdIsStoredOnceAndKept) {
  auto& defaults = platform::UserDefaults::standard();
  // The identifier for vendor, stored for later.
  auto first = makeTracker();
  EXPECT_EQ(first->deviceId(), *platform::Device::current().identifierForVendor());
  // The first device id is written to user defaults under the fallback key.
  EXPECT_EQ(defaults.stringForKey(kFDAnalyticsFallbackUUIDKey), first->deviceId());
  // The stored id wins over a new vendor id.
  platform::Device::current().setIdentifierForVendor("11111111-2222-4333-8444-555555555555");
  EXPECT_EQ(makeTracker()->deviceId(), first->deviceId());

  // Without a vendor id: a random UUID, logged, stored and kept.
  defaults.removeObjectForKey(kFDAnalyticsFallbackUUIDKey);
  platform::Device::current().setIdentifierForVendor(std::nullopt);
  platform::LogCapture log;
  const std::string random = makeTracker()->deviceId();
  EXPECT_TRUE(log.contains("error getting device identifier: falling back to uuid"));
  ASSERT_EQ(random.size(), 36u);
  // The random id has 36 uppercase hex characters and dashes, with '4' at index 14.
  EXPECT_EQ(random[14], '4');
  EXPECT_EQ(random.find_first_not_of("0123456789ABCDEF-"), std::string::npos);
  EXPECT_NE(random, first->deviceId());
  EXPECT_EQ(makeTracker()->deviceId(), random);
}

TEST_F(FDAnalyticsTest, CreationWithoutABoxChecksKeyAndSecretAndKeepsTheSecretOutOfTheError) {
  const std::string key(32, 'k');
  const std::string secret(128, 's');
  auto tracker = FDAnalytics::initWithAppKey(key, secret);
  EXPECT_EQ(tracker->appKey(), key);
  EXPECT_FALSE(tracker->securityBox());

  struct Case {
    std::optional<std::string> key, secret;
  } bad[] = {{std::nullopt, secret},
             {std::string(31, 'k'), secret},
             {key, std::nullopt},
             {key, std::string(127, 's')},
             {"../" + std::string(29, 'k'), secret}};
  for (const auto& c : bad) {
    try {
      FDAnalytics::initWithAppKey(c.key, c.secret);
      ADD_FAILURE() << "no exception for " << c.key.value_or("(none)");
    } catch (const FDAnalyticsInvalidArgument& e) {
      EXPECT_EQ(e.name(), "NSInvalidArgumentException");
      EXPECT_EQ(e.reason(), "app key and secret invalid");
      // The exception's userInfo names the key only when one was given, and never names the
      // secret.
      EXPECT_EQ(e.userInfo().find("app_key") != nullptr, c.key.has_value());
      EXPECT_FALSE(e.userInfo().find("app_secret"));
      if (c.secret) {
        EXPECT_EQ(std::string(e.what()).find(*c.secret), std::string::npos);
      }
    }
  }
}

TEST_F(FDAnalyticsTest, SharedTrackerIsMadeOnce) {
  // The shared tracker lives for the whole process, so it is made in a
  // process of its own, apart from the other tests' trackers.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        bool ok = true;
        {
          platform::LogCapture log;
          ok &= !FDAnalytics::sharedInstance();
          ok &= log.contains("FDAnalytics warning sharedInstance called before sharedInstanceWithToken:");
        }
        auto tracker = FDAnalytics::sharedInstanceWithSecurityBox(XRSecurityBox::boxWithEnv(kPlimboSecurityBoxEnv));
        ok &= tracker && tracker->securityBox()->boxEnv() == kPlimboSecurityBoxEnv;
        ok &= FDAnalytics::sharedInstanceWithSecurityBox(nullptr) == tracker;
        ok &= FDAnalytics::sharedInstance() == tracker;
        // The other creator has its own guard and fills the same slot.
        auto keyed = FDAnalytics::sharedInstaceWithAppKey(std::string(32, 'k'), std::string(128, 's'));
        ok &= keyed != tracker && FDAnalytics::sharedInstance() == keyed;
        ok &= FDAnalytics::sharedInstaceWithAppKey(std::string(32, 'x'), std::string(128, 'y')) == keyed;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(FDAnalyticsTest, ServerAddressIsADeploymentSetting) {
  // The override table gives the deployment address; passing nullopt restores the default address.
  QMEnvConfig::overrideTableText("{'fdanalytics': {'default': 'http://127.0.0.1:9'}}");
  EXPECT_EQ(makeTracker()->serverURL(), "http://127.0.0.1:9");
  QMEnvConfig::overrideTableText(std::nullopt);
  EXPECT_EQ(makeTracker()->serverURL(), "https://fd.plimbo.com");
}

TEST_F(FDAnalyticsTest, ARecordMadeInTheBackgroundIsOnDiskAtOnce) {
  auto tracker = makeTracker();
  // With flushOnBackground off, nothing is uploaded, so the archive alone is under test.
  tracker->setFlushOnBackground(false);
  setState(platform::ApplicationState::Background);
  drain(tracker);
  tracker->track("first");
  // Identity changes made in the background also reach the properties file at once.
  tracker->identifyWithUserId("u-1");
  drain(tracker);
  const auto events = platform::KeyedUnarchiver::unarchiveObjectWithFile(tracker->eventsFilePath());
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), 1u);
  EXPECT_EQ(events->at(0)["event"], Value("first"));
  const auto properties = platform::KeyedUnarchiver::unarchiveObjectWithFile(tracker->propertiesFilePath());
  ASSERT_TRUE(properties);
  EXPECT_EQ((*properties)["userId"], Value("u-1"));
  EXPECT_EQ((*properties)["deviceId"], Value(tracker->deviceId()));
}

TEST_F(FDAnalyticsTest, ARestartBringsTheQueueAndIdentityBackAndRemovesTheFiles) {
  auto tracker = makeTracker();
  tracker->setFlushOnBackground(false);
  tracker->identifyWithUserId("u-9");
  for (int i = 0; i < 3; ++i) tracker->track("e" + std::to_string(i), Dict{{"at", platform::Date{kStart}}});
  setState(platform::ApplicationState::Active);
  // Activating and then going to the background adds the session record and writes both archives.
  setState(platform::ApplicationState::Background);  // archives both files
  drain(tracker);
  const List before = tracker->eventsQueue();
  ASSERT_EQ(before.size(), 4u);  // with the session record
  EXPECT_TRUE(exists(tracker->eventsFilePath()));
  tracker.reset();

  platform::UserDefaults::standard().removeObjectForKey(kFDAnalyticsFallbackUUIDKey);
  // A fresh vendor id with no stored fallback shows that the archived device id wins.
  platform::Device::current().setIdentifierForVendor("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
  auto next = makeTracker();
  EXPECT_EQ(next->eventsQueue(), before);
  EXPECT_EQ(next->userId(), "u-9");
  EXPECT_EQ(next->deviceId(), before[0]["device_id"].text());  // the archived one, not the new default
  EXPECT_FALSE(exists(next->eventsFilePath()));
  EXPECT_FALSE(exists(next->propertiesFilePath()));
}

TEST_F(FDAnalyticsTest, AnArchiveIsWrittenWholeOrNotAtAll) {
  using platform::FileFault;
  using platform::FileOperation;
  struct Case {
    FileOperation operation;
    FileFault fault;
  } cases[] = {{FileOperation::Append, FileFault::DiskFull},
               {FileOperation::Sync, FileFault::Failure},
               {FileOperation::Rename, FileFault::Failure}};
  for (const auto& c : cases) {
    auto tracker = makeTracker();
    tracker->setFlushOnBackground(false);
    tracker->track("old");
    setState(platform::ApplicationState::Background);  // the archive holds "old"
    drain(tracker);

    platform::FaultInjectingFileSystem faults;
    // Only one operation on a path ending in "-events.plist" is made to fail.
    faults.inject(c.operation, c.fault, 1, "-events.plist");
    platform::LogCapture log;
    {
      platform::ScopedFileSystem use(faults);
      tracker->track("new");  // in the background: archived at once, and the write fails
      drain(tracker);
    }
    EXPECT_EQ(faults.faultsInjected(), 1);
    EXPECT_TRUE(log.contains(tracker->description() + " unable to archive events data"));
    // The previous archive is whole, and nothing else is left in the folder.
    const auto events = platform::KeyedUnarchiver::unarchiveObjectWithFile(tracker->eventsFilePath());
    ASSERT_TRUE(events);
    EXPECT_EQ(events->size(), 1u);
    const auto names = platform::fileSystem().list(platform::Paths::library());
    ASSERT_TRUE(names);
    // No file ending in ".tmp" is left behind by the failed write.
    for (const std::string& name : *names) EXPECT_FALSE(name.ends_with(".tmp")) << name;
    tracker.reset();
    setState(platform::ApplicationState::Inactive);
    // A new tracker loads the old archive, which still holds only "old".
    EXPECT_EQ(makeTracker()->eventsQueue().size(), 1u);
  }
}

TEST_F(FDAnalyticsTest, ResetKeepsTheDeviceAndEmptiesTheQueueOnDiskToo) {
  auto tracker = makeTracker();
  tracker->identifyWithUserId("u-2");
  tracker->setSuperProperties(Dict{{"s", 1}});
  tracker->track("dropped");
  const std::string device = tracker->deviceId();
  // reset drops "dropped" from the queue and clears the user and super properties, while keeping
  // the device id.
  tracker->reset();
  tracker->track("after");
  drain(tracker);
  EXPECT_EQ(tracker->deviceId(), device);
  EXPECT_FALSE(tracker->userId());
  EXPECT_TRUE(tracker->superProperties().empty());
  const List queue = tracker->eventsQueue();
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_FALSE(queue[0].find("user_id"));
  EXPECT_FALSE(queue[0].find("s"));
  // Reset also rewrites the events archive as an empty list.
  EXPECT_EQ(platform::KeyedUnarchiver::unarchiveObjectWithFile(tracker->eventsFilePath()), Value(List{}));
  const auto properties = platform::KeyedUnarchiver::unarchiveObjectWithFile(tracker->propertiesFilePath());
  ASSERT_TRUE(properties);
  // The properties file keeps only the device id.
  EXPECT_EQ(*properties, Value(Dict{{"deviceId", device}}));
}

TEST_F(FDAnalyticsTest, ABoxWithoutAKeyGivesRecordsWithoutAppKey) {
  // This tracker's box has no app key, so the records carry no app_key and the file names contain
  // "(null)".
  auto tracker = makeTracker(4242);
  EXPECT_FALSE(tracker->appKey());
  tracker->track("e");
  drain(tracker);
  EXPECT_FALSE(tracker->eventsQueue().at(0).find("app_key"));
  EXPECT_EQ(tracker->eventsFilePath(), platform::Paths::library() + "/FDAnalytics-(null)-events.plist");
  EXPECT_EQ(makeTracker()->propertiesFilePath(),
            platform::Paths::library() + "/FDAnalytics-" + *makeTracker()->appKey() + "-properties.plist");
}

TEST_F(FDAnalyticsTest, DamagedArchivesAreLoggedSkippedAndRemoved) {
  const std::string events = makeTracker()->eventsFilePath();
  const std::string properties = makeTracker()->propertiesFilePath();
  ASSERT_TRUE(platform::Paths::ensureFolder(platform::Paths::library()));
  struct Case {
    const char* what;
    std::function<void()> write;
  } cases[] = {
      {"garbage", [&] { std::ofstream(events) << "not an archive"; }},
      {"truncated",
       [&] {
         platform::Bytes b = platform::KeyedArchiver::archivedData(Value(List{Value(Dict{{"event", "x"}})}));
         b.resize(b.size() / 2);
         std::ofstream(events, std::ios::binary)
             .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
       }},
      {"not a list",
       [&] {
         platform::KeyedArchiver::archiveRootObject(Value(Dict{{"event", "x"}}), events);
       }},
  };
  for (const auto& c : cases) {
    c.write();
    // In each case the properties file holds a string instead of a dictionary.
    platform::KeyedArchiver::archiveRootObject(Value("not a dictionary"), properties);
    platform::LogCapture log;
    auto tracker = makeTracker();
    EXPECT_TRUE(tracker->eventsQueue().empty()) << c.what;
    // The device id falls back to the vendor id.
    EXPECT_EQ(tracker->deviceId(), *platform::Device::current().identifierForVendor()) << c.what;
    EXPECT_FALSE(exists(events)) << c.what;
    EXPECT_FALSE(exists(properties)) << c.what;
    // Each damaged file is logged by name.
    EXPECT_TRUE(log.contains("events data")) << c.what;
    EXPECT_TRUE(log.contains("properties data")) << c.what;
  }

  // Elements that are no records are skipped; a properties file without a
  // device id gives the default one.
  platform::KeyedArchiver::archiveRootObject(Value(List{Value("stray"), Value(Dict{{"event", "kept"}})}), events);
  platform::KeyedArchiver::archiveRootObject(Value(Dict{{"userId", "u-3"}}), properties);
  auto tracker = makeTracker();
  EXPECT_EQ(tracker->eventsQueue(), (List{Value(Dict{{"event", "kept"}})}));
  EXPECT_EQ(tracker->userId(), "u-3");
  // The properties file has no device id, so the vendor id is used.
  EXPECT_EQ(tracker->deviceId(), *platform::Device::current().identifierForVendor());
}

}  // namespace
