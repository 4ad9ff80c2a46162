#include "forum/page/thread.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <quillform/converter.h>
#include <quillform/dom.h>

#include "dom/parse_memory.h"
#include "dom/unicode.h"
#include "forum/net/address.h"
#include "forum/page/message.h"
#include "forum/page/pager.h"
#include "forum/page/post.h"
#include "forum/page/replies.h"
#include "dom/charset.h"

namespace forum2md {

dom::Result<dom::NodeSet> parseResponse(HttpResponse& response) {
  // A page in UTF-8 already is parsed as it came, not copied.
  std::string html = dom::isValidUtf8(response.body) ? std::move(response.body)
                                                      : dom::decodeToUtf8(response.body, response.contentType);
  std::string().swap(response.body);
  return dom::parseHtml(html);
}

namespace {

// What a message page makes of the thread: "" when the page is no message
// page.
std::string messageError(const ForumMessage& message) {
  switch (message.kind) {
    case ForumMessage::Kind::kNone:
      return "";
    case ForumMessage::Kind::kLogin:
      return std::string(kLoginRequired);
    case ForumMessage::Kind::kOther:
      break;
  }
  return message.text.empty() ? "the forum shows a message in place of the thread" : "the forum says: " + message.text;
}

ThreadResult failed(ThreadFailure failure, std::string error) {
  ThreadResult r;
  r.failure = failure;
  r.error = std::move(error);
  return r;
}

// A fetch that failed, as the thread's failure; its error begins with
// `where`.
ThreadResult fetchFailed(const FetchResult& got, const std::string& where) {
  const bool requestFailed =
      got.http.failure == FetchFailure::kRequest || got.http.failure == FetchFailure::kStatus;
  ThreadResult r = failed(requestFailed ? ThreadFailure::kFetch : ThreadFailure::kPage, where + got.http.error);
  r.httpStatus = got.http.response.status;
  r.passingFault = isPassingFault(got.http);
  return r;
}

// A page of the walk: fetched from `url` (with `referer`) and parsed into
// `page`, its address after redirects in `pageUrl`. A failure is the
// thread's, its error beginning with `where`; the requests made are added
// to `attempts`.
ThreadResult readPage(const PageFetch& fetch, const std::string& url, const std::string& referer,
                      const std::string& where, int& attempts, dom::NodeSet& page, std::string& pageUrl) {
  FetchResult got = fetch(url, referer);
  attempts += got.attempts;
  if (got.http.failure != FetchFailure::kNone) return fetchFailed(got, where);
  pageUrl = pageAddressOf(got.http.response, url);
  dom::Result<dom::NodeSet> parsed = parseResponse(got.http.response);
  if (!parsed.ok()) return failed(ThreadFailure::kPage, where + parsed.error);
  page = std::move(parsed.value);
  return {};
}

std::string floorsText(FloorRange gap) {
  if (gap.from == gap.to) return "floor " + std::to_string(gap.from);
  return "floors " + std::to_string(gap.from) + " to " + std::to_string(gap.to);
}

// Reads page `before` (the page the walk read last, at `beforeUrl`) again,
// when the parsed page `page` (number before + 1, at `url`) leaves a gap
// after it, and writes the posts it shows now; a gap that stays is a
// warning in `warnings`. Fails as a page of the walk does.
ThreadResult closeGap(const dom::NodeSet& page, const std::string& url, const std::string& beforeUrl, int before,
                      const PageFetch& fetch, ReplyWriter& replies, int& attempts,
                      std::vector<std::string>& warnings) {
  if (!replies.gapBefore(page)) return {};
  const std::string where = "page " + std::to_string(before) + " read again: ";
  const std::vector<std::string> shown = replies.pageIds();
  dom::NodeSet again;
  std::string againUrl;
  if (ThreadResult r = readPage(fetch, beforeUrl, url, where, attempts, again, againUrl);
      r.failure != ThreadFailure::kNone)
    return r;
  if (std::string error = replies.addPage(again, againUrl, before); !error.empty())
    return failed(error == kNoPostsError ? ThreadFailure::kNoThread : ThreadFailure::kClean, where + error);
  const FloorRange left = replies.gapBefore(page);
  if (left && replies.pageIds() != shown)
    warnings.push_back("page " + std::to_string(before + 1) + ": " + floorsText(left) + " not found, nor on page " +
                       std::to_string(before) + " read again");
  return {};
}

// Moves the replies written so far to `spool`, when there is one, so that
// no more than a page of them is held.
ThreadResult spoolReplies(ReplyWriter& replies, Spool* spool) {
  if (spool == nullptr) return {};
  if (std::string error = spool->append(replies.takeMarkdown()); !error.empty())
    return failed(ThreadFailure::kSpool, error);
  return {};
}

// The pages after the first, read into `replies` (and from there into
// `spool`, when there is one) as the walk from page 1 (at `url`, whose
// pager is `pager`) goes. Fails as convertThread says; the requests made
// are added to `attempts`, the walk's warnings to `warnings`.
ThreadResult walkPages(const std::string& url, Pager pager, const ThreadOptions& options, const PageFetch& fetch,
                       ReplyWriter& replies, Spool* spool, int& attempts, std::vector<std::string>& warnings) {
  PageWalk walk(url, options.maxPages);
  // An address without a thread id says nothing of the thread its links
  // lead to.
  const std::string thread = threadIdOf(url).empty() ? "" : threadKeyOf(url);
  std::string beforeUrl = url;
  for (;;) {
    switch (walk.advance(pager)) {
      case PageWalk::Step::kNext:
        break;
      case PageWalk::Step::kTooMany:
        return failed(ThreadFailure::kPage, "thread has more than " + std::to_string(options.maxPages) + " pages");
      default:  // the last page, a loop, a next link past the pager's count
        return {};
    }
    const std::string where = "page " + std::to_string(walk.page()) + ": ";
    if (!thread.empty() && threadKeyOf(walk.url()) != thread) {
      warnings.push_back(where + "the next link leads to another thread (" + walk.url() +
                         "), the replies end at page " + std::to_string(walk.page() - 1));
      return {};
    }
    dom::NodeSet page;
    std::string pageUrl;
    if (ThreadResult r = readPage(fetch, walk.url(), walk.referer(), where, attempts, page, pageUrl);
        r.failure != ThreadFailure::kNone)
      return r;
    if (ThreadResult r = closeGap(page, pageUrl, beforeUrl, walk.page() - 1, fetch, replies, attempts, warnings);
        r.failure != ThreadFailure::kNone)
      return r;
    if (std::string error = replies.addPage(page, pageUrl, walk.page()); !error.empty())
      return failed(error == kNoPostsError ? ThreadFailure::kNoThread : ThreadFailure::kClean, where + error);
    if (ThreadResult r = spoolReplies(replies, spool); r.failure != ThreadFailure::kNone) return r;
    pager = readPager(page, pageUrl);
    beforeUrl = std::move(pageUrl);
  }
}

// threadFromResponse, and with `fetch` (and options.replies) the walk over
// the thread's other pages.
ThreadResult threadFromPage(HttpResponse response, const ThreadOptions& options, const std::string& url,
                            const PageFetch* fetch) {
  // Relative addresses on the page lead from where it came from.
  const std::string pageUrl = pageAddressOf(response, url);
  std::string pageEncoding = "UTF-8";
  // Attachment names come in the page's charset.
  if (options.images != nullptr && options.images->attachments != nullptr && !dom::isValidUtf8(response.body))
    pageEncoding = dom::detectEncoding(response.body, response.contentType);
  dom::Result<dom::NodeSet> parsed = parseResponse(response);
  if (!parsed.ok()) return failed(ThreadFailure::kPage, parsed.error);

  ThreadResult result;
  const BodyOptions body = bodyOptions(options);
  const std::unique_ptr<quillform::Converter> converter = newBodyConverter(body);
  // The first post and every reply page share one post's downloads.
  PostDownloads downloads(body, pageUrl, pageEncoding);
  PageBodies first(body, *converter, downloads, pageUrl);
  result.page = extractThread(parsed.value, options, &first);
  PageMeta meta;
  if (options.meta) meta = extractMeta(parsed.value, url, options.utcOffsetMinutes);
  std::optional<ReplyWriter> replies;
  std::optional<Spool> spool;
  Pager pager;
  if (fetch != nullptr) {
    // A folder that takes no file (one only the post's own name may be
    // written in, say) has the replies held; writing the post says what
    // is wrong with a folder that takes nothing.
    if (!options.spoolDir.empty()) {
      dom::Result<Spool> opened = Spool::open(options.spoolDir);
      if (opened.ok()) spool = std::move(opened.value);
    }
    replies.emplace(body, options.layout.clean, pageEncoding, &downloads);
    if (std::string error = replies->addPage(parsed.value, pageUrl, 1); !error.empty())
      return failed(ThreadFailure::kClean, error);
    if (ThreadResult r = spoolReplies(*replies, spool ? &*spool : nullptr); r.failure != ThreadFailure::kNone)
      return r;
    pager = readPager(parsed.value, pageUrl);
  }
  // A page without a post that is the forum's message page says why.
  if (!result.page.hasBody) {
    if (std::string why = messageError(forumMessageOf(parsed.value)); !why.empty())
      return failed(ThreadFailure::kMessage, why);
  }
  parsed = {};
  // Decided after every way of finding the body has been tried.
  if (options.requireBody && !result.page.hasBody)
    return failed(ThreadFailure::kNoThread, "no thread on the page");

  dom::Result<std::string> markdown = first.finish(result.page.markdown);
  if (!markdown.ok()) return failed(ThreadFailure::kClean, markdown.error);
  std::string().swap(result.page.markdown);
  if (replies) {
    std::vector<std::string> walkWarnings;
    ThreadResult walked =
        walkPages(pageUrl, std::move(pager), options, *fetch, *replies, spool ? &*spool : nullptr, result.attempts,
                  walkWarnings);
    if (walked.failure != ThreadFailure::kNone) {
      walked.attempts = result.attempts;
      return walked;
    }
    result.replies = replies->count();
    for (std::string& warning : walkWarnings) result.warnings.push_back(std::move(warning));
    if (options.meta) {
      meta.replies = replies->count();
      if (replies->lastTime()) meta.lastmod = rfc3339(*replies->lastTime(), options.utcOffsetMinutes);
    }
  }
  SavedFiles files;
  downloads.addTo(files, result.warnings);
  result.interrupted = downloads.interrupted();
  result.images = files.list();
  if (options.meta && !meta.categories.empty()) {
    result.boardId = meta.boardId;
    result.boardName = meta.categories.front();
  }
  result.post = frontMatter({result.page.title, result.page.author, result.page.coverImg},
                            options.meta ? &meta : nullptr);
  result.post += markdown.value;
  if (spool) {
    result.rest = std::move(*spool);
  } else if (replies) {
    // The replies can be most of a long thread: one copy of them at a time.
    std::string().swap(markdown.value);
    result.post += replies->takeMarkdown();
  }
  return result;
}

}  // namespace

BodyOptions bodyOptions(const ThreadOptions& options) {
  BodyOptions body;
  body.baseUrl = options.baseUrl;
  body.oldImageHost = options.oldImageHost;
  body.newImageHost = options.newImageHost;
  body.faithful = options.faithful;
  body.gfm = options.gfm;
  body.markup = options.markup;
  body.images = options.images;
  return body;
}

ThreadPage extractThread(const dom::NodeSet& document, const ThreadOptions& options, PageBodies* bodies) {
  ThreadFields fields = findThread(document, options.layout);
  ThreadPage page;
  page.title = std::move(fields.title);
  page.author = std::move(fields.author);
  page.hasBody = !fields.body.empty();
  page.coverImg = std::move(fields.coverImg);
  if (bodies != nullptr) {
    page.markdown = bodies->convert(fields.body, &page.coverImg);
    return page;
  }
  BodyOptions body = bodyOptions(options);
  body.images = nullptr;
  const std::unique_ptr<quillform::Converter> converter = newBodyConverter(body);
  PageBodies plain(body, *converter, "");
  page.markdown = plain.convert(fields.body, &page.coverImg);
  return page;
}

ThreadResult threadFromResponse(HttpResponse response, const ThreadOptions& options,
                                const std::string& url) {
  return threadFromPage(std::move(response), options, url, nullptr);
}

ThreadResult convertThread(const std::string& url, const ThreadOptions& options, Client& client) {
  return convertThread(url, options, [&client](const std::string& page, const std::string& referer) {
    if (referer.empty()) return client.get(page);
    RequestOptions request = client.settings().request;
    request.referer = referer;
    return client.get(page, request);
  });
}

ThreadResult convertThread(const std::string& url, const ThreadOptions& options, const PageFetch& fetch) {
  const dom::KeepParseMemory keep(options.replies);  // the parser's memory serves page after page
  FetchResult got = fetch(url, "");
  ThreadResult result;
  if (got.http.failure == FetchFailure::kNone) {
    result = threadFromPage(std::move(got.http.response), options, url, options.replies ? &fetch : nullptr);
    // Only a later page's request failure has a status of its own.
    if (result.failure != ThreadFailure::kFetch) result.httpStatus = 200;
  } else {
    result = fetchFailed(got, "");
  }
  result.attempts += got.attempts;
  return result;
}

bool isWalkWarning(std::string_view warning) {
  if (!warning.starts_with("page ")) return false;
  warning.remove_prefix(5);
  const size_t digits = warning.find_first_not_of("0123456789");
  return digits > 0 && digits != std::string_view::npos && warning.substr(digits).starts_with(": ");
}

}  // namespace forum2md
