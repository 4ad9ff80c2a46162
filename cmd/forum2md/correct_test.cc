/*
 * Pins down the text and files that make up a post: cleaned Markdown, the name made from a title,
 * the front matter and the write to disk, plus the format of a log line. The text functions run
 * over tables of input and exact output, where near misses sit beside the lines that must change
 * or go. The write tests work in a new temporary directory for each test and compare both content
 * and permission bits.
 */
#include "cmd/forum2md/correct.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "converter/log.h"

namespace forum2md {
namespace {

// Joined to the relative link with nothing between, so the expected addresses follow whatever base
// the build defines.
const std::string kBase = FORUM2MD_BASE_URL;

// Most rules come with a near miss that must survive: a second dot in the file name, seconds in
// the upload time, or text before the placeholder image. Only one carriage return goes with the
// newline, so "a\r\r\n" keeps its first and gives "a\r\n".
TEST(CorrectMarkdownTest, LineRules) {
  const struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"", ""},
      {"text", "text\n"},
      {"a\n\n\nb\n", "a\n\n\nb\n"},
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\rb\r", "a\rb\n"},  // only a CR at the line's end goes
      {"a\r\r\n", "a\r\n"},
      // attachment-info lines: one dot in the name
      {"**a.png** _(12 KB)_\nx", "x\n"},
      {"**图片.jpg** _(1.2 MB, 下载次数: 3)_\n", ""},
      {"**a.b.png** _(12 KB)_\n", "**a.b.png** _(12 KB)_\n"},
      {"**apng** _(12 KB)_\n", "**apng** _(12 KB)_\n"},
      {"**a.png** _(12 KB)_ more\n", "**a.png** _(12 KB)_ more\n"},
      {"**a.png**  _(12 KB)_\n", "**a.png**  _(12 KB)_\n"},
      // upload lines: hours and minutes only, nothing after 上传
      {"2021-7-6 16:49 上传\nx\n", "x\n"},
      {"2021-07-06 6:9 上传\r\n", ""},
      {"2021-7-6 16:49:08 上传\n", "2021-7-6 16:49:08 上传\n"},
      {"2021-7-6 16:49 上传 x\n", "2021-7-6 16:49 上传 x\n"},
      {"21-7-6 16:49 上传\n", "21-7-6 16:49 上传\n"},
      // placeholder image only at the line start
      {"![](static/image/common/none.gif)\n", ""},
      {"![](static/image/common/none.gif) and more text\n", ""},
      {"x ![](static/image/common/none.gif)\n", "x ![](static/image/common/none.gif)\n"},
      // attachment links at the line start become absolute images
      {"[下载附件](forum.php?mod=attachment&aid=MTIz)\n",
       "![下载附件](" + kBase + "forum.php?mod=attachment&aid=MTIz)\n"},
      {"[下载附件](forum.php?mod=attachment&aid=1) tail\r\n",
       "![下载附件](" + kBase + "forum.php?mod=attachment&aid=1) tail\n"},
      {"see [下载附件](forum.php?mod=attachment&aid=1)\n",
       "see [下载附件](forum.php?mod=attachment&aid=1)\n"},
      {"[下载附件](forum.php?mod=attachment)\n", "[下载附件](forum.php?mod=attachment)\n"},
  };
  for (const auto& c : cases) {
    // Each input is a whole document, so a dropped line leaves nothing behind, not even its
    // newline.
    dom::Result<std::string> got = correctMarkdown(c.in);
    ASSERT_TRUE(got.ok()) << c.in << ": " << got.error;
    EXPECT_EQ(got.value, c.want) << "input: " << c.in;
  }
}

TEST(CorrectMarkdownTest, LineLengthLimit) {
  // The longest accepted line is 131071 bytes. Adding "\r\n" to it fails, because the carriage
  // return makes it 131072, while "\n" alone does not count.
  const std::string under(kMaxLineBytes - 1, 'a');
  const std::string at(kMaxLineBytes, 'a');
  const struct {
    std::string in;
    bool ok;
  } cases[] = {
      {under, true},
      {under + "\n", true},
      {"x\n" + under + "\nx", true},
      {at, false},
      {at + "\n", false},
      {under + "\r\n", false},  // a CR before the newline counts
      {"x\n" + at + "\nx", false},
  };
  for (const auto& c : cases) {
    dom::Result<std::string> got = correctMarkdown(c.in);
    EXPECT_EQ(got.ok(), c.ok) << "line of " << c.in.size() << " bytes in all";
    if (c.ok) {
      // Holds for the input without a final newline too, since every kept line gets one.
      EXPECT_EQ(got.value.back(), '\n');
    } else {
      EXPECT_NE(got.error.find("token too long"), std::string::npos) << got.error;
    }
  }
}

