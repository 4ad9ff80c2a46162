// The replies of a thread: the posts of each of its pages, picked out of the
// page and written one after the other below the first post.
//
// A post is a div in #postlist whose id is "post_" and digits (the newer
// layout, and older themes that wrap their post tables alike), else a table
// whose id is "pid" and digits (the older layout). Its fields, the first
// found of each:
//
//   author  the first `.authi a`; `td.postauthor cite a`
//   time    em#authorposton<pid>: its span's title, its text; the text of
//           `.postinfo` (the older layout's info line)
//   floor   #postnum<pid> ("沙发", "5#", "3楼")
//   body    #postmessage_<pid>; td.t_f; div[id^=postmessage_]
//
// Each reply is written as a thematic break, a line
// "**<author>** · <YYYY-MM-DD HH:MM> · <floor>" (a field the page lacks is
// left out with its separator), a blank line and the reply's Markdown,
// converted and cleaned as the first post is, but that a quote's source
// line keeps its link to the quoted post also with markup
// ("[**X** T](URL)").
#ifndef FORUM2MD_FORUM_PAGE_REPLIES_H_
#define FORUM2MD_FORUM_PAGE_REPLIES_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <quillform/converter.h>
#include <quillform/dom.h>

#include "forum/page/body.h"
#include "forum/page/images.h"
#include "forum/page/meta.h"

namespace forum2md {

namespace dom = quillform::dom;

// The error of ReplyWriter::addPage for a later page without posts.
inline constexpr std::string_view kNoPostsError = "no posts";

// One post of a page as the page shows it.
struct PagePost {
  std::string id;        // the digits of the post's id
  std::string author;    // trimmed; "" when the page names none
  std::string time;      // "YYYY-MM-DD HH:MM", or the shown text when it is no date; "" when none
  std::optional<LocalTime> when;  // the time when it is a date
  std::string floor;     // trimmed, white space runs made one space ("沙发", "5#", "3楼")
  dom::NodeSet body;     // the body element; empty when the post has none
};

// The posts of the parsed page `document` (the set holding the document
// node), in page order; empty when the page shows none in either layout.
std::vector<PagePost> findPosts(const dom::NodeSet& document);

// The number of a post's floor as the page shows it ("楼主" 1, "沙发" 2,
// "板凳" 3, "地板" 4, else the first number in the text: "5#", "3楼");
// 0 when the text holds none (or one past a billion).
int floorNumber(std::string_view floor);

// Floors `from` to `to` of a thread, both included; none when `from` is 0.
struct FloorRange {
  int from = 0;
  int to = 0;
  explicit operator bool() const { return from > 0; }
};

// The line above a reply, a heading whose id is "pid<post id>", the target
// of links to the reply: "#### **<author>** · <time> · <floor> {#pid<id>}",
// the fields escaped for Markdown, empty ones left out with their separator
// ("#### {#pid<id>}" when all are). Without a post id: the line without the
// heading mark and the id ("" when all fields are empty).
std::string replyHeading(const PagePost& post);

// The replies of one thread, gathered page by page. Keeps only the Markdown
// written so far and what it needs to go on; no page is kept.
class ReplyWriter {
 public:
  // `body` says how the replies' bodies are made Markdown (forum/page/body.h),
  // as the first post's are; with `clean`, each body is read from a copy of
  // its page without the furniture (LayoutOptions::clean). `pageEncoding`
  // is the thread's charset, in which -attachments reads attachment names
  // ("UTF-8" when unknown). With `post`, the replies' downloads are the
  // post's (under its limits and deadline, and listed there; images() and
  // warnings() then stay empty); it must outlive the writer.
  explicit ReplyWriter(BodyOptions body, bool clean = false, std::string pageEncoding = "UTF-8",
                       PostDownloads* post = nullptr);
  ~ReplyWriter();

  // Writes the replies of the parsed page `document`, fetched from `pageUrl`,
  // number `page` of the thread. The first post of page 1 is the thread's
  // own post: it is not written, but counts as met. A post met before (by
  // its id) is not written again. Fails, with an error that does not name
  // the page, when a page after the first shows no posts or a reply's
  // Markdown cannot be cleaned (kNoPostsError, or the clean-up's error).
  [[nodiscard]] std::string addPage(const dom::NodeSet& document, const std::string& pageUrl, int page);

  // The floors missing between the pages added so far and the parsed page
  // `document`: those above the highest floor met and below the lowest one
  // of the page above it. Posts move to earlier pages when one before them
  // is deleted; a page read before the deletion then misses them. None when
  // a floor is unknown or nothing lies between (gaps inside one page are
  // the forum's own numbering: posts deleted before the page was read).
  FloorRange gapBefore(const dom::NodeSet& document) const;
  // The ids of the posts of the page added last, in page order, those met
  // before included.
  const std::vector<std::string>& pageIds() const { return pageIds_; }

  // The replies' Markdown so far, each beginning with its thematic break.
  const std::string& markdown() const { return markdown_; }
  // The same, moved out of the writer (which then holds none).
  std::string takeMarkdown() { return std::exchange(markdown_, std::string()); }
  int count() const { return count_; }
  // The time of the last reply written that had a date.
  const std::optional<LocalTime>& lastTime() const { return lastTime_; }
  // Pictures and attachments saved for the replies (as SavedFiles lists
  // them) and the warnings of those not had, page after page as
  // PageBodies::addTo gives them.
  const std::vector<SavedImage>& images() const { return files_.list(); }
  const std::vector<std::string>& warnings() const { return warnings_; }

 private:
  BodyOptions body_;
  bool clean_;
  std::unique_ptr<quillform::Converter> converter_;
  std::unordered_set<std::string> seen_;  // ids of the posts met
  std::vector<std::string> pageIds_;
  int highestFloor_ = 0;  // of the posts met; 0 when none showed one
  std::string markdown_;
  int count_ = 0;
  std::optional<LocalTime> lastTime_;
  SavedFiles files_;
  std::vector<std::string> warnings_;
  std::string pageEncoding_;
  PostDownloads* post_;
};

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_PAGE_REPLIES_H_
