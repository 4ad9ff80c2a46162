#include "forum/output/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run.h"

namespace forum2md {
namespace {

class WriteFileTest : public ::testing::Test {
 protected:
  static std::string slurp(const std::string& path) { return support::readFile(path); }
  static mode_t modeOf(const std::string& path) {
    struct stat st{};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }
  support::TempDir temp_;
  const std::string dir_ = temp_.path();
};

TEST_F(WriteFileTest, CreatesWithMode0755AndReplacesKeepingTheMode) {
  mode_t old = ::umask(022);
  const std::string path = dir_ + "/post.md";
  EXPECT_EQ(writeFile(path, "first version, longer\n"), "");
  EXPECT_EQ(slurp(path), "first version, longer\n");
  EXPECT_EQ(modeOf(path), 0755u);

  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  EXPECT_EQ(writeFile(path, "second\n"), "");
  EXPECT_EQ(slurp(path), "second\n");
  EXPECT_EQ(modeOf(path), 0600u);

  ::umask(077);
  const std::string masked = dir_ + "/masked.md";
  EXPECT_EQ(writeFile(masked, ""), "");
  EXPECT_EQ(modeOf(masked), 0700u);
  ::umask(old);
}

TEST_F(WriteFileTest, ReportsThePathAndTheReason) {
  const std::string path = dir_ + "/missing/post.md";
  std::string error = writeFile(path, "x");
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
  EXPECT_NE(writeFile(dir_, "x"), "");  // a directory
}

TEST_F(WriteFileTest, NamesAreClaimedExclusivelyWithThePostInPlace) {
  mode_t old = ::umask(022);
  dom::Result<TempFile> first = writeTemp(dir_, "first\n");
  dom::Result<TempFile> second = writeTemp(dir_, "second\n");
  ::umask(old);
  ASSERT_TRUE(first.ok() && second.ok()) << first.error << second.error;
  EXPECT_EQ(modeOf(first.value.path()), 0755u);
  EXPECT_NE(first.value.path(), second.value.path());

  // The claim puts the whole post under the name; a taken name is refused
  // and leaves the temporary file as it was.
  EXPECT_EQ(claimExclusively(dir_, "post.md", false, &first.value), "");
  EXPECT_EQ(slurp(dir_ + "/post.md"), "first\n");
  EXPECT_EQ(first.value.path(), "");
  EXPECT_EQ(claimExclusively(dir_, "post.md", false, &second.value), kNameTaken);
  EXPECT_EQ(slurp(second.value.path()), "second\n");
  EXPECT_EQ(claimExclusively(dir_, "post", true, nullptr), "");
  EXPECT_EQ(claimExclusively(dir_, "post", true, nullptr), kNameTaken);

  // Placing replaces, keeping the mode of the file replaced.
  ASSERT_EQ(::chmod((dir_ + "/post.md").c_str(), 0640), 0);
  EXPECT_EQ(placeFile(second.value, dir_ + "/post.md"), "");
  EXPECT_EQ(slurp(dir_ + "/post.md"), "second\n");
  EXPECT_EQ(modeOf(dir_ + "/post.md"), 0640u);
  for (const std::string& n : support::entries(dir_)) EXPECT_FALSE(n.ends_with(".tmp")) << n;
}

TEST_F(WriteFileTest, TemporaryFilesOfLiveRunsStayWhateverTheirNames) {
  // A run in another container: the same host name, a process id that
  // does not exist here. Its temporary file, under the name earlier
  // versions gave, is held by a child process.
  char host[256] = {0};
  ::gethostname(host, sizeof host - 1);
  std::string machine = host;
  for (char& c : machine)
    if (c == '/' || c == '-') c = '_';
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  const std::string theirs = dir_ + "/.forum2md-" + machine + "-" + std::to_string(gone) + "-0.tmp";
  {
    dom::Result<TempFile> temp = writeTemp(dir_, "theirs");
    ASSERT_TRUE(temp.ok()) << temp.error;
    ASSERT_EQ(::rename(temp.value.path().c_str(), theirs.c_str()), 0);
    temp.value.moved();
    pid_t holder = ::fork();
    if (holder == 0) {
      ::pause();
      ::_exit(0);
    }
    temp = {};  // this process lets go; the child still holds the lock
    dom::Result<TempFile> mine = writeTemp(dir_, "mine");
    ASSERT_TRUE(mine.ok()) << mine.error;
    EXPECT_EQ(removeStaleTemps(dir_), 0u);
    EXPECT_EQ(slurp(theirs), "theirs");
    // Killed: its file is a leftover now, as is one no process holds.
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    support::writeFile(dir_ + "/.forum2md-elsewhere-1-0.tmp", "left over");
    EXPECT_EQ(removeStaleTemps(dir_), 2u);
    EXPECT_EQ(slurp(mine.value.path()), "mine");
  }
  EXPECT_EQ(support::entries(dir_), std::vector<std::string>{});
}

}  // namespace
}  // namespace forum2md
