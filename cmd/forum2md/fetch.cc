/*
 * Downloads a forum thread page with libcurl and reduces it to a title, an author, a Markdown body
 * and a cover image address. fetchMarkdown drives the path: httpGet collects the response, the
 * bytes are decoded and parsed, and extractThread runs its selectors over the tree. During a
 * request the two curl callbacks share one Transfer on httpGet's stack, and onBody keeps nothing
 * until onHeader has seen the end of the final headers. A failed request or another final status
 * comes back as an error, while a body or parse failure ends the process.
 */
#include "cmd/forum2md/fetch.h"

#include <curl/curl.h>

#include <memory>
#include <string>
#include <string_view>

#include <quillform/converter.h>
#include <quillform/dom.h>

#include "cmd/forum2md/fatal.h"

namespace forum2md {
namespace {

constexpr std::string_view kOldImageHost = FORUM2MD_OLD_IMAGE_HOST;
constexpr std::string_view kNewImageHost = FORUM2MD_NEW_IMAGE_HOST;
constexpr const char* kUserAgent = "forum2md/" FORUM2MD_VERSION;
constexpr long kConnectTimeoutSeconds = 30;
constexpr long kMaxRedirects = 9;  // 10 requests in all

struct CurlCleanup {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlCleanup>;

struct CurlUrlCleanup {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlCleanup>;

// What the callbacks learn about the response being received. A followed
// redirect starts a new response, so the fields describe the last one.
struct Transfer {
  // Stays 0 until a status line has been read, and is 0 again when that line is garbled.
  long status = 0;
  bool sawLocation = false;
  std::string contentType;
  bool finalHeaders = false;     // the final response's headers are complete
  bool stoppedForStatus = false;  // aborted at a final status other than 200
  std::string body;
};

// Folds ASCII capitals in `text` but not in `prefix`, so the prefix must be given in lower case:
// "Content-Type: x" matches "content-type:", but a prefix "Location:" could not match.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Returns a view into the caller's buffer, so onHeader copies the value it wants to keep. "
// text/html\r\n" becomes "text/html", and a value of blanks alone becomes empty.
std::string_view trimHeaderValue(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r' || v.back() == '\n'))
    v.remove_suffix(1);
  return v;
}

// The status code of a status line "HTTP/1.1 404 Not Found", 0 if garbled.
long parseStatusLine(std::string_view line) {
  size_t space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  long code = 0;
  // Reads at most three characters after the first space. In "HTTP/2 200\r\n" the space is at 6
  // and indexes 7 to 9 give 200; a code cut short by "\r" gives 0.
  for (size_t i = space + 1; i < line.size() && i < space + 4; ++i) {
    if (line[i] < '0' || line[i] > '9') return 0;
    code = code * 10 + (line[i] - '0');
  }
  return code;
}

// A 3xx status not listed here, such as 304, counts as final, so onHeader stops the transfer there
// and httpGet reports a status error.
bool isFollowedRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Curl calls this once per header line, including status lines and the blank line that ends a
// block. Returning the full length accepts the line; another count aborts the transfer.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  if (startsWithNoCase(line, "http/")) {
    *t = Transfer{};
    t->status = parseStatusLine(line);
    return n;
  }
  // A blank line ends a header block, but not necessarily the last one: the checks below pass over
  // trailers, 1xx blocks and redirects before the response is taken as final.
  if (line == "\r\n" || line == "\n") {
    if (t->finalHeaders) return n;  // end of trailers
    if (t->status >= 100 && t->status < 200) return n;  // informational
    if (isFollowedRedirect(t->status) && t->sawLocation) return n;  // curl follows it
    t->finalHeaders = true;
    if (t->status != 200) {
      // Records that the abort is deliberate. Curl will report a failed write for it, and httpGet
      // needs the flag to tell this from a real transport error.
      t->stoppedForStatus = true;
      return 0;  // stop before the body
    }
    return n;
  }
  // An empty Location does not count as a redirect target, so a 302 carrying one is treated as a
  // final status.
  if (startsWithNoCase(line, "location:")) {
    t->sawLocation = !trimHeaderValue(line.substr(9)).empty();
  } else if (startsWithNoCase(line, "content-type:") && !t->finalHeaders) {
    t->contentType = std::string(trimHeaderValue(line.substr(13)));
  }
  return n;
}

// Dropped bytes are still reported as consumed, because a smaller count would make curl abort the
// transfer.
size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t->finalHeaders && t->status == 200) t->body.append(data, n);
  return n;
}

}  // namespace

