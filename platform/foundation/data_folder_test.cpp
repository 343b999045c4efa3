#include "platform/foundation/data_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/foundation/file_util.h"
#include "platform/foundation/test_support.h"

using namespace platform;

namespace {

unsigned modeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<unsigned>(st.st_mode & 0777);
}

}  // namespace

TEST(DataFolder, OneHolderAtATimeAndTheSecondRefusesAtOnce) {
  TemporaryFolder tmp;
  const std::string data = tmp.path() + "/client-data";
  OptionalError error;
  auto first = DataFolder::claim(data, &error);
  ASSERT_TRUE(first) << (error ? error->localizedDescription() : "");
  EXPECT_EQ(first->path(), data);

  // Another holder (a lock of its own, as another process's would be) is refused, naming the folder.
  auto second = DataFolder::claim(data, &error);
  EXPECT_FALSE(second);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, kFileWriteUnknownError);
  EXPECT_NE(error->localizedDescription().find("\"" + data + "\" is in use by another process"), std::string::npos)
      << error->localizedDescription();

  // ... and so is another process, while the first holds it; once it is gone the folder is free.
  auto child = runInChildProcesses(1, [&](int) { return DataFolder::claim(data) == nullptr; });
  EXPECT_TRUE(WIFEXITED(child[0]) && WEXITSTATUS(child[0]) == 0);
  first.reset();
  EXPECT_TRUE(DataFolder::claim(data, &error));
}

TEST(DataFolder, EverythingMadeWhileHeldIsPrivate) {
  TemporaryFolder tmp;
  const std::string data = tmp.path() + "/client-data";
  // A folder an earlier run made under the usual mask.
  std::filesystem::create_directories(data);
  ::chmod(data.c_str(), 0755);
  const unsigned before = setFileCreationMask(022);
  {
    auto held = DataFolder::claim(data);
    ASSERT_TRUE(held);
    EXPECT_EQ(modeOf(data), 0700u);
    EXPECT_EQ(fileCreationMask(), 077u);

    // Files and folders, whichever road makes them.
    ASSERT_TRUE(fileSystem().makeFolder(data + "/Library/Caches"));
    ASSERT_TRUE(fileSystem().openForWriting(data + "/seam.bin", WriteMode::Truncate, 0666));
    ASSERT_TRUE(writeFileAtomically(data + "/atomic.plist", "x"));
    std::ofstream(data + "/stream.txt") << "x";
    std::filesystem::create_directory(data + "/std");
    for (const char* file : {"/seam.bin", "/atomic.plist", "/stream.txt", "/.lock"})
      EXPECT_EQ(modeOf(data + file), 0600u) << file;
    for (const char* folder : {"/Library", "/Library/Caches", "/std"}) EXPECT_EQ(modeOf(data + folder), 0700u) << folder;
  }
  // The mask comes back with the release.
  EXPECT_EQ(fileCreationMask(), 022u);
  setFileCreationMask(before);
}

TEST(DataFolder, AFolderThatCannotBeMadeIsAnError) {
  TemporaryFolder tmp;
  std::ofstream(tmp.path() + "/file") << "x";
  const unsigned before = fileCreationMask();
  OptionalError error;
  EXPECT_FALSE(DataFolder::claim(tmp.path() + "/file/data", &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->localizedDescription().find("in use"), std::string::npos);
  EXPECT_EQ(fileCreationMask(), before);
}
