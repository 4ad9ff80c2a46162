// Posts of a batch run made durable in groups. Workers hand in a post once
// its file is synced and under its name; the posts handed in while one
// group is being committed make the next group. Committing a group syncs
// each folder its posts are in once, then appends the posts' `written`
// records to the run log in one write, and only then counts them as
// written. So no record says `written` before its post's file and name are
// on the disk, and a group costs one folder sync however many posts it
// holds.
#ifndef FORUM2MD_FORUM_STATE_COMMIT_H_
#define FORUM2MD_FORUM_STATE_COMMIT_H_

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "forum/state/runlog.h"

namespace forum2md {

class CommitGroups {
 public:
  // Records go to `log`; `written` is called once for each, after it is
  // there.
  CommitGroups(RunLog& log, std::function<void()> written) : log_(log), written_(std::move(written)) {}
  CommitGroups(const CommitGroups&) = delete;
  CommitGroups& operator=(const CommitGroups&) = delete;

  // Hands in the post recorded by `record`, whose file (synced) is in place
  // in `folder`. When no group is being committed, the caller commits
  // groups until none is waiting and gets the first error ("" when none);
  // else it returns "" at once and the committing caller takes the post
  // into its next group. Once every caller has returned, every post handed
  // in is committed or its group's error was returned.
  // `done`, when set, is called once the post's record is written, after
  // `written`.
  [[nodiscard]] std::string add(std::string folder, LogRecord record, std::function<void()> done = nullptr);

 private:
  struct Post {
    std::string folder;
    LogRecord record;
    std::function<void()> done;
  };

  // Syncs the group's folders, then appends its records.
  std::string commit(std::vector<Post>& group);

  RunLog& log_;
  std::function<void()> written_;
  std::mutex mutex_;
  std::vector<Post> waiting_;  // the next group
  bool committing_ = false;
};

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_STATE_COMMIT_H_
