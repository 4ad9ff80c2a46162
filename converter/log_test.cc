/*
 * Checks the log line's format, then where messages go as the sink is set, used and cleared. The
 * sink is shared by the whole process, so the tests that set one clear it again; their lambdas
 * also hold a reference to a local vector that must not be used after the test ends.
 */
#include "converter/log.h"

#include <gtest/gtest.h>
#include <re2/re2.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <quillform/converter.h>

namespace quillform {
namespace {

// Sets TZ for the life of the object, then puts back what was there.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    // Copied into a string, since setenv may invalidate the pointer getenv returned.
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  // Empty when TZ was not set, in which case the destructor unsets it instead of leaving an empty
  // value.
  std::optional<std::string> old_;
};

TEST(LogTest, LineFormat) {
  ScopedTimeZone utc("UTC");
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
  for (const auto& c : cases) EXPECT_EQ(formatLogLine(c.when, c.message), c.want) << c.message;
}

// What logLine writes to standard error while no sink is set.
std::string stderrOf(std::string_view message) {
  std::FILE* tmp = std::tmpfile();
  EXPECT_NE(tmp, nullptr);
  if (tmp == nullptr) return "";
  // The default output goes straight to the descriptor, so the redirection is done there and not
  // on the stdio stream.
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(::fileno(tmp), STDERR_FILENO);
  logLine(message);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  std::string out(256, '\0');
  // The duplicated descriptor shares its offset with tmp, which now stands after the written line;
  // reading from there would find nothing.
  std::rewind(tmp);
  out.resize(std::fread(out.data(), 1, out.size(), tmp));
  std::fclose(tmp);
  return out;
}

TEST(LogTest, SinkTakesMessagesAndEmptySinkRestoresStandardError) {
  EXPECT_TRUE(RE2::FullMatch(stderrOf("before"), R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d before\n)"))
      << stderrOf("before");

  std::vector<std::string> got;
  SetLogSink([&got](std::string_view message) { got.emplace_back(message); });
  EXPECT_EQ(stderrOf("to the sink"), "");
  // A rule with no filter makes the converter log a message of its own, which must reach the same
  // sink.
  NewConverter("", false, nullptr)->AddRules({{{}, nullptr, nullptr}});
  SetLogSink(nullptr);
  EXPECT_EQ(got, (std::vector<std::string>{"to the sink", "you need to specify at least one filter for your rule"}));

  EXPECT_NE(stderrOf("after"), "");
}

// Logging from inside the sink takes the call lock again on the same thread, which works because
// that lock is recursive. Replacing the sink mid-call works because logLine runs a copy, with the
// sink lock already released.
TEST(LogTest, SinkMayLogAndReplaceItself) {
  std::vector<std::string> got;
  SetLogSink([&got](std::string_view message) {
    got.emplace_back(message);
    if (message == "first") logLine("logged by the sink");
    if (message == "last") SetLogSink(nullptr);
  });
  logLine("first");
  logLine("last");
  EXPECT_EQ(got, (std::vector<std::string>{"first", "logged by the sink", "last"}));
  EXPECT_NE(stderrOf("back on standard error"), "");
}

}  // namespace
}  // namespace quillform
