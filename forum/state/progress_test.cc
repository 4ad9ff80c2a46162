/*
 * Feeds a Progress known numbers of outcomes and compares its closing summary and warning count,
 * with drawing switched off so that no status line appears.
 */
#include "forum/state/progress.h"

#include <gtest/gtest.h>

#include <string>

namespace forum2md {
namespace {

TEST(ProgressTest, SummarySaysWhatWasLeftUndone) {
  const struct {
    int written, skipped, failed, warnings;
    std::string want;
  } cases[] = {
      {2, 0, 0, 0, "2 threads: 2 written, 0 skipped, 0 failed (log: L)"},
      {0, 8, 0, 0, "8 threads: 0 written, 8 skipped (written before; -force converts them again), 0 failed (log: L)"},
      {1, 1, 1, 3,
       "3 threads: 1 written, 1 skipped (written before; -force converts them again), 1 failed, "
       "3 warnings (see the log) (log: L)"},
      {2, 0, 0, 1, "2 threads: 2 written, 0 skipped, 0 failed, 1 warnings (see the log) (log: L)"},
  };
  for (const auto& c : cases) {
    const size_t total = static_cast<size_t>(c.written + c.skipped + c.failed);
    Progress progress(total, false);
    // The first written thread carries all the warnings, so a case with warnings needs at least
    // one written thread. The others add 0, which shows that warnings are summed and not counted
    // per thread.
    for (int i = 0; i < c.written; ++i) progress.written(i == 0 ? static_cast<size_t>(c.warnings) : 0);
    for (int i = 0; i < c.skipped; ++i) progress.skipped();
    for (int i = 0; i < c.failed; ++i) progress.failed("u", "e");
    EXPECT_EQ(progress.summary(total, "L"), c.want);
    EXPECT_EQ(progress.warningCount(), static_cast<size_t>(c.warnings));
  }
}

}  // namespace
}  // namespace forum2md
