#include "forum/output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace forum2md {
namespace {

class WriteFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/forum2md-write-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static mode_t modeOf(const std::string& path) {
    struct stat st{};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }
  std::string dir_;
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

}  // namespace
}  // namespace forum2md
