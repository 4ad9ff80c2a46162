#include "forum/thread.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <quillform/converter.h>
#include <quillform/dom.h>
#include <quillform/faithful.h>
#include <quillform/gfm.h>

#include "dom/unicode.h"
#include "forum/attachments.h"
#include "forum/post.h"

namespace forum2md {
namespace {

ThreadResult failed(ThreadFailure failure, std::string error) {
  ThreadResult r;
  r.failure = failure;
  r.error = std::move(error);
  return r;
}

std::string convertBody(const dom::NodeSet& body, const ThreadOptions& options) {
  std::unique_ptr<quillform::Converter> converter = quillform::NewConverter("", true, nullptr);
  // The GFM table rules must come after the faithful ones, which also give
  // tables a rule of their own.
  if (options.faithful) converter->AddRules(quillform::faithfulRules());
  if (options.gfm) converter->AddRules(quillform::gfmRules());
  return converter->Convert(body);
}

}  // namespace

ThreadPage extractThread(const dom::NodeSet& document, const ThreadOptions& options,
                         PostImages* images, PostAttachments* attachments) {
  ThreadFields fields = findThread(document, options.layout);
  ThreadPage page;
  page.title = std::move(fields.title);
  page.author = std::move(fields.author);
  page.hasBody = !fields.body.empty();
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
  // The page's bytes are freed as soon as they are no longer needed, so that
  // at most two of the body, its decoded copy and the parsed document are
  // alive at any time.
  std::optional<PostAttachments> attachments;
  if (options.images != nullptr && options.images->attachments != nullptr) {
    // Attachment names come in the page's charset.
    const bool utf8 = dom::isValidUtf8(response.body);
    attachments.emplace(*options.images, url, utf8 ? "UTF-8" : dom::detectEncoding(response.body, response.contentType));
  }
  dom::Result<dom::NodeSet> parsed = [&response] {
    std::string html = dom::decodeToUtf8(response.body, response.contentType);
    std::string().swap(response.body);
    return dom::parseHtml(html);
  }();
  if (!parsed.ok()) return failed(ThreadFailure::kPage, parsed.error);

  ThreadResult result;
  std::optional<PostImages> images;
  if (options.images != nullptr) images.emplace(*options.images, url);
  result.page = extractThread(parsed.value, options, images ? &*images : nullptr,
                              attachments ? &*attachments : nullptr);
  PageMeta meta;
  if (options.meta) meta = extractMeta(parsed.value, url, options.utcOffsetMinutes);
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
  result.post = frontMatter({result.page.title, result.page.author, result.page.coverImg},
                            options.meta ? &meta : nullptr);
  result.post += markdown.value;
  return result;
}

ThreadResult convertThread(const std::string& url, const ThreadOptions& options, Client& client) {
  FetchResult got = client.get(url);
  ThreadResult result;
  if (got.http.failure == FetchFailure::kNone) {
    result = threadFromResponse(std::move(got.http.response), options, url);
    result.httpStatus = 200;
  } else {
    const bool fetchFailed =
        got.http.failure == FetchFailure::kRequest || got.http.failure == FetchFailure::kStatus;
    result = failed(fetchFailed ? ThreadFailure::kFetch : ThreadFailure::kPage, got.http.error);
    result.httpStatus = got.http.response.status;
    result.passingFault = isPassingFault(got.http);
  }
  result.attempts = got.attempts;
  return result;
}

}  // namespace forum2md
