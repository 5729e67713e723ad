// The small platform helpers of core: the lock between processes and the private
// temporary folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/filelock.h"
#include "core/system.h"
#include "fs/local_fs.h"
#include "support/temp_home.h"

namespace oc {
namespace {

// flock belongs to the open file, so a second holder in this process is refused
// just as another process would be, until the first lets go.
TEST(FileLock, OneHolderAtATime) {
  testing::TempHome home;
  const std::string path = home.path("app.lock");
  {
    FileLock first;
    ASSERT_TRUE(first.tryLock(path));
    FileLock second;
    EXPECT_FALSE(second.tryLock(path));
  }
  FileLock again;
  EXPECT_TRUE(again.tryLock(path));
  FileLock nowhere;
  EXPECT_FALSE(nowhere.tryLock(home.path("missing/app.lock")));
}

TEST(TempDir, MakesAPrivateFolderUnderANewName) {
  testing::TempHome home;
  std::string first = home.path("oc-XXXXXX"), second = first;
  ASSERT_TRUE(makeTempDir(first));
  ASSERT_TRUE(makeTempDir(second));
  EXPECT_NE(first, second);
  EXPECT_FALSE(first.ends_with("XXXXXX"));
  auto st = localFs().stat(first);
  ASSERT_TRUE(st);
  EXPECT_TRUE(st->isDir());
  EXPECT_EQ(st->perm, 0700u);
  std::string missing = home.path("missing/oc-XXXXXX");
  EXPECT_FALSE(makeTempDir(missing));
}

}  // namespace
}  // namespace oc