TEST(OutputNameTest, MadeFromTheTitle) {
  // Bytes outside ASCII count as separators: "  入门 Linux 5.10 内核  " becomes "-Linux-5-10-" before
  // the outer dashes go and the case is lowered, and "café" loses its last letter. A title with no
  // ASCII letter or digit has no name at all.
  const struct {
    const char* title;
    const char* want;  // "" for "outfile not found"
  } cases[] = {
      {"Hello, World!", "./hello-world.md"},
      {"  入门 Linux 5.10 内核  ", "./linux-5-10.md"},
      {"--a--b--", "./a-b.md"},
      {"ÀÉ café", "./caf.md"},
      {"ABC123", "./abc123.md"},
      {"x\ny", "./x-y.md"},
      {"全中文标题", ""},
      {"!!!", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    dom::Result<std::string> got = outputName(c.title);
    if (*c.want == '\0') {
      EXPECT_EQ(got.error, "outfile not found") << "title: " << c.title;
    } else {
      EXPECT_EQ(got.value, c.want) << "title: " << c.title;
      EXPECT_TRUE(got.ok()) << "title: " << c.title;
    }
  }
}

TEST(FrontMatterTest, ValuesAreQuotedScalars) {
  // U+0085 is two bytes in UTF-8 (C2 85) but becomes the single escape \x85; U+00A0 lies just past
  // the escaped range and stays. In the last case the escaped quote and newline keep the value
  // inside its scalar, so it cannot start a key of its own.
  const struct {
    const char* value;
    const char* want;
  } cases[] = {
      {"", ""},
      {"  plain 中文  ", "  plain 中文  "},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"C:\\dir", "C:\\\\dir"},
      {"a\nb\r\n", "a\\nb\\r\\n"},
      {"tab\there", "tab\\x09here"},
      {"\x01\x1F\x7F", "\\x01\\x1F\\x7F"},
      {"c1 \xC2\x85 nbsp \xC2\xA0", "c1 \\x85 nbsp \xC2\xA0"},
      {"x\"\nkey: injected", "x\\\"\\nkey: injected"},
  };
  for (const auto& c : cases) EXPECT_EQ(yamlQuoted(c.value), c.want) << "value: " << c.value;
}

TEST(FrontMatterTest, Template) {
  // The first member must leave no trace in the block, while the title appears under two keys,
  // quoted the same way in both.
  ThreadPage page{"ignored", "T \"1\"", "au", "https://img/x.png"};
  EXPECT_EQ(frontMatter(page),
            "\n---\n"
            "title: \"T \\\"1\\\"\"\n"
            "linkTitle: \"T \\\"1\\\"\"\n"
            "author: \"au\"\n"
            "coverImg: \"https://img/x.png\"\n"
            "date: 2021-07-06 16:49:08\n"
            "tags: [\"TODO\"]\n"
            "categories: [\"TODO\"]\n"
            "description: >\n"
            "  TODO\n"
            "---\n\n");
}

class WriteFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp puts the chosen name over the X's in place.
    char tmpl[] = "/tmp/forum2md-write-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  // A missing file and an empty one both give "", so modeOf, which fails on a missing path, is
  // what shows that an empty file was created.
  static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static mode_t modeOf(const std::string& path) {
    struct stat st{};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // Drops the file type and keeps the permission, set-id and sticky bits.
    return st.st_mode & 07777;
  }
  std::string dir_;
};

TEST_F(WriteFileTest, CreatesWithMode0755AndReplacesKeepingTheMode) {
  // The umask belongs to the whole process, so it is fixed here to make the created mode
  // predictable (0755 less 022 is still 0755) and put back at the end.
  mode_t old = ::umask(022);
  const std::string path = dir_ + "/post.md";
  EXPECT_EQ(writeFile(path, "first version, longer\n"), "");
  EXPECT_EQ(slurp(path), "first version, longer\n");
  EXPECT_EQ(modeOf(path), 0755u);

  // 0600 differs from the mode of a new file, so replacing the file instead of truncating it would
  // show. The second text is shorter, so leftover bytes of the first would show too.
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  EXPECT_EQ(writeFile(path, "second\n"), "");
  EXPECT_EQ(slurp(path), "second\n");
  EXPECT_EQ(modeOf(path), 0600u);

  ::umask(077);
  const std::string masked = dir_ + "/masked.md";
  EXPECT_EQ(writeFile(masked, ""), "");
  // 0755 less the umask 077 leaves 0700.
  EXPECT_EQ(modeOf(masked), 0700u);
  ::umask(old);
}

TEST_F(WriteFileTest, ReportsThePathAndTheReason) {
  // The parent directory does not exist, and writeFile must report that rather than create it.
  const std::string path = dir_ + "/missing/post.md";
  std::string error = writeFile(path, "x");
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
  EXPECT_NE(writeFile(dir_, "x"), "");  // a directory
}

TEST(LogTest, LineFormat) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // The expected times are in UTC, which is why the zone is set and reread first. An empty message
  // still leaves the space after the time.
  const struct {
    std::time_t when;
    const char* message;
    const char* want;
  } cases[] = {
      {0, "x", "1970/01/01 00:00:00 x\n"},
      {1625590148, "fetch markdown error, err= status code error:404",
       "2021/07/06 16:49:08 fetch markdown error, err= status code error:404\n"},
      {1625590148, "", "2021/07/06 16:49:08 \n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(quillform::formatLogLine(c.when, c.message), c.want) << c.message;
}

}  // namespace
}  // namespace forum2md
