/*
 * Tests how output files are written, named and put in place, using a real temporary directory.
 * Calls that can fail give back an error text, empty on success, or a dom::Result, and the tests
 * then read the bytes and permission bits from the file system. The umask belongs to the whole
 * process, so tests that depend on it set it and afterwards restore the old one.
 */
#include "forum/output.h"

#include <gtest/gtest.h>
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
    // Drops the file type bits of st_mode, so that the result compares directly with values like
    // 0755.
    return st.st_mode & 07777;
  }
  support::TempDir temp_;
  // Must stay below temp_: members are initialized in order of declaration, and this one reads
  // temp_.
  const std::string dir_ = temp_.path();
};

TEST_F(WriteFileTest, CreatesWithMode0755AndReplacesKeepingTheMode) {
  // The mode of a new file depends on the umask, so it is fixed here instead of taken from whoever
  // runs the test.
  mode_t old = ::umask(022);
  const std::string path = dir_ + "/post.md";
  EXPECT_EQ(writeFile(path, "first version, longer\n"), "");
  EXPECT_EQ(slurp(path), "first version, longer\n");
  EXPECT_EQ(modeOf(path), 0755u);

  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  // The new text is shorter than the first, so a tail of old bytes left in the file would show.
  EXPECT_EQ(writeFile(path, "second\n"), "");
  EXPECT_EQ(slurp(path), "second\n");
  EXPECT_EQ(modeOf(path), 0600u);

  ::umask(077);
  // Umask 077 takes away all group and other bits, so 0755 becomes 0700. An empty text must still
  // create the file.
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

TEST(PostBaseNameTest, TitleSlugElseThreadIdElseDigest) {
  const std::string longTitle(300, 'x');
  const struct {
    const char* url;
    std::string title;
    bool byId;
    std::string want;
  } cases[] = {
      {"https://f.example/thread-7-1-1.html", "Hello, World!", false, "hello-world"},
      {"https://f.example/thread-7-1-1.html", "Hello, World!", true, "thread-7"},
      {"https://f.example/thread-7-1-1.html", "全中文标题", false, "thread-7"},
      {"https://f.example/forum.php?mod=viewthread&tid=42", "", false, "thread-42"},
      {"https://f.example/t/abc", "全中文标题", false, "6a5a0e9cb374"},
      {"https://f.example/t/abc", longTitle, false, std::string(200, 'x')},
      {"https://f.example/t/abc", std::string(199, 'x') + "-y", false, std::string(199, 'x')},
  };
  // The last row's title is 201 characters long: a cut at 200 would end in "-", which is dropped
  // too, leaving 199.
  for (const auto& c : cases) {
    EXPECT_EQ(postBaseName(c.url, c.title, c.byId), c.want) << c.url << " " << c.title.substr(0, 20);
  }
}

TEST_F(WriteFileTest, NamesAreClaimedOnceAndTempsOfEndedRunsRemoved) {
  // The second and third claims of one base name get -2 and -3.
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    dom::Result<std::string> name = claimName(dir_, "post");
    ASSERT_TRUE(name.ok()) << name.error;
    names.push_back(name.value);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"post.md", "post-2.md", "post-3.md"}));

  mode_t old = ::umask(022);
  dom::Result<std::string> temp = writeTemp(dir_, "body\n");
  ::umask(old);
  ASSERT_TRUE(temp.ok()) << temp.error;
  EXPECT_EQ(modeOf(temp.value), 0755u);
  // The chmod can succeed only because claiming the name already created post-2.md.
  ASSERT_EQ(::chmod((dir_ + "/post-2.md").c_str(), 0640), 0);
  EXPECT_EQ(placeFile(temp.value, dir_ + "/post-2.md"), "");
  EXPECT_EQ(slurp(dir_ + "/post-2.md"), "body\n");
  EXPECT_EQ(modeOf(dir_ + "/post-2.md"), 0640u);  // a replaced file keeps its mode

  // A temporary file of this process stays; one of a process that is gone
  // goes. (A child that has exited and been waited for is gone.)
  dom::Result<std::string> mine = writeTemp(dir_, "x");
  ASSERT_TRUE(mine.ok());
  pid_t child = ::fork();
  // _exit skips the exit handlers and stdio buffers copied from the parent, which would otherwise
  // run or be flushed twice.
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  std::string theirs = mine.value;
  const std::string pidPart = "-" + std::to_string(::getpid()) + "-";
  // The last match is replaced, since the directory part of the path could hold the same text.
  theirs.replace(theirs.rfind(pidPart), pidPart.size(), "-" + std::to_string(child) + "-");
  // A hard link is enough to make a file whose name carries the ended child's pid.
  ASSERT_EQ(::link(mine.value.c_str(), theirs.c_str()), 0);
  EXPECT_EQ(removeStaleTemps(dir_), 1u);
  EXPECT_EQ(::access(mine.value.c_str(), F_OK), 0);
  EXPECT_NE(::access(theirs.c_str(), F_OK), 0);
}

}  // namespace
}  // namespace forum2md
