/*
 * Unit tests for the helpers in base: ASCII folding, line and descriptor I/O, the bounded queue
 * and the checked RE2 patterns. The text cases run from tables, while the pipe and queue tests use
 * real threads, so their order of start, close and join matters: a wrong order hangs the test
 * instead of failing it. The last test expects the process itself to stop.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/handoff.h"
#include "base/io.h"
#include "base/pattern.h"

namespace quillform::base {
namespace {

TEST(AsciiTest, FoldsOnlyAsciiLetters) {
  EXPECT_EQ(asciiLower("Content-TYPE: Text/HTML"), "content-type: text/html");
  // UTF-8 bytes and other symbols pass unchanged.
  EXPECT_EQ(asciiLower("ÄÖ Ω @[`{"), "ÄÖ Ω @[`{");
  // '@' and '`', like '[' and '{', lie 32 apart just as 'A' and 'a' do, but right outside the
  // letter ranges; folding by flipping that bit would match them.
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"Retry-After", "retry-after", true}, {"", "", true},         {"abc", "abcd", false},
      {"@", "`", false},                    {"[", "{", false},      {"É", "é", false},
  };
  for (const auto& c : cases) EXPECT_EQ(equalsNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
  EXPECT_TRUE(startsWithNoCase("HTTP/1.1 200", "http/"));
  EXPECT_FALSE(startsWithNoCase("HTT", "http/"));
}

struct FileClose {
  void operator()(FILE* f) const { std::fclose(f); }
};

// The lines forEachLine gives for `text`.
std::vector<std::string> linesOf(const std::string& text) {
  std::unique_ptr<FILE, FileClose> f(std::tmpfile());
  std::fwrite(text.data(), 1, text.size(), f.get());
  // A stream just written must be repositioned before it is read; this also goes back to the first
  // byte.
  std::rewind(f.get());
  std::vector<std::string> lines;
  EXPECT_TRUE(forEachLine(f.get(), [&lines](const std::string& line) { lines.push_back(line); }));
  return lines;
}

TEST(ForEachLineTest, SplitsOnNewlinesAcrossReads) {
  const std::string longLine(200000, 'x');  // longer than one read
  // forEachLine reads 65536 bytes at a time, so in the last case the newline is the final byte of
  // the first read and "z" arrives alone in the second.
  const struct {
    std::string text;
    std::vector<std::string> want;
  } cases[] = {
      {"", {}},
      {"a\nb\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"\n\nc\n", {"", "", "c"}},
      {"cr\r\n", {"cr\r"}},
      {longLine + "\n" + longLine, {longLine, longLine}},
      {std::string(65535, 'y') + "\nz", {std::string(65535, 'y'), "z"}},
  };
  for (const auto& c : cases) EXPECT_EQ(linesOf(c.text), c.want) << c.text.size() << " bytes";
}

TEST(IoTest, WholeWritesAndReadsThroughAPipe) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // More than a pipe holds at once, so the writer waits for the reader.
  const std::string data(1 << 20, 'p');
  std::string got;
  // Neither success nor an errno, so a result that was never stored fails the check.
  int readError = -1;
  std::thread reader([&] { readError = readAll(fds[0], got); });
  EXPECT_EQ(writeAll(fds[1], data), 0);
  ::close(fds[1]);
  // readAll returns only once the write end is closed, so the close has to come before this join.
  reader.join();
  ::close(fds[0]);
  EXPECT_EQ(readError, 0);
  EXPECT_EQ(got.size(), data.size());
  EXPECT_EQ(writeAll(-1, "x"), EBADF);
  // With nothing to write the loop never calls write, so even a bad descriptor gives 0.
  EXPECT_EQ(writeAll(-1, ""), 0);
  std::string none;
  EXPECT_EQ(readAll(-1, none), EBADF);
}

struct TwoPatterns {
  Pattern digits{"\\d+"};
  Pattern word{"([a-z]+)"};
};

// Every item pushed by several threads through a small queue is popped
// once by one of several takers; close lets the takers drain what is left
// and then releases them, and refuses later pushes.
TEST(HandOffTest, EveryItemOnceThenClosed) {
  HandOff<int> queue(2);
  std::mutex mutex;
  std::vector<int> taken;
  std::vector<std::thread> takers;
  for (int t = 0; t < 3; ++t)
    takers.emplace_back([&] {
      while (std::optional<int> item = queue.pop()) {
        std::lock_guard<std::mutex> lock(mutex);
        taken.push_back(*item);
      }
    });
  std::vector<std::thread> makers;
  // `m` is captured by value because the loop changes it; the items are m * 1000 + i, which covers
  // 0 to 3999 without repeats.
  for (int m = 0; m < 4; ++m)
    makers.emplace_back([&queue, m] {
      for (int i = 0; i < 1000; ++i) EXPECT_TRUE(queue.push(m * 1000 + i));
    });
  for (std::thread& t : makers) t.join();
  // Closing before the makers are joined could refuse their pushes; joining the takers before
  // closing would wait forever in pop.
  queue.close();
  for (std::thread& t : takers) t.join();
  std::sort(taken.begin(), taken.end());
  // Fatal on a mismatch, since the loop below indexes 4000 items.
  ASSERT_EQ(taken.size(), 4000u);
  for (int i = 0; i < 4000; ++i) EXPECT_EQ(taken[i], i);
  EXPECT_FALSE(queue.push(1));
  EXPECT_FALSE(queue.pop().has_value());
}

TEST(PatternTest, OneCompiledSetPerStruct) {
  const TwoPatterns& first = patterns<TwoPatterns>();
  EXPECT_EQ(&first, &patterns<TwoPatterns>());
  std::string word;
  EXPECT_TRUE(RE2::FullMatch("42", first.digits));
  EXPECT_TRUE(RE2::PartialMatch("12 abc", first.word, &word));
  EXPECT_EQ(word, "abc");
}

TEST(PatternDeathTest, PatternThatDoesNotCompileStopsTheProgram) {
  EXPECT_DEATH(Pattern("(unclosed"), "pattern /\\(unclosed/ does not compile");
}

}  // namespace
}  // namespace quillform::base
