#include "platform/foundation/keychain.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/paths.h"
#include "platform/foundation/test_support.h"

using namespace platform;

namespace {
unsigned modeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}
}  // namespace

TEST(Keychain, StoresItemsByServiceAndAccount) {
  TemporaryRoot root;
  EXPECT_EQ(Keychain::storePath(), Paths::library() + "/Keychains/keychain.plist");
  OptionalError err;
  EXPECT_FALSE(Keychain::passwordData("com.verdix.plimbo", "plimbo_access_token", &err));
  EXPECT_FALSE(err);  // a missing item is no error

  Bytes token{0, 1, 2, 0xFF};
  ASSERT_TRUE(Keychain::setPasswordData("com.verdix.plimbo", "plimbo_access_token", token, &err));
  ASSERT_TRUE(Keychain::setPassword("com.verdix.plimbo", "plimbo_username", "alice"));
  ASSERT_TRUE(Keychain::setPassword("other", "plimbo_username", "bob"));
  EXPECT_EQ(*Keychain::passwordData("com.verdix.plimbo", "plimbo_access_token"), token);
  EXPECT_EQ(*Keychain::password("com.verdix.plimbo", "plimbo_username"), "alice");
  EXPECT_EQ(*Keychain::password("other", "plimbo_username"), "bob");

  ASSERT_TRUE(Keychain::setPassword("other", "plimbo_username", "carol"));  // replaces
  EXPECT_EQ(*Keychain::password("other", "plimbo_username"), "carol");

  EXPECT_TRUE(Keychain::deleteItem("com.verdix.plimbo", "plimbo_username"));
  EXPECT_FALSE(Keychain::password("com.verdix.plimbo", "plimbo_username"));
  EXPECT_TRUE(Keychain::deleteItem("com.verdix.plimbo", "never-there"));
  EXPECT_EQ(*Keychain::passwordData("com.verdix.plimbo", "plimbo_access_token"), token);
}

TEST(Keychain, TheFileIsPrivateToItsOwner) {
  TemporaryRoot root;
  ASSERT_TRUE(Keychain::setPassword("s", "a", "secret"));
  EXPECT_EQ(modeOf(Keychain::storePath()), 0600u);
  EXPECT_EQ(modeOf(Paths::library() + "/Keychains"), 0700u);
  ::chmod(Keychain::storePath().c_str(), 0644);
  EXPECT_EQ(*Keychain::password("s", "a"), "secret");  // a read repairs the mode
  EXPECT_EQ(modeOf(Keychain::storePath()), 0600u);
  ::chmod(Keychain::storePath().c_str(), 0666);
  ASSERT_TRUE(Keychain::setPassword("s", "b", "x"));
  EXPECT_EQ(modeOf(Keychain::storePath()), 0600u);
}

TEST(Keychain, ADamagedFileIsReportedAndSetAside) {
  TemporaryRoot root;
  ASSERT_TRUE(Paths::ensureFolder(Paths::library() + "/Keychains"));
  std::ofstream(Keychain::storePath()) << "<plist><dict><key>s</key>";
  OptionalError err;
  EXPECT_FALSE(Keychain::password("s", "a", &err));
  ASSERT_TRUE(err);
  EXPECT_EQ(err->domain, "KeychainErrorDomain");
  // A change keeps the damaged bytes aside and starts a new store.
  ASSERT_TRUE(Keychain::setPassword("s", "a", "new"));
  EXPECT_EQ(*Keychain::password("s", "a"), "new");
  int aside = 0;
  for (auto& e : std::filesystem::directory_iterator(Paths::library() + "/Keychains"))
    aside += e.path().filename().string().rfind("keychain.plist.damaged-", 0) == 0;
  EXPECT_EQ(aside, 1);
}

TEST(Keychain, UnwritableStoreFails) {
  TemporaryRoot root;
  ASSERT_TRUE(Paths::ensureFolder(Paths::library()));
  std::ofstream(Paths::library() + "/Keychains") << "a file where the folder should be";
  OptionalError err;
  EXPECT_FALSE(Keychain::setPassword("s", "a", "x", &err));
  ASSERT_TRUE(err);
  EXPECT_EQ(err->domain, "KeychainErrorDomain");
}
