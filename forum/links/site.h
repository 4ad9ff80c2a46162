// Where the threads of a forum are on the new site: the site address of
// each post and of each board's category page, and the index of which
// threads and boards of which forum the run logs of a directory say are
// written there. The link pass (relink.h) and the redirect maps
// (redirects.h) both go by it.
//
// A thread or a board is known by its forum (forumOf) and its id; the site
// addresses follow Hugo's rules: a post "name.md" or "name/index.md" of a
// folder whose site path is "/posts/" is "/posts/name/", a board's category
// page "/categories/<urlized name>/".
#ifndef FORUM2MD_FORUM_LINKS_SITE_H_
#define FORUM2MD_FORUM_LINKS_SITE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <quillform/dom.h>

namespace forum2md {

namespace dom = quillform::dom;

// A taxonomy term as Hugo names its page (its urlize): letters, digits,
// marks and ". / \ _ - # + ~ @" kept (and "%" before two hex digits), a run
// of white space between kept characters one "-", everything else left
// out, then lower-cased. "Foo Bar!" gives "foo-bar", "教程 区" "教程-区".
std::string hugoUrlize(std::string_view term);

// `path` as it goes in a link or a Location header: bytes outside ASCII,
// controls, space, '"', '#', '$', "'", '<', '>', '?', '\', '^', '`', '{',
// '|', '}'
// percent-encoded; the rest as it is.
std::string encodedPath(std::string_view path);

// The site path of the posts in `dir`: "/" + what follows the last path
// segment "content" of `dir`, ending in "/" ("site/content/posts" gives
// "/posts/", "site/content" "/"). Fails, saying why, when `dir` has no
// such segment.
[[nodiscard]] dom::Result<std::string> defaultSitePath(std::string_view dir);

// `path` made to start and end with "/" ("posts" gives "/posts/").
std::string normalSitePath(std::string_view path);

// The site address of the post file `file` ("a.md", "a/index.md") under
// `sitePath`: "/posts/a/", percent-encoded as encodedPath does.
std::string postAddress(std::string_view sitePath, std::string_view file);

// The address of the category page of the board named `board`:
// "/categories/<urlized>/", percent-encoded; "" when the urlized name is
// empty.
std::string categoryAddress(std::string_view board);

// The forum of an absolute address: its lower-cased host, its port unless
// the scheme's default, and the folder of its path, without a last folder
// "archiver/" ("https://f.example/bbs/archiver/?tid-1.html" and
// "http://f.example/bbs/thread-1-1-1.html" give "f.example/bbs/"). ""
// when `url` is not an absolute http(s) address.
std::string forumOf(std::string_view url);

// The threads and boards the run logs of a directory say are written
// there, and their site addresses. Read-only once loaded: safe to share
// between threads.
class SiteIndex {
 public:
  struct Thread {
    std::string forum;    // forumOf its address
    std::string tid;
    std::string file;     // the post, relative to the directory
    std::string address;  // its site address
    std::string url;      // the address it was converted from
  };
  struct Board {
    std::string forum;
    std::string fid;
    std::string name;
    std::string address;  // its category page
  };

  // Reads every run log in `dir` and `ownLog` ("" for none) as
  // forEachLogRecord does: each thread whose
  // last record with a file is "written" or "skipped" and whose post is
  // there, under the site path `sitePath`; the boards of the "board" field
  // of their records (with -meta).
  [[nodiscard]] static dom::Result<SiteIndex> load(const std::string& dir, const std::string& sitePath,
                                                   const std::string& ownLog = "");

  // Takes a thread converted from `url`, written as `file` (later calls
  // win); one whose address names no thread id is passed over.
  void addThread(std::string_view url, std::string_view file, std::string_view sitePath);
  // Takes a board of the forum of `url` (the first name given wins).
  void addBoard(std::string_view url, std::string_view fid, std::string_view name);

  // The thread `tid` of `forum`; nullptr when not written.
  const Thread* thread(std::string_view forum, std::string_view tid) const;
  // The board `fid` of `forum`; nullptr when unknown.
  const Board* board(std::string_view forum, std::string_view fid) const;
  // The post that holds the reply `pid`, known from its anchor; nullptr
  // when no post has one.
  const Thread* threadOfReply(std::string_view pid) const;

  // Takes the reply anchors "{#pid<pid>}" of the post `file` (its Markdown).
  void addAnchors(std::string_view file, std::string_view markdown);

  const std::vector<Thread>& threads() const { return threads_; }
  const std::vector<Board>& boards() const { return boards_; }

 private:
  std::vector<Thread> threads_;
  std::vector<Board> boards_;
  // By the fingerprint of forum + " " + id (a collision costs a link
  // left as it was).
  std::unordered_map<uint64_t, size_t> threadAt_;
  std::unordered_map<uint64_t, size_t> boardAt_;
  std::unordered_map<std::string, size_t> fileAt_;  // file -> thread; made by the first addAnchors
  std::unordered_map<uint64_t, size_t> replyAt_;    // pid -> thread
};

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_LINKS_SITE_H_
