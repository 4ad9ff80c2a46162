#include "forum/output/spool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "forum/output/files.h"
#include "tests/support/run.h"

namespace forum2md {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

// Pieces of every size, more in all than copyTo holds at a time, come out
// whole and in order behind the post's first part, from a file that never
// has a name in the folder.
TEST(SpoolTest, PiecesComeOutWholeBehindTheHeadAndLeaveNoName) {
  support::TempDir temp;
  const std::string dir = temp.path();
  dom::Result<Spool> opened = Spool::open(dir);
  ASSERT_TRUE(opened.ok()) << opened.error;
  Spool spool = std::move(opened.value);  // moved, as a thread's result carries it
  std::string want;
  for (int i = 0; want.size() < (5u << 20) / 2; ++i) {
    const std::string piece(static_cast<size_t>(i * 7919 % 200000), static_cast<char>('a' + i % 26));
    ASSERT_EQ(spool.append(piece), "");
    want += piece;
  }
  EXPECT_EQ(spool.size(), want.size());
  EXPECT_TRUE(entries(dir).empty());

  dom::Result<TempFile> placed = writeTemp(dir, "---\ntitle: t\n---\n", &spool, 0644);
  ASSERT_TRUE(placed.ok()) << placed.error;
  EXPECT_EQ(support::readFile(placed.value.path()), "---\ntitle: t\n---\n" + want);
  ASSERT_EQ(writeFile(dir + "/single.md", "head\n", &spool), "");
  EXPECT_EQ(support::readFile(dir + "/single.md"), "head\n" + want);

  // Nothing but the files written is left once the spool is gone.
  placed.value.discard();
  spool = Spool();
  EXPECT_EQ(entries(dir), std::vector<std::string>{"single.md"});
  EXPECT_EQ(writeFile(dir + "/empty.md", "only\n", &spool), "");
  EXPECT_EQ(support::readFile(dir + "/empty.md"), "only\n");
}

TEST(SpoolTest, AFolderThatTakesNoFileIsNamed) {
  support::TempDir temp;
  const dom::Result<Spool> opened = Spool::open(temp.path() + "/missing");
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error, "cannot make a temporary file in " + temp.path() + "/missing: No such file or directory");
}

}  // namespace
}  // namespace forum2md
