/*
 * Commits finished posts in groups, with one caller at a time doing the work for all. That caller
 * takes the whole waiting list as a group and releases the mutex during the disk work, so other
 * callers can queue posts for the next round.
 */
#include "forum/state/commit.h"

#include <set>
#include <utility>

#include "forum/output/files.h"

namespace forum2md {

std::string CommitGroups::add(std::string folder, LogRecord record, std::function<void()> done) {
  std::unique_lock<std::mutex> lock(mutex_);
  waiting_.push_back(Post{std::move(folder), std::move(record), std::move(done)});
  if (committing_) return "";
  committing_ = true;
  std::string error;
  while (!waiting_.empty()) {
    std::vector<Post> group;
    group.swap(waiting_);
    lock.unlock();
    std::string e = commit(group);
    lock.lock();
    // An error does not end the loop: the callers who queued the later posts have already
    // returned, so nobody else would commit them.
    if (error.empty()) error = std::move(e);
  }
  // Cleared under the same lock that saw waiting_ empty, so no post can slip in between and be
  // left behind.
  committing_ = false;
  return error;
}

std::string CommitGroups::commit(std::vector<Post>& group) {
  std::set<std::string> folders;
  for (const Post& post : group) folders.insert(post.folder);
  for (const std::string& folder : folders)
    if (std::string e = syncDirectory(folder); !e.empty()) return e;
  std::vector<LogRecord> records;
  records.reserve(group.size());
  for (Post& post : group) records.push_back(std::move(post.record));
  if (std::string e = log_.appendGroup(std::move(records)); !e.empty()) return e;
  for (Post& post : group) {
    written_();
    if (post.done) post.done();
  }
  return "";
}

}  // namespace forum2md
