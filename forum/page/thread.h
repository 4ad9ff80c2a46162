// One thread's conversion: download the page, decode it to UTF-8, parse it,
// pick out the thread (title, first author, first post body, cover image),
// make the body Markdown (forum/page/body.h; with -replies, every reply's too,
// see forum/page/replies.h) and build the post file's text.
// Single runs and every item of a batch run go through convertThread; only
// what they do with the result differs.
#ifndef FORUM2MD_FORUM_PAGE_THREAD_H_
#define FORUM2MD_FORUM_PAGE_THREAD_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <quillform/converter.h>
#include <quillform/dom.h>

#include "forum/page/body.h"
#include "forum/net/client.h"
#include "forum/page/layout.h"
#include "forum/page/images.h"
#include "forum/page/meta.h"
#include "forum/output/spool.h"

namespace forum2md {

namespace dom = quillform::dom;

// The parsed page of a 200 response. The body is freed on the way, so that
// at most two of the body, its decoded copy and the parsed document are
// alive at any time.
[[nodiscard]] dom::Result<dom::NodeSet> parseResponse(HttpResponse& response);

// How one thread is converted. The defaults are the build's settings.
struct ThreadOptions {
  std::string baseUrl = FORUM2MD_BASE_URL;            // put before relative attachment links
  std::string oldImageHost = FORUM2MD_OLD_IMAGE_HOST;  // replaced in the cover image address
  std::string newImageHost = FORUM2MD_NEW_IMAGE_HOST;
  bool faithful = false;    // faithful rules on the converter, before the GFM rules
  bool gfm = false;          // GFM rules (strikethrough, tables, task items) on the converter
  bool markup = false;       // the forum's markup rules (see BodyOptions::markup); set layout.markup too
  bool requireBody = false;  // a page without a post body is "no thread on the page"
  LayoutOptions layout;      // where the fields are on the page, furniture removal
  // Body images, cover and attachment images kept as these settings say
  // (-keep-images, -images, -bundle); null keeps today's handling.
  const PostImageOptions* images = nullptr;
  bool meta = false;  // front matter from the page: date, board, labels, old address
  int utcOffsetMinutes = kDefaultUtcOffsetMinutes;  // zone of the page's times
  // -replies: every page of the thread is read (see forum/page/pager.h) and its
  // replies written below the first post (see forum/page/replies.h). Only
  // convertThread walks the pages; threadFromResponse reads page 1 only.
  bool replies = false;
  int maxPages = 1000;  // a thread with more pages fails
  // With replies: the folder where the replies are spooled page by page
  // (ThreadResult::rest) rather than held until the post is made; "", or a
  // folder where no temporary file can be made, holds them
  // (ThreadResult::post then has the whole post).
  std::string spoolDir;
};

// What extractThread finds. The texts are untrimmed; coverImg may be empty.
struct ThreadPage {
  std::string markdown;  // the first post's body converted to Markdown
  std::string title;     // the fields as forum/page/layout.h finds them
  std::string author;
  std::string coverImg;  // with the image host swapped
  bool hasBody = false;  // a post-body element was found (it may be empty)
};

// Where a thread's conversion stopped.
// The error of a thread whose page is the forum's log-in wall.
constexpr std::string_view kLoginRequired = "login required: give -cookies FILE (a member's cookies.txt)";

enum class ThreadFailure {
  kNone,
  kFetch,     // the request failed or the status was not 200
  kPage,      // the body of a 200 response could not be read, was too large or did not parse
  kNoThread,  // no post body on the page (only with requireBody)
  kMessage,   // the page is the forum's message page: a log-in wall, no permission, a deleted thread
  kClean,     // the Markdown could not be cleaned (a line over the length limit)
  kSpool,     // the replies could not be written to their spool (the disk of ThreadOptions::spoolDir)
};

struct ThreadResult {
  ThreadFailure failure = ThreadFailure::kNone;
  std::string error;     // "" on success
  int attempts = 0;      // requests made for the page (with -replies, for all its pages)
  long httpStatus = 0;   // the last response's status, 0 when none came
  bool passingFault = false;  // the failure may go away when tried later
  ThreadPage page;       // markdown emptied once the post is built
  std::string post;      // the post file's text: the whole of it, or all up to `rest`
  Spool rest;            // with ThreadOptions::spoolDir, the replies, which follow `post`
  std::vector<SavedImage> images;     // pictures and attachments the post links to locally
  int replies = -1;      // with -replies: the replies the post holds; -1 without
  // "<address>: <error>" of each image not had, then the attachments'
  // warnings (see PostAttachments::warnings), then the walk's (see
  // convertThread and isWalkWarning)
  std::vector<std::string> warnings;
  // With -meta, the board's id and name (what its category page is named
  // after); "" when the page names no board.
  std::string boardId;
  std::string boardName;
  // A download of the post failed because the run was stopping: the post
  // lacks files a later run would have.
  bool interrupted = false;
  // Fields added to the thread's run log record: names and JSON values.
  std::vector<std::pair<std::string, std::string>> logFields;
};

// What the bodies of the thread's posts are made with: its fields of
// `options`.
BodyOptions bodyOptions(const ThreadOptions& options);

// Picks the thread out of a parsed page (the set holding the document node)
// as options.layout says and takes the first post's body through the first
// steps of the body pass (PageBodies::convert: attachment links, pictures
// and the cover, conversion); the Markdown is not cleaned yet. Missing
// elements give empty texts. Without `bodies`, the pass keeps no images
// and swaps the cover's host.
ThreadPage extractThread(const dom::NodeSet& document, const ThreadOptions& options = {},
                         PageBodies* bodies = nullptr);

// The thread of a 200 response's page: decoded (when it is not UTF-8 already
// and declares its charset), parsed, extracted, cleaned and made a post. The
// response's body is consumed. `url` is the page's address: images are
// resolved against it and fetched with it as Referer, and -meta records it.
[[nodiscard]] ThreadResult threadFromResponse(HttpResponse response, const ThreadOptions& options,
                                              const std::string& url = "");

// Fetches one page of a thread: `url`, sending `referer` as Referer ("" for
// the run's own).
using PageFetch = std::function<FetchResult(const std::string& url, const std::string& referer)>;

// Downloads `url` with `client` and converts it as threadFromResponse does.
// With options.replies, the pages after it are fetched one by one with the
// same client (the page before as Referer) and their replies added; a page
// that fails, shows no posts, or a thread of more than options.maxPages
// pages fails the thread with an error naming the page ("page 3: status
// code error:404", "page 2: no posts", "thread has more than 5 pages").
// The walk ends, with a warning, at a next link to another thread (another
// thread key, when the thread's address has an id). A page whose first
// floors leave a gap after the page before (ReplyWriter::gapBefore) has the
// page before read again, once (failing as any page does, "page 1 read
// again: ..."), and its new posts written first; a gap that stays is a
// warning, unless the page before shows just what it showed the first
// time: then the gap is the forum's own numbering.
[[nodiscard]] ThreadResult convertThread(const std::string& url, const ThreadOptions& options,
                                         Client& client);

// The same with the pages fetched by `fetch`.
[[nodiscard]] ThreadResult convertThread(const std::string& url, const ThreadOptions& options,
                                         const PageFetch& fetch);

// Whether a warning of ThreadResult::warnings is one of the walk's (they
// begin "page <n>: ") rather than a picture's or an attachment's.
bool isWalkWarning(std::string_view warning);

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_PAGE_THREAD_H_
