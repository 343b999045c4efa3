// The stores built on PropertyListStore (the keychain, the user defaults)
// when their writer is killed in the middle of a save.
#include "platform/foundation/property_list_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include "platform/foundation/file_util.h"
#include "platform/foundation/json.h"
#include "platform/foundation/keychain.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/test_support.h"
#include "platform/foundation/user_defaults.h"

namespace platform {
namespace {

// One store as the test drives it: where its file lives, how to save the string under key "k" and
// how to read it back.
struct Store {
  const char* name;
  std::function<std::string()> path;
  std::function<bool(const std::string&)> save;
  std::function<std::string()> load;
};

const Store kStores[] = {
    {"keychain", [] { return Keychain::storePath(); },
     [](const std::string& v) { return Keychain::setPassword("s", "k", v); },
     [] { return Keychain::password("s", "k").value_or("<none>"); }},
    {"user defaults", [] { return Paths::preferences() + "/x.plist"; },
     [](const std::string& v) {
       UserDefaults d(Paths::preferences() + "/x.plist");
       d.setString("k", v);
       return d.synchronize();
     },
     [] { return UserDefaults(Paths::preferences() + "/x.plist").stringForKey("k"); }},
};

// The temporary files in the store's folder, with their modes.
std::vector<std::pair<std::string, unsigned>> temporaryFiles(const std::string& storePath) {
  // Names ending in ".tmp" in the store's folder, with their permission bits, taken as the
  // writer's leftover temporary files.
  std::vector<std::pair<std::string, unsigned>> found;
  for (auto& e : std::filesystem::directory_iterator(std::filesystem::path(storePath).parent_path())) {
    std::string name = e.path().filename().string();
    if (name.ends_with(".tmp")) {
      struct stat st {};
      ::stat(e.path().c_str(), &st);
      found.emplace_back(name, st.st_mode & 0777);
    }
  }
  return found;
}

TEST(PropertyListStore, AWriterKilledMidSaveLeavesEveryStoreReadableAndNothingBehind) {
  struct Step {
    FileOperation killedAt;
    const char* seen;      // what the next reader finds
    bool leavesTemporary;  // what the killed writer left
  } steps[] = {
      {FileOperation::Append, "old", true},
      {FileOperation::Sync, "old", true},
      {FileOperation::Rename, "old", true},
      {FileOperation::SyncFolder, "new", false},
  };
  for (const Store& store : kStores) {
    for (const Step& step : steps) {
      SCOPED_TRACE(std::string(store.name) + ", killed at operation " + std::to_string(static_cast<int>(step.killedAt)));
      // A fresh root for each store and step, so leftovers from one case cannot reach the next.
      TemporaryRoot root;
      ASSERT_TRUE(store.save("old"));
      // The save runs in a child process with a file system that kills it at the chosen operation,
      // so the parent plays the part of the next process.
      auto statuses = runInChildProcesses(1, [&](int) {
        FaultInjectingFileSystem faults;
        faults.inject(step.killedAt, FileFault::Kill);
        ScopedFileSystem use(faults);
        return store.save("new");  // never returns
      });
      // Anything but death by SIGKILL means the fault never fired, and the checks below would
      // prove nothing.
      ASSERT_TRUE(WIFSIGNALED(statuses[0]) && WTERMSIG(statuses[0]) == SIGKILL) << statuses[0];
      auto left = temporaryFiles(store.path());
      ASSERT_EQ(left.size(), step.leavesTemporary ? 1u : 0u);
      if (!left.empty()) {
        EXPECT_EQ(left[0].second, 0600u);  // private from its first byte
      }

      // The next reader: the store is readable (its lock went with the
      // killed writer) and the temporary file is gone.
      EXPECT_EQ(store.load(), step.seen);
      // The load above went through `open`, which removes stale temporaries, so none may remain.
      EXPECT_TRUE(temporaryFiles(store.path()).empty());
      // A save after the kill shows that the dead writer's lock was released and the store can be
      // written again.
      ASSERT_TRUE(store.save("again"));
      EXPECT_EQ(store.load(), "again");
    }
  }
}

// A JSON store round-trips quotes, non-ASCII text and a mixed list. Three damaged files (a
// non-object root, truncated JSON, XML) are each reported by `read(false)` and moved aside by
// `read(true)`.
TEST(PropertyListStore, AJSONStoreKeepsItsDictionaryAsJSONAndSetsADamagedFileAside) {
  TemporaryRoot root;
  const std::string path = Paths::documents() + "/store.json";
  PropertyListStore store(path, LogCategory{"test"}, PropertyListStore::Format::JSON);
  ASSERT_TRUE(store.change([](Dict& d) {
    d["name"] = Value("\"雷\" 😀");
    d["list"] = Value(List{Value(1), Value(-0.5)});
    return true;
  }));
  auto bytes = readFile(path);
  ASSERT_TRUE(bytes);
  auto json = JSONSerialization::JSONObjectWithData(*bytes);
  ASSERT_TRUE(json);
  EXPECT_EQ((*json)["name"], Value("\"雷\" 😀"));
  EXPECT_EQ(*store.read(false), json->dict());

  for (const char* damaged : {"[1]", "{\"a\": ", "<plist/>"}) {
    SCOPED_TRACE(damaged);
    ASSERT_TRUE(writeFileAtomically(path, damaged));
    OptionalError err;
    // Without moving aside, the damaged file is reported and left where it was, which lets the
    // next iteration read it again.
    EXPECT_FALSE(store.read(false, &err));
    EXPECT_TRUE(err && err->is(kCocoaErrorDomain, kPropertyListReadCorruptError));
    LogCapture log;
    EXPECT_EQ(store.read(true), Dict{});
    EXPECT_TRUE(log.contains("moved aside"));
    // After the move the path is gone, so the next damaged text is written to a free path.
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

}  // namespace
}  // namespace platform
