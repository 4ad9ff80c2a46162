/*
 * Turns a fetched thread page into a Markdown post with front matter and, when replies are wanted,
 * appends those of the thread's later pages. convertThread fetches the first page,
 * threadFromResponse is handed one; both run threadFromPage, which takes all it needs from the
 * parsed tree, frees it, corrects the Markdown and only then lets walkPages fetch the rest.
 * Failures come back in the ThreadResult, and one on a later page fails the whole thread, so no
 * partial post is returned.
 */
#include "forum/thread.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include <quillform/converter.h>
#include <quillform/dom.h>
#include <quillform/faithful.h>
#include <quillform/gfm.h>

#include "dom/unicode.h"
#include "forum/attachments.h"
#include "forum/pager.h"
#include "forum/post.h"
#include "forum/replies.h"
#include "dom/charset.h"

namespace forum2md {

// Empties response.body, so whatever needs the raw bytes, such as detecting the charset, must be
// done before this call. The status and address of the response can still be read afterwards.
dom::Result<dom::NodeSet> parseResponse(HttpResponse& response) {
  std::string html = dom::decodeToUtf8(response.body, response.contentType);
  // Swapping with a temporary gives the memory back, which clear() need not do; otherwise the raw
  // page would be held beside its decoded copy during the parse.
  std::string().swap(response.body);
  return dom::parseHtml(html);
}

namespace {

ThreadResult failed(ThreadFailure failure, std::string error) {
  ThreadResult r;
  r.failure = failure;
  r.error = std::move(error);
  return r;
}

std::string convertBody(const dom::NodeSet& body, const ThreadOptions& options) {
  return newPostConverter(options)->Convert(body);
}

// The pages after the first, read into `replies` as the walk from page 1
// (whose pager is `pager`) goes. Fails as convertThread says; the requests
// made are added to `attempts`.
ThreadResult walkPages(const std::string& url, Pager pager, const ThreadOptions& options, Client& client,
                       ReplyWriter& replies, int& attempts) {
  PageWalk walk(url, options.maxPages);
  for (;;) {
    // The step is chosen from the pager of the page read last, so each round must end by reading a
    // new one. Too many pages is a failure, not a cut: the thread isn't written with only some of
    // its replies.
    switch (walk.advance(pager)) {
      case PageWalk::Step::kNext:
        break;
      case PageWalk::Step::kTooMany:
        return failed(ThreadFailure::kPage, "thread has more than " + std::to_string(options.maxPages) + " pages");
      default:  // the last page, a loop, a next link past the pager's count
        return {};
    }
    const std::string where = "page " + std::to_string(walk.page()) + ": ";
    // A copy of the client's settings, so the referer set for this page doesn't stay behind for
    // other requests.
    RequestOptions request = client.settings().request;
    request.referer = walk.referer();
    FetchResult got = client.get(walk.url(), request);
    // Added before the failure is looked at, so that the tries of a page that never arrived are
    // counted too.
    attempts += got.attempts;
    if (got.http.failure != FetchFailure::kNone) {
      const bool fetchFailed =
          got.http.failure == FetchFailure::kRequest || got.http.failure == FetchFailure::kStatus;
      ThreadResult r = failed(fetchFailed ? ThreadFailure::kFetch : ThreadFailure::kPage, where + got.http.error);
      // This status reaches the caller only with kFetch: a 503 on page 3 is reported as 503, while
      // for kPage convertThread puts the first page's 200 in its place.
      r.httpStatus = got.http.response.status;
      r.passingFault = isPassingFault(got.http);
      return r;
    }
    dom::Result<dom::NodeSet> parsed = parseResponse(got.http.response);
    if (!parsed.ok()) return failed(ThreadFailure::kPage, where + parsed.error);
    const std::string& pageUrl = pageAddressOf(got.http.response, walk.url());
    if (std::string error = replies.addPage(parsed.value, pageUrl, walk.page()); !error.empty())
      return failed(error == kNoPostsError ? ThreadFailure::kNoThread : ThreadFailure::kClean, where + error);
    pager = readPager(parsed.value, pageUrl);
  }
}

// threadFromResponse, and with `client` (and options.replies) the walk over
// the thread's other pages.
ThreadResult threadFromPage(HttpResponse response, const ThreadOptions& options, const std::string& url,
                            Client* client) {
  // Relative addresses on the page lead from where it came from.
  const std::string pageUrl = pageAddressOf(response, url);
  std::optional<PostAttachments> attachments;
  std::string pageEncoding = "UTF-8";
  // Has to come before parseResponse, which empties the body. A body that is valid UTF-8 counts as
  // UTF-8 whatever its content type says.
  if (options.images != nullptr && options.images->attachments != nullptr) {
    // Attachment names come in the page's charset.
    if (!dom::isValidUtf8(response.body)) pageEncoding = dom::detectEncoding(response.body, response.contentType);
    attachments.emplace(*options.images, pageUrl, pageEncoding);
  }
  dom::Result<dom::NodeSet> parsed = parseResponse(response);
  if (!parsed.ok()) return failed(ThreadFailure::kPage, parsed.error);

  ThreadResult result;
  std::optional<PostImages> images;
  if (options.images != nullptr) images.emplace(*options.images, pageUrl);
  result.page = extractThread(parsed.value, options, images ? &*images : nullptr,
                              attachments ? &*attachments : nullptr);
  PageMeta meta;
  if (options.meta) meta = extractMeta(parsed.value, url, options.utcOffsetMinutes);
  std::optional<ReplyWriter> replies;
  Pager pager;
  // The first page's replies and pager are read while its tree still exists, but nothing is
  // fetched yet: the requests wait until the page is known to hold a thread that converts.
  if (client != nullptr) {
    replies.emplace(options, pageEncoding);
    if (std::string error = replies->addPage(parsed.value, pageUrl, 1); !error.empty())
      return failed(ThreadFailure::kClean, error);
    pager = readPager(parsed.value, pageUrl);
  }
  // Frees the tree before the Markdown is corrected and the other pages are fetched. Nothing below
  // may use the parsed page.
  parsed = {};
  // Decided after every way of finding the body has been tried.
  if (options.requireBody && !result.page.hasBody)
    return failed(ThreadFailure::kNoThread, "no thread on the page");

  dom::Result<std::string> markdown = correctMarkdown(result.page.markdown, options.baseUrl);
  if (!markdown.ok()) return failed(ThreadFailure::kClean, markdown.error);
  std::string().swap(result.page.markdown);
  if (images) {
    markdown.value = images->rewriteAttachments(std::move(markdown.value));
    result.images = images->saved();
    result.warnings = images->warnings();
  }
  if (attachments) {
    result.images.insert(result.images.end(), attachments->saved().begin(), attachments->saved().end());
    result.warnings.insert(result.warnings.end(), attachments->warnings().begin(), attachments->warnings().end());
  }
  if (replies) {
    ThreadResult walked = walkPages(pageUrl, std::move(pager), options, *client, *replies, result.attempts);
    if (walked.failure != ThreadFailure::kNone) {
      // The walk's result is a fresh one without the count, which was kept in result.attempts. If
      // page 2 took two tries and page 3 failed after three, this is 5, and convertThread adds
      // those of the first page.
      walked.attempts = result.attempts;
      return walked;
    }
    std::unordered_set<std::string> names;
    // Images are told apart by stored name, not by address, so a file used in both the first post
    // and a reply is listed once.
    for (const SavedImage& had : result.images) names.insert(had.name);
    for (const SavedImage& saved : replies->images())
      if (names.insert(saved.name).second) result.images.push_back(saved);
    result.warnings.insert(result.warnings.end(), replies->warnings().begin(), replies->warnings().end());
    if (options.meta) {
      // The replies actually read replace the count taken from the page. The last change is
      // replaced only if some reply had a readable time. Both must be set before the front matter
      // is built below.
      meta.replies = replies->count();
      if (replies->lastTime()) meta.lastmod = rfc3339(*replies->lastTime(), options.utcOffsetMinutes);
    }
  }
  result.post = frontMatter({result.page.title, result.page.author, result.page.coverImg},
                            options.meta ? &meta : nullptr);
  result.post += markdown.value;
  if (replies) {
    // The replies can be most of a long thread: one copy of them at a time.
    std::string().swap(markdown.value);
    result.post += replies->takeMarkdown();
  }
  return result;
}

}  // namespace

std::unique_ptr<quillform::Converter> newPostConverter(const ThreadOptions& options) {
  std::unique_ptr<quillform::Converter> converter = quillform::NewConverter("", true, nullptr);
  // The GFM table rules must come after the faithful ones, which also give
  // tables a rule of their own.
  if (options.faithful) converter->AddRules(quillform::faithfulRules());
  if (options.gfm) converter->AddRules(quillform::gfmRules());
  return converter;
}

ThreadPage extractThread(const dom::NodeSet& document, const ThreadOptions& options,
                         PostImages* images, PostAttachments* attachments) {
  ThreadFields fields = findThread(document, options.layout);
  ThreadPage page;
  page.title = std::move(fields.title);
  page.author = std::move(fields.author);
  page.hasBody = !fields.body.empty();
  // Links and images are rewritten in the body's nodes, so this has to happen before convertBody
  // turns them into text.
  if (attachments != nullptr) attachments->rewriteLinks(fields.body);
  if (images != nullptr) {
    page.coverImg = images->cover(fields.coverImg);
    images->rewriteBody(fields.body);
  } else if (!fields.coverImg.empty()) {
    page.coverImg = swapImageHost(std::move(fields.coverImg), options.oldImageHost, options.newImageHost);
  }
  page.markdown = convertBody(fields.body, options);
  return page;
}

ThreadResult threadFromResponse(HttpResponse response, const ThreadOptions& options,
                                const std::string& url) {
  // Without a client there is no walk, even if options.replies is set: the post holds the first
  // page's body only.
  return threadFromPage(std::move(response), options, url, nullptr);
}

ThreadResult convertThread(const std::string& url, const ThreadOptions& options, Client& client) {
  FetchResult got = client.get(url);
  ThreadResult result;
  if (got.http.failure == FetchFailure::kNone) {
    result = threadFromPage(std::move(got.http.response), options, url, options.replies ? &client : nullptr);
    // Only a later page's request failure has a status of its own.
    if (result.failure != ThreadFailure::kFetch) result.httpStatus = 200;
  } else {
    const bool fetchFailed =
        got.http.failure == FetchFailure::kRequest || got.http.failure == FetchFailure::kStatus;
    result = failed(fetchFailed ? ThreadFailure::kFetch : ThreadFailure::kPage, got.http.error);
    result.httpStatus = got.http.response.status;
    result.passingFault = isPassingFault(got.http);
  }
  result.attempts += got.attempts;
  return result;
}

}  // namespace forum2md
