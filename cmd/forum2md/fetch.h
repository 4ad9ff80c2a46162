// Download of one forum thread page and extraction of what the post file
// needs: the thread title, the first post's author, its body as Markdown and
// a cover image address.
#ifndef FORUM2MD_CMD_FETCH_H_
#define FORUM2MD_CMD_FETCH_H_

#include <string>

#include <quillform/dom.h>

namespace forum2md {

namespace dom = quillform::dom;

// What fetchMarkdown returns. The texts are untrimmed; coverImg may be empty.
struct ThreadPage {
  std::string markdown;  // the first post's body converted to Markdown
  std::string title;     // text of every #thread_subject, concatenated
  std::string author;    // text of the first post's author link
  std::string coverImg;  // first non-empty zoomfile of the body's images
};

// One finished HTTP GET.
struct HttpResponse {
  long status = 0;
  std::string contentType;  // the final response's Content-Type, "" if none
  std::string body;         // read only for status 200
};

// How a GET ended when it did not give a 200 response with its whole body.
enum class FetchFailure {
  kNone,
  kRequest,  // no usable response: connection, address, scheme, redirects
  kStatus,   // a final status other than 200; the body was not read
  kBody,     // status 200, but reading or decoding the body failed
};

struct HttpResult {
  HttpResponse response;
  FetchFailure failure = FetchFailure::kNone;
  std::string error;  // "" on success
};

// One GET of `url` with libcurl: only http and https (also for redirects),
// at most 10 requests in all, a 30 s connection time limit and no overall
// one, proxies from the environment, compressed bodies decoded, User-Agent
// "forum2md/<version>". A final status other than 200 stops the transfer
// before its body and gives the error "status code error:<code>".
// Call curl_global_init before the first use.
[[nodiscard]] HttpResult httpGet(const std::string& url);

// Picks the thread out of a parsed page (the set holding the document node)
// and converts the first post's body. Missing elements give empty texts.
ThreadPage extractThread(const dom::NodeSet& document);

// `url` replaced by its first occurrence of the old image host swapped for
// the new one; unchanged when it does not hold it.
std::string rewriteImageHost(std::string url);

// Downloads the page at `url`, decodes it to UTF-8 (when it is not UTF-8
// already and declares its charset) and extracts the thread. A failed
// request or a status other than 200 is returned as the error. When the
// body of a 200 response cannot be read or parsed, this logs the error and
// ends the process with status 1 instead of returning.
[[nodiscard]] dom::Result<ThreadPage> fetchMarkdown(const std::string& url);

}  // namespace forum2md

#endif  // FORUM2MD_CMD_FETCH_H_
