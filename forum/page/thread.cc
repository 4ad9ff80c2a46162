#include "forum/page/thread.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <quillform/converter.h>
#include <quillform/dom.h>

#include "dom/parse_memory.h"
#include "dom/unicode.h"
#include "forum/page/pager.h"
#include "forum/page/post.h"
#include "forum/page/replies.h"
#include "dom/charset.h"

namespace forum2md {

dom::Result<dom::NodeSet> parseResponse(HttpResponse& response) {
  std::string html = dom::decodeToUtf8(response.body, response.contentType);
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

// The pages after the first, read into `replies` as the walk from page 1
// (whose pager is `pager`) goes. Fails as convertThread says; the requests
// made are added to `attempts`.
ThreadResult walkPages(const std::string& url, Pager pager, const ThreadOptions& options, Client& client,
                       ReplyWriter& replies, int& attempts) {
  PageWalk walk(url, options.maxPages);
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
    RequestOptions request = client.settings().request;
    request.referer = walk.referer();
    FetchResult got = client.get(walk.url(), request);
    attempts += got.attempts;
    if (got.http.failure != FetchFailure::kNone) {
      const bool fetchFailed =
          got.http.failure == FetchFailure::kRequest || got.http.failure == FetchFailure::kStatus;
      ThreadResult r = failed(fetchFailed ? ThreadFailure::kFetch : ThreadFailure::kPage, where + got.http.error);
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
  std::string pageEncoding = "UTF-8";
  // Attachment names come in the page's charset.
  if (options.images != nullptr && options.images->attachments != nullptr && !dom::isValidUtf8(response.body))
    pageEncoding = dom::detectEncoding(response.body, response.contentType);
  dom::Result<dom::NodeSet> parsed = parseResponse(response);
  if (!parsed.ok()) return failed(ThreadFailure::kPage, parsed.error);

  ThreadResult result;
  const BodyOptions body = bodyOptions(options);
  const std::unique_ptr<quillform::Converter> converter = newBodyConverter(body);
  PageBodies first(body, *converter, pageUrl, pageEncoding);
  result.page = extractThread(parsed.value, options, &first);
  PageMeta meta;
  if (options.meta) meta = extractMeta(parsed.value, url, options.utcOffsetMinutes);
  std::optional<ReplyWriter> replies;
  Pager pager;
  if (client != nullptr) {
    replies.emplace(body, options.layout.clean, pageEncoding);
    if (std::string error = replies->addPage(parsed.value, pageUrl, 1); !error.empty())
      return failed(ThreadFailure::kClean, error);
    pager = readPager(parsed.value, pageUrl);
  }
  parsed = {};
  // Decided after every way of finding the body has been tried.
  if (options.requireBody && !result.page.hasBody)
    return failed(ThreadFailure::kNoThread, "no thread on the page");

  dom::Result<std::string> markdown = first.finish(result.page.markdown);
  if (!markdown.ok()) return failed(ThreadFailure::kClean, markdown.error);
  std::string().swap(result.page.markdown);
  SavedFiles files;
  first.addTo(files, result.warnings);
  if (replies) {
    ThreadResult walked = walkPages(pageUrl, std::move(pager), options, *client, *replies, result.attempts);
    if (walked.failure != ThreadFailure::kNone) {
      walked.attempts = result.attempts;
      return walked;
    }
    files.add(replies->images());
    result.warnings.insert(result.warnings.end(), replies->warnings().begin(), replies->warnings().end());
    if (options.meta) {
      meta.replies = replies->count();
      if (replies->lastTime()) meta.lastmod = rfc3339(*replies->lastTime(), options.utcOffsetMinutes);
    }
  }
  result.images = files.list();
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

BodyOptions bodyOptions(const ThreadOptions& options) {
  BodyOptions body;
  body.baseUrl = options.baseUrl;
  body.oldImageHost = options.oldImageHost;
  body.newImageHost = options.newImageHost;
  body.faithful = options.faithful;
  body.gfm = options.gfm;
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
  const dom::KeepParseMemory keep(options.replies);  // the parser's memory serves page after page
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
