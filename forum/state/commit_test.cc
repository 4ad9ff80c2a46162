#include "forum/state/commit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run.h"

namespace forum2md {
namespace {

LogRecord written(const std::string& url) {
  LogRecord r;
  r.url = url;
  r.status = "written";
  r.file = url + ".md";
  return r;
}

// The lines of the log that hold `"status":"written"`, each once.
std::multiset<std::string> writtenUrls(const std::string& path) {
  std::multiset<std::string> urls;
  std::istringstream lines(support::readFile(path));
  for (std::string line; std::getline(lines, line);) {
    dom::Result<LogRecord> r = parseJsonLine(line);
    EXPECT_TRUE(r.ok()) << line;
    if (r.ok() && r.value.status == "written") urls.insert(r.value.url);
  }
  return urls;
}

// Posts handed in from many threads at once each end up in the log once,
// whole, and are counted once, whoever commits their group.
TEST(CommitGroupsTest, EveryPostHandedInIsRecordedOnce) {
  support::TempDir dir;
  RunLog log;
  ASSERT_EQ(log.open(dir / ".forum2md-log.jsonl"), "");
  std::atomic<int> counted{0};
  CommitGroups commits(log, [&counted] { ++counted; });
  constexpr int kThreads = 8, kEach = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        EXPECT_EQ(commits.add(dir.path(), written("u" + std::to_string(t * kEach + i))), "");
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(counted, kThreads * kEach);
  ASSERT_EQ(log.flush(), "");
  const std::multiset<std::string> urls = writtenUrls(dir / ".forum2md-log.jsonl");
  EXPECT_EQ(urls.size(), size_t{kThreads * kEach});
  EXPECT_EQ(std::set<std::string>(urls.begin(), urls.end()).size(), urls.size());
}

// A folder that cannot be synced fails its group: the caller that
// committed it gets the error and none of the group's records is written.
TEST(CommitGroupsTest, AGroupWhoseFolderCannotBeSyncedWritesNothing) {
  support::TempDir dir;
  RunLog log;
  ASSERT_EQ(log.open(dir / ".forum2md-log.jsonl"), "");
  int counted = 0;
  CommitGroups commits(log, [&counted] { ++counted; });
  EXPECT_NE(commits.add(dir / "gone", written("lost")), "");
  EXPECT_EQ(commits.add(dir.path(), written("kept")), "");
  EXPECT_EQ(counted, 1);
  EXPECT_EQ(writtenUrls(dir / ".forum2md-log.jsonl"), std::multiset<std::string>{"kept"});
}

}  // namespace
}  // namespace forum2md
