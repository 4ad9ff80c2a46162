/*
 * Checks how the run log is written, read back and reduced to one state a thread. The string tests
 * send a LogRecord through toJsonLine and parseJsonLine and compare fields or exact text, since
 * the log is one JSON object a line and other code reads it by line. The RunLogDirTest cases put
 * whole log files in a temporary directory, then run ResumeState, RunLog and the compaction over
 * them. A torn line, a line past the limit or a second writer must not cost the records around it.
 */
#include "forum/state/runlog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run.h"

namespace forum2md {
namespace {

TEST(RunLogTest, JsonStringsRoundTrip) {
  const struct {
    std::string text;
    std::string json;
  } cases[] = {
      {"plain", "\"plain\""},
      {"say \"hi\" \\ back", "\"say \\\"hi\\\" \\\\ back\""},
      {"a\nb\r\tc\x01\x7F", "\"a\\nb\\r\\tc\\u0001\\u007f\""},
      {"中文 ✓", "\"中文 ✓\""},
      {"bad \xFF byte \xC3", "\"bad \xEF\xBF\xBD byte \xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // an encoded surrogate
  };
  for (const auto& c : cases) {
    EXPECT_EQ(jsonQuoted(c.text), c.json) << c.text;
    LogRecord r;
    r.url = "http://x/?q=" + c.text;
    r.title = c.text;
    r.error = c.text;
    dom::Result<LogRecord> back = parseJsonLine(toJsonLine(r));
    ASSERT_TRUE(back.ok()) << back.error << " " << toJsonLine(r);
    // A replaced byte can't be got back, so the title is compared only where the expected JSON has
    // no U+FFFD. The damaged texts need only give a line that parses.
    if (c.json.find("\xEF\xBF\xBD") == std::string::npos) {
      EXPECT_EQ(back.value.title, c.text);
    }
  }
}

// The row a post was made from: written only when known, read back; an old
// line without them reads as unknown, a value of the wrong type as unknown.
TEST(RunLogTest, RowCountsOfThePost) {
  LogRecord r;
  r.url = "https://f.example/thread-1-1-1.html";
  r.status = "failed";
  r.time = "2026-01-02T03:04:05Z";
  r.replies = 4;
  r.lastPost = "2024-3-1 20:00";
  r.repliesWritten = 3;
  r.gone = true;
  const std::string line = toJsonLine(r);
  // The expected text ends in the closing brace, so it fixes the order of these fields after the
  // time and also that nothing follows "gone" when there are no extras.
  EXPECT_NE(line.find("\"time\":\"2026-01-02T03:04:05Z\",\"replies\":4,\"last_post\":\"2024-3-1 20:00\","
                      "\"replies_written\":3,\"gone\":true}"),
            std::string::npos)
      << line;
  dom::Result<LogRecord> back = parseJsonLine(line);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value.replies, 4);
  EXPECT_EQ(back.value.lastPost, "2024-3-1 20:00");
  EXPECT_EQ(back.value.repliesWritten, 3);
  EXPECT_TRUE(back.value.gone);
  // Names with a field of their own must not be kept among the extras as well: the extras are
  // written after the fields, and the next rewrite would give each such name twice.
  EXPECT_TRUE(back.value.extra.empty());

  const struct {
    const char* line;
    long replies;
    std::string lastPost;
  } cases[] = {
      {R"({"url":"u","status":"written"})", -1, ""},
      {R"({"url":"u","replies":"4","last_post":5})", -1, ""},
      {R"({"url":"u","replies":-3,"last_post":""})", -1, ""},
  };
  // Unknown is -1 for the count and an empty string for the date. The string "4" isn't converted
  // to 4, the number 5 isn't taken as a date, and -3 becomes -1, so a reader has one negative
  // value to test for.
  for (const auto& c : cases) {
    dom::Result<LogRecord> old = parseJsonLine(c.line);
    ASSERT_TRUE(old.ok()) << c.line;
    EXPECT_EQ(old.value.replies, c.replies) << c.line;
    EXPECT_EQ(old.value.lastPost, c.lastPost) << c.line;
    EXPECT_FALSE(old.value.gone);
  }
  LogRecord plain;
  plain.url = "u";
  // An unknown count is left out rather than written as -1. The bare word also matches
  // "replies_written", so this covers both fields.
  EXPECT_EQ(toJsonLine(plain).find("replies"), std::string::npos);
}

TEST(RunLogTest, RecordFieldsAndExtras) {
  LogRecord r;
  r.url = "https://f.example/thread-1-1-1.html";
  r.status = "written";
  r.file = "a.md";
  r.title = "T";
  r.attempts = 2;
  r.httpStatus = 200;
  r.time = "2026-01-02T03:04:05Z";
  // The second half of an extra is raw JSON text, not a plain string: 3 comes out as "images":3
  // without quotes. A string value has to be quoted before it is put here.
  r.extra = {{"warnings", "[\"a\",\"b\"]"}, {"images", "3"}};
  const std::string line = toJsonLine(r);
  EXPECT_EQ(line,
            "{\"url\":\"https://f.example/thread-1-1-1.html\",\"status\":\"written\",\"file\":\"a.md\","
            "\"title\":\"T\",\"error\":\"\",\"attempts\":2,\"http_status\":200,\"time\":\"2026-01-02T03:04:05Z\","
            "\"warnings\":[\"a\",\"b\"],\"images\":3}\n");
  dom::Result<LogRecord> back = parseJsonLine(line);
  ASSERT_TRUE(back.ok()) << back.error;
  EXPECT_EQ(back.value.file, "a.md");
  EXPECT_EQ(back.value.attempts, 2);
  EXPECT_EQ(back.value.httpStatus, 200);
  EXPECT_EQ(back.value.extra, r.extra);
  // 2026 begins at 1767225600 in UTC; the remaining 97445 seconds are one day (86400), 3 hours, 4
  // minutes and 5 seconds.
  EXPECT_EQ(rfc3339(1767323045), "2026-01-02T03:04:05Z");

  // Extras read from a log stay one line when written again, with no
  // control character.
  // A name given twice: its last value, in its first place.
  dom::Result<LogRecord> twice = parseJsonLine("{\"url\":\"a\",\"x\":1,\"url\":\"b\",\"y\":2,\"x\":{\"z\":3}}");
  ASSERT_TRUE(twice.ok()) << twice.error;
  EXPECT_EQ(twice.value.url, "b");
  EXPECT_EQ(twice.value.extra, (std::vector<std::pair<std::string, std::string>>{{"x", "{\"z\":3}"}, {"y", "2"}}));

  // The newline inside the array is mere whitespace to JSON, but copied out again it would split
  // the record into two log lines, neither of which parses.
  dom::Result<LogRecord> odd = parseJsonLine("{\"url\":\"u\",\"w\":[1,\n2],\"s\":\"\\u007f\\u0001\"}");
  ASSERT_TRUE(odd.ok()) << odd.error;
  EXPECT_EQ(toJsonLine(odd.value).substr(toJsonLine(odd.value).find(",\"w\"")),
            ",\"w\":[1,2],\"s\":\"\\u007f\\u0001\"}\n");
}

TEST(RunLogTest, ImageFieldsWrittenAndReadBack) {
  const std::vector<SavedImage> images = {{"https://f.example/a \"b\".png", "ab/ab0123456789abcd.png"},
                                          {"https://f.example/x?aid=1", "cd/cd0123456789abcd/说明.zip"}};
  const std::vector<std::string> warnings = {"https://f.example/dead.png: status code error:404", "bad \xFF"};
  LogRecord r;
  r.url = "https://f.example/thread-1-1-1.html";
  // The result goes straight into the extras, images before warnings, each a finished JSON list.
  // SavedImage's name is stored under "file", and the invalid byte in a warning is replaced as in
  // any other string.
  r.extra = imageLogFields(images, warnings);
  EXPECT_EQ(r.extra, (std::vector<std::pair<std::string, std::string>>{
                         {"images",
                          "[{\"url\":\"https://f.example/a \\\"b\\\".png\",\"file\":\"ab/ab0123456789abcd.png\"},"
                          "{\"url\":\"https://f.example/x?aid=1\",\"file\":\"cd/cd0123456789abcd/说明.zip\"}]"},
                         {"warnings", "[\"https://f.example/dead.png: status code error:404\",\"bad \xEF\xBF\xBD\"]"}}));
  // With nothing to report both names are left out, not written as empty lists.
  EXPECT_TRUE(imageLogFields({}, {}).empty());

  dom::Result<LogRecord> back = parseJsonLine(toJsonLine(r));
  ASSERT_TRUE(back.ok()) << back.error;
  std::vector<SavedImage> read = loggedImages(back.value);
  ASSERT_EQ(read.size(), 2u);
  for (size_t i = 0; i < read.size(); ++i) {
    EXPECT_EQ(read[i].url, images[i].url);
    EXPECT_EQ(read[i].name, images[i].name);
  }

  // What other lines may hold under "images": a file without an address,
  // fields of other types, or no list at all.
  const struct {
    const char* line;
    size_t count;
  } odd[] = {
      {"{\"url\":\"u\",\"images\":[{\"file\":\"ab/x.png\",\"n\":1}]}", 1},
      {"{\"url\":\"u\",\"images\":[{\"url\":\"a\",\"file\":2}]}", 1},
      {"{\"url\":\"u\",\"images\":3}", 0},
      {"{\"url\":\"u\",\"images\":[{\"url\":\"a\"},4]}", 0},
      {"{\"url\":\"u\"}", 0},
  };
  // What decides is whether an object has a "file" member: {"url":"a","file":2} counts as one
  // image though 2 is no string, while {"url":"a"} and the bare 4 count as none. An "images" that
  // isn't a list gives no images and no error.
  for (const auto& c : odd) {
    dom::Result<LogRecord> line = parseJsonLine(c.line);
    ASSERT_TRUE(line.ok()) << c.line;
    EXPECT_EQ(loggedImages(line.value).size(), c.count) << c.line;
  }
}

TEST(RunLogTest, MalformedLinesAreRefused) {
  const char* cases[] = {
      "",
      "{\"url\":\"http://x/\",\"status\":\"writ",  // torn by a kill
      "{\"status\":\"written\"}",                   // no url
      "{\"url\":\"a\"} trailing",
      "[1,2]",
      "{\"url\":\"a\",\"x\":[[[[",
      "{\"url\":\"\\ud800\\u0041\"}",
  };
  // The last case is an escaped high surrogate followed by an ordinary letter. Written as an
  // escape it makes the line invalid, whereas the same surrogate as raw bytes is only replaced by
  // U+FFFD.
  for (const char* c : cases) EXPECT_FALSE(parseJsonLine(c).ok()) << c;

  // What a text editor may leave in a log: the record still counts.
  const struct {
    const char* line;
    const char* title;
  } edited[] = {
      {"{\"url\":\"u\",\"status\":\"written\",\"title\":\"bad \xFF\"}", "bad \xEF\xBF\xBD"},
      {"\xEF\xBB\xBF{\"url\":\"u\",\"status\":\"written\",\"title\":\"bom\"}\r", "bom"},
      {"{\"url\":\"u\",\"status\":\"written\",\"title\":\"big\",\"n\":123456789012345678901234567890}", "big"},
      {"{\"url\":\"u\",\"status\":\"written\",\"title\":\"both \xFF\",\"n\":-123456789012345678901234567890}",
       "both \xEF\xBF\xBD"},
  };
  // A byte order mark in front, a carriage return at the end, invalid bytes and a number far
  // beyond 64 bits are all tolerated. Refusing such a line would lose the thread's state, and with
  // it the knowledge that its post was written.
  for (const auto& c : edited) {
    dom::Result<LogRecord> r = parseJsonLine(c.line);
    ASSERT_TRUE(r.ok()) << c.line;
    EXPECT_EQ(r.value.status, "written") << c.line;
    EXPECT_EQ(r.value.title, c.title) << c.line;
  }
}

class RunLogDirTest : public ::testing::Test {
 protected:
  void put(const std::string& name, const std::string& text) { support::writeFile(dir_ + "/" + name, text); }
  std::string slurp(const std::string& name) { return support::readFile(dir_ + "/" + name); }
  // The arguments are joined in without escaping, so they must hold no quote, backslash or control
  // character. The newline at the end lets records be chained with +.
  static std::string rec(const std::string& url, const std::string& status, const std::string& file,
                         const std::string& time) {
    return "{\"url\":\"" + url + "\",\"status\":\"" + status + "\",\"file\":\"" + file + "\",\"time\":\"" + time +
           "\"}\n";
  }
  support::TempDir temp_;
  // Initialized from temp_, so it must stay declared after it: members are initialized in the
  // order of their declaration.
  const std::string dir_ = temp_.path();
};

TEST_F(RunLogDirTest, ResumeStateTakesTheLastRecordOfEveryThread) {
  // Logs of earlier versions (no leading dot) are read too.
  put("forum2md-log.jsonl", rec("u1", "claimed", "a.md", "2026-01-01T00:00:00Z") +
                                rec("u1", "written", "a.md", "2026-01-01T00:00:01Z") +
                                rec("u2", "written", "b.md", "2026-01-01T00:00:05Z") + "{\"url\":\"u3\",\"sta");
  // Records are ranked by their time across files, not by the order the files are read in. For u2,
  // 00:00:09 here beats 00:00:05 in the other log, so its status is "failed"; the empty file name
  // of the later record doesn't wipe out b.md.
  put(".forum2md-log-1-of-2.jsonl", rec("u2", "failed", "", "2026-01-01T00:00:09Z") +
                                        rec("u4", "skipped", "d.md", "2026-01-01T00:00:00Z") +
                                        rec("http://f.example/thread-7-1-1.html", "written", "seven.md",
                                            "2026-01-01T00:00:00Z"));
  put("other.jsonl", rec("u5", "written", "e.md", "2026-01-01T00:00:00Z"));
  put("elsewhere.log", rec("u6", "written", "f.md", "2026-01-01T00:00:00Z"));
  dom::Result<ResumeState> state = ResumeState::load(dir_, dir_ + "/elsewhere.log");
  ASSERT_TRUE(state.ok()) << state.error;
  const struct {
    const char* url;
    const char* status;
    const char* file;
  } cases[] = {
      {"u1", "written", "a.md"},
      {"u2", "failed", "b.md"},  // a later record in another shard's log; the name stays
      {"u3", "", ""},            // only a torn line
      {"u4", "skipped", "d.md"},
      {"u5", "", ""},  // not a run log
      {"u6", "written", "f.md"},  // the run's own log, named by -log
      {"http://F.example/forum.php?mod=viewthread&tid=7", "written", "seven.md"},  // the same thread
      {"http://f.example/forum.php?mod=viewthread&tid=8", "", ""},
  };
  for (const auto& c : cases) {
    // The lookup goes by ThreadKey, not by the text of the address: thread-7-1-1.html and the
    // viewthread form with tid=7 give one key, and the case of the host doesn't matter. A key with
    // no record gives an entry with empty fields.
    ResumeState::Entry e = state.value.find(ThreadKey::of(c.url));
    EXPECT_EQ(e.status, c.status) << c.url;
    EXPECT_EQ(e.file, c.file) << c.url;
  }
  // a.md belongs to u1, so u1 may use it again while u2 would overwrite another thread's post. A
  // name that no record holds is free for either.
  EXPECT_FALSE(state.value.namedForAnother(ThreadKey::of("u1"), "a.md"));
  EXPECT_TRUE(state.value.namedForAnother(ThreadKey::of("u2"), "a.md"));
  EXPECT_FALSE(state.value.namedForAnother(ThreadKey::of("u2"), "new.md"));
}

TEST_F(RunLogDirTest, AppendsWholeLinesAndCompacts) {
  // The log ends in the middle of a record, with no newline, as after a run that was killed while
  // writing.
  put("forum2md-log.jsonl", rec("u1", "claimed", "a.md", "2026-01-01T00:00:00Z") +
                                rec("http://f.example/thread-3-1-1.html", "claimed", "c.md", "2026-01-01T00:00:00Z") +
                                "{\"url\":\"torn");
  {
    RunLog log;
    // The first record appended must start on a line of its own. Glued to the torn text it would
    // be unreadable, and thread 3 would still count as "claimed" instead of "failed". An empty
    // string from open, append or the compaction means success.
    ASSERT_EQ(log.open(dir_ + "/forum2md-log.jsonl"), "");
    LogRecord failed;
    // The same thread as thread-3-1-1.html above under its other address, and with no file name.
    // The compaction has to match the two and carry c.md over into the line it keeps.
    failed.url = "http://f.example/forum.php?mod=viewthread&tid=3";
    failed.status = "failed";
    ASSERT_EQ(log.append(failed), "");
    LogRecord r;
    r.url = "u1";
    r.status = "written";
    r.file = "a.md";
    ASSERT_EQ(log.append(r), "");
    r.url = "u2";
    r.status = "failed";
    r.file = "";
    ASSERT_EQ(log.append(r), "");
    r.url = "u1";
    r.status = "skipped";
    r.file = "a.md";
    ASSERT_EQ(log.append(r), "");
  }
  // Six whole records and the torn line come down to three lines, in the order of each thread's
  // last record: u1 was logged first but skipped last, so it ends up behind u2.
  ASSERT_EQ(compactRunLog(dir_ + "/forum2md-log.jsonl"), "");
  std::string text = slurp("forum2md-log.jsonl");
  std::istringstream lines(text);
  std::vector<std::string> statuses;
  for (std::string line; std::getline(lines, line);) {
    dom::Result<LogRecord> r = parseJsonLine(line);
    // Each line left has to parse, which shows that the torn text is gone from the file and not
    // just ignored.
    ASSERT_TRUE(r.ok()) << line;
    statuses.push_back(r.value.url + " " + r.value.status + " " + r.value.file);
  }
  // One line a thread, the last one, with the thread's last name.
  EXPECT_EQ(statuses, (std::vector<std::string>{"http://f.example/forum.php?mod=viewthread&tid=3 failed c.md",
                                                "u2 failed ", "u1 skipped a.md"}))
      << text;
  // A leftover temporary file would mean that the rewritten log was never put in place or never
  // tidied up.
  for (const std::string& n : support::entries(dir_)) EXPECT_FALSE(n.ends_with(".tmp")) << n;
}

// Lines are split as they come, a long one passed over without being held:
// the lines around it, and the line numbers, are as they were.
TEST(RunLogTest, LinesPastTheLimitArePassedOver) {
  const struct {
    std::string text;
    std::vector<std::string> lines;
    std::vector<uint64_t> tooLong;
  } cases[] = {
      {"ab\ncd\n", {"ab", "cd"}, {}},
      {"ab\n12345678\ncd", {"ab", "12345678", "cd"}, {}},  // exactly the limit
      {"ab\n123456789\ncd\n", {"ab", "cd"}, {2}},
      {"123456789", {}, {1}},                                // the last line, without its newline
      {"\n\n" + std::string(200000, 'x') + "\n" + std::string(70000, 'y') + "\nz", {"", "", "z"}, {3, 4}},
  };
  for (const auto& c : cases) {
    // fmemopen takes a pointer to non-const memory, hence the cast; opened for reading, the stream
    // doesn't change the text. The text must outlive the stream, which fclose ends at the close of
    // each round.
    std::unique_ptr<FILE, int (*)(FILE*)> in(fmemopen(const_cast<char*>(c.text.data()), c.text.size(), "rb"),
                                             &std::fclose);
    ASSERT_TRUE(in);
    std::vector<std::string> lines;
    std::vector<uint64_t> tooLong;
    // With a limit of 8 bytes, "12345678" is handed over and "123456789" is only reported by
    // number. Numbers start at 1 and count the empty lines and the passed-over ones too, so the
    // two long lines after two empty ones are 3 and 4.
    EXPECT_TRUE(forEachLogLine(
        in.get(), 8, [&](const std::string& line) { lines.push_back(line); },
        [&](uint64_t number) { tooLong.push_back(number); }));
    EXPECT_EQ(lines, c.lines) << c.text.substr(0, 40);
    EXPECT_EQ(tooLong, c.tooLong) << c.text.substr(0, 40);
  }
}

// A record past 1 MiB, and a log ending in one without a newline, are
// passed over; the records around them count.
TEST_F(RunLogDirTest, LogLinesPastOneMebibyteArePassedOver) {
  LogRecord big;
  big.url = "u2";
  big.status = "written";
  big.file = "big.md";
  // The title alone fills the limit, so with the field names around it the line is certain to be
  // past it.
  big.title = std::string(kMaxLogLineBytes, 't');
  put(".forum2md-log.jsonl", rec("u1", "written", "a.md", "2026-01-01T00:00:00Z") + toJsonLine(big) +
                                 rec("u3", "written", "c.md", "2026-01-01T00:00:00Z") +
                                 std::string(3 * kMaxLogLineBytes, '['));
  std::vector<std::string> urls;
  EXPECT_EQ(forEachLogRecord(dir_, "", [&](const LogRecord& r) { urls.push_back(r.url); }), "");
  EXPECT_EQ(urls, (std::vector<std::string>{"u1", "u3"}));

  ASSERT_EQ(compactRunLog(dir_ + "/.forum2md-log.jsonl"), "");
  // The bytes must be the same as those put in. Lines made by rec have no "error" field, which
  // toJsonLine writes even when empty, so a line that needs no change has to be copied rather than
  // built again from its record.
  EXPECT_EQ(slurp(".forum2md-log.jsonl"),
            rec("u1", "written", "a.md", "2026-01-01T00:00:00Z") + rec("u3", "written", "c.md", "2026-01-01T00:00:00Z"));
}

TEST_F(RunLogDirTest, ASecondRunOnOneLogIsRefused) {
  const std::string path = dir_ + "/.forum2md-log.jsonl";
  RunLog first;
  ASSERT_EQ(first.open(path), "");
  LogRecord r;
  r.url = "u1";
  r.status = "written";
  r.file = "a.md";
  ASSERT_EQ(first.append(r), "");
  {
    // Both writers live in one process here, so the refusal can't rest on a lock owned by the
    // process: POSIX record locks set with fcntl would let the second one in.
    RunLog second;
    std::string error = second.open(path);
    EXPECT_NE(error.find("another forum2md run is writing the run log " + path), std::string::npos) << error;
  }
  // The lock goes with the rewritten file; once the first run is over,
  // the log is free.
  ASSERT_EQ(first.compactAndClose(), "");
  // The object first still exists at this point, so it is compactAndClose that gives up the lock,
  // not the destructor.
  RunLog third;
  EXPECT_EQ(third.open(path), "");
  EXPECT_EQ(third.compactAndClose(), "");
  EXPECT_NE(slurp(".forum2md-log.jsonl").find("\"url\":\"u1\""), std::string::npos);
}

}  // namespace
}  // namespace forum2md