HttpResult httpGet(const std::string& url) {
  HttpResult result;
  CurlHandle curl(curl_easy_init());
  if (!curl) {
    result.failure = FetchFailure::kRequest;
    result.error = "GET " + url + ": cannot start the HTTP client";
    return result;
  }
  // Parsed here rather than by the request, which would guess "http" for an
  // address without a scheme and fetch "forum.example.com/thread-1.html".
  CurlUrl address(curl_url());
  CURLUcode parsed = address ? curl_url_set(address.get(), CURLUPART_URL, url.c_str(), 0)
                             : CURLUE_OUT_OF_MEMORY;
  if (parsed != CURLUE_OK) {
    result.failure = FetchFailure::kRequest;
    result.error = "GET " + url + ": " + curl_url_strerror(parsed);
    return result;
  }
  Transfer transfer;
  // Must outlive the request, since curl writes into it. It starts zeroed so that an empty text
  // afterwards means curl left no message.
  char errorText[CURL_ERROR_SIZE] = {0};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_CURLU, address.get());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  // Keeps libcurl from using signals for its timeouts, which matters in a process with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
  // A proxy's answer to CONNECT is not the page's response: a refused tunnel
  // is a failed request, not a status of the page.
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);

  CURLcode rc = curl_easy_perform(c);
  // When no final header block was recognised, the status is taken from curl instead, so that the
  // test below does not depend on the callbacks alone.
  if (rc == CURLE_OK && !transfer.finalHeaders) {
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &transfer.status);
  }
  // Comes before the general check of rc, because a deliberate stop also leaves rc as an error and
  // would otherwise be reported as a failed request.
  if (transfer.stoppedForStatus || (rc == CURLE_OK && transfer.status != 200)) {
    result.failure = FetchFailure::kStatus;
    result.error = "status code error:" + std::to_string(transfer.status);
    return result;
  }
  if (rc != CURLE_OK) {
    std::string text = errorText[0] != '\0' ? errorText : curl_easy_strerror(rc);
    // The final 200 headers divide the two failures. A connection lost halfway through the page is
    // kBody, which fetchMarkdown treats as fatal; one lost earlier is kRequest, which it returns
    // to its caller.
    if (transfer.finalHeaders && transfer.status == 200) {
      result.failure = FetchFailure::kBody;
      result.error = "reading the body of " + url + ": " + text;
    } else {
      result.failure = FetchFailure::kRequest;
      result.error = "GET " + url + ": " + text;
    }
    return result;
  }
  result.response.status = transfer.status;
  result.response.contentType = std::move(transfer.contentType);
  result.response.body = std::move(transfer.body);
  return result;
}

std::string rewriteImageHost(std::string url) {
  // Searching for an empty host would match at position 0 and put the new host in front of the
  // address.
  if (kOldImageHost.empty()) return url;
  if (size_t at = url.find(kOldImageHost); at != std::string::npos)
    url.replace(at, kOldImageHost.size(), kNewImageHost);
  return url;
}

ThreadPage extractThread(const dom::NodeSet& document) {
  ThreadPage page;
  // Author and body are both looked up inside this set and reduced with at(0), which picks the
  // first post; the title is searched for in the whole document.
  dom::NodeSet tables = document.select("#postlist div table");
  page.author = tables.select("td.pls .pls .pi .authi a").at(0).textContent();
  page.title = document.select("#thread_subject").textContent();
  dom::NodeSet body = tables.select("tr .plc .pcb .t_fsz table .t_f").at(0);
  // The callback returns true to go on, so the walk ends at the first image whose zoomfile is not
  // empty. Later images cannot replace it.
  body.select("img").forEachUntil([&page](int, const dom::NodeSet& img) {
    page.coverImg = img.attrOr("zoomfile", "");
    return page.coverImg.empty();
  });
  if (!page.coverImg.empty()) page.coverImg = rewriteImageHost(std::move(page.coverImg));
  std::unique_ptr<quillform::Converter> converter = quillform::NewConverter("", true, nullptr);
  page.markdown = converter->Convert(body);
  return page;
}

dom::Result<ThreadPage> fetchMarkdown(const std::string& url) {
  HttpResult got = httpGet(url);
  // Must precede the next test: a body failure also sets the error text and would otherwise be
  // returned instead of ending the process.
  if (got.failure == FetchFailure::kBody) fatal(got.error);
  if (!got.error.empty()) return dom::Result<ThreadPage>::failure(got.error);
  // The page's bytes are freed as soon as they are no longer needed, so that
  // at most two of the body, its decoded copy and the parsed document are
  // alive at any time.
  dom::Result<dom::NodeSet> parsed = [&got] {
    std::string html = dom::decodeToUtf8(got.response.body, got.response.contentType);
    // Swapping with a temporary gives the buffer's memory back before parsing starts; clear() may
    // keep the capacity.
    std::string().swap(got.response.body);
    return dom::parseHtml(html);
  }();
  if (!parsed.ok()) fatal(parsed.error);
  return dom::Result<ThreadPage>::success(extractThread(parsed.value));
}

}  // namespace forum2md
