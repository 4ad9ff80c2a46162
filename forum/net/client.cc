#include "forum/net/client.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <thread>

#include "base/ascii.h"
#include "base/curl_url.h"
#include "forum/net/address.h"

namespace forum2md {
namespace {

constexpr long kConnectTimeoutSeconds = 30;
constexpr long kMaxRedirects = 9;  // 10 requests in all

struct CurlCleanup {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlCleanup>;

using quillform::base::CurlUrl;

// What the callbacks learn about the response being received. A followed
// redirect starts a new response, so the fields describe the last one.
struct Transfer {
  long status = 0;
  bool sawLocation = false;
  std::string contentType;
  std::string contentDisposition;
  std::string retryAfter;
  bool finalHeaders = false;     // the final response's headers are complete
  bool stoppedForStatus = false;  // aborted at a final status other than 200
  bool tooLarge = false;          // aborted when the body passed the limit
  size_t maxBody = 0;
  size_t announcedLength = 0;  // the final response's Content-Length; 0 when absent
  std::string body;
};

// The most a body's buffer is reserved for ahead of its bytes: a larger
// Content-Length is taken as it comes instead.
constexpr size_t kMaxReserve = size_t{64} << 20;

// The status code of a status line "HTTP/1.1 404 Not Found", 0 if garbled.
long parseStatusLine(std::string_view line) {
  size_t space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  long code = 0;
  for (size_t i = space + 1; i < line.size() && i < space + 4; ++i) {
    if (line[i] < '0' || line[i] > '9') return 0;
    code = code * 10 + (line[i] - '0');
  }
  return code;
}

bool isFollowedRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  if (quillform::base::startsWithNoCase(line, "http/")) {
    const size_t maxBody = t->maxBody;
    *t = Transfer{};
    t->maxBody = maxBody;
    t->status = parseStatusLine(line);
    return n;
  }
  if (line == "\r\n" || line == "\n") {
    if (t->finalHeaders) return n;  // end of trailers
    if (t->status >= 100 && t->status < 200) return n;  // informational
    if (isFollowedRedirect(t->status) && t->sawLocation) return n;  // curl follows it
    t->finalHeaders = true;
    if (t->status != 200) {
      t->stoppedForStatus = true;
      return 0;  // stop before the body
    }
    return n;
  }
  if (t->finalHeaders) return n;
  if (quillform::base::startsWithNoCase(line, "location:")) {
    t->sawLocation = !quillform::base::trimAscii(line.substr(9)).empty();
  } else if (quillform::base::startsWithNoCase(line, "content-type:")) {
    t->contentType = std::string(quillform::base::trimAscii(line.substr(13)));
  } else if (quillform::base::startsWithNoCase(line, "content-disposition:")) {
    t->contentDisposition = std::string(quillform::base::trimAscii(line.substr(20)));
  } else if (quillform::base::startsWithNoCase(line, "retry-after:")) {
    t->retryAfter = std::string(quillform::base::trimAscii(line.substr(12)));
  } else if (quillform::base::startsWithNoCase(line, "content-length:")) {
    t->announcedLength = contentLengthOf(line.substr(15));
  }
  return n;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (!t->finalHeaders || t->status != 200) return n;
  if (t->maxBody > 0 && t->body.size() + n > t->maxBody) {
    t->tooLarge = true;
    std::string().swap(t->body);
    return 0;  // stop reading
  }
  if (t->body.empty()) {
    // The whole body in one buffer from the start, instead of growing it
    // (and copying it) while it comes. The limits bound what a server's
    // header can make us reserve.
    size_t reserve = std::min(t->announcedLength, kMaxReserve);
    if (t->maxBody > 0) reserve = std::min(reserve, t->maxBody);
    if (reserve > n) t->body.reserve(reserve);
  }
  t->body.append(data, n);
  return n;
}

// Sets options on one easy handle, keeping the first refusal.
class OptionSetter {
 public:
  explicit OptionSetter(CURL* curl) : curl_(curl) {}

  template <class T>
  void operator()(CURLoption option, T value) {
    if (!error_.empty()) return;
    CURLcode rc = curl_easy_setopt(curl_, option, value);
    if (rc == CURLE_OK) return;
    const curl_easyoption* known = curl_easy_option_by_id(option);
    error_ = std::string("option ") + (known != nullptr ? known->name : std::to_string(option).c_str()) +
             " refused: " + curl_easy_strerror(rc);
  }

  // "" when every option was taken, else the first refusal.
  const std::string& error() const { return error_; }

 private:
  CURL* curl_;
  std::string error_;
};

// The request's time limit in milliseconds: its own limit cut to what is
// left before the deadline, from 1 ms (0 would mean none) to the largest
// the library takes.
long limitMs(const RequestOptions& options) {
  long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(options.deadline -
                                                                       std::chrono::steady_clock::now())
                     .count();
  if (options.timeoutSeconds > 0 && options.timeoutSeconds * 1000LL < ms) ms = options.timeoutSeconds * 1000LL;
  return static_cast<long>(std::clamp<long long>(ms, 1, std::numeric_limits<int>::max()));
}

// Whether the deadline, rather than the request's own limit, ends an
// attempt started now: a time-out is then the deadline's, even when the
// library's timer fires a little before the deadline itself.
bool deadlineBounds(const RequestOptions& options) {
  if (options.deadline == std::chrono::steady_clock::time_point::max()) return false;
  const auto left = options.deadline - std::chrono::steady_clock::now();
  return options.timeoutSeconds <= 0 || left <= std::chrono::seconds(options.timeoutSeconds);
}

// "" when every option was taken, else which one was refused.
std::string setOptions(CURL* c, const RequestOptions& options, Transfer& transfer, char* errorText) {
  OptionSetter set(c);
  set(CURLOPT_HTTPGET, 1L);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, kMaxRedirects);
  set(CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  if (options.deadline != std::chrono::steady_clock::time_point::max()) {
    set(CURLOPT_TIMEOUT_MS, limitMs(options));
  } else if (options.timeoutSeconds > 0) {
    set(CURLOPT_TIMEOUT, options.timeoutSeconds);
  }
  set(CURLOPT_ACCEPT_ENCODING, "");
  set(CURLOPT_USERAGENT, options.userAgent.c_str());
  if (!options.referer.empty()) set(CURLOPT_REFERER, options.referer.c_str());
  if (!options.cookieFile.empty()) set(CURLOPT_COOKIEFILE, options.cookieFile.c_str());
  set(CURLOPT_ERRORBUFFER, errorText);
  // A proxy's answer to CONNECT is not the page's response: a refused tunnel
  // is a failed request, not a status of the page.
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_HEADERFUNCTION, onHeader);
  set(CURLOPT_HEADERDATA, &transfer);
  set(CURLOPT_WRITEFUNCTION, onBody);
  set(CURLOPT_WRITEDATA, &transfer);
  return set.error();
}

// Sorts a finished transfer into the result: which failure, if any, and its
// text.
HttpResult outcomeOf(const std::string& url, CURLcode rc, Transfer& transfer, const char* errorText,
                     const RequestOptions& options) {
  HttpResult result;
  result.response.retryAfter = transfer.retryAfter;
  if (transfer.stoppedForStatus || (rc == CURLE_OK && transfer.status != 200)) {
    result.failure = FetchFailure::kStatus;
    result.response.status = transfer.status;
    result.error = "status code error:" + std::to_string(transfer.status);
    return result;
  }
  if (transfer.tooLarge) {
    result.failure = FetchFailure::kTooLarge;
    result.response.status = transfer.status;
    result.error = options.tooLargeError;
    return result;
  }
  if (rc != CURLE_OK) {
    std::string text = errorText[0] != '\0' ? errorText : curl_easy_strerror(rc);
    result.timedOut = rc == CURLE_OPERATION_TIMEDOUT;
    if (transfer.finalHeaders && transfer.status == 200) {
      result.failure = FetchFailure::kBody;
      result.response.status = transfer.status;
      result.error = "reading the body of " + url + ": " + text;
    } else {
      result.failure = FetchFailure::kRequest;
      result.error = "GET " + url + ": " + text;
    }
    return result;
  }
  result.response.status = transfer.status;
  result.response.contentType = std::move(transfer.contentType);
  result.response.contentDisposition = std::move(transfer.contentDisposition);
  result.response.body = std::move(transfer.body);
  return result;
}

double jittered(double seconds) {
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_real_distribution<double> spread(0.75, 1.25);
  return seconds * spread(random);
}

}  // namespace

const std::string& defaultUserAgent() {
  static const std::string agent = "forum2md/" FORUM2MD_VERSION;
  return agent;
}

HttpResult httpGet(const std::string& url, const RequestOptions& options) {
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
    result.badAddress = true;
    return result;
  }
  Transfer transfer;
  transfer.maxBody = options.maxBodyBytes;
  char errorText[CURL_ERROR_SIZE] = {0};
  std::string refused;
  if (CURLcode rc = curl_easy_setopt(curl.get(), CURLOPT_CURLU, address.get()); rc != CURLE_OK) {
    refused = std::string("option CURLU refused: ") + curl_easy_strerror(rc);
  }
  if (refused.empty()) refused = setOptions(curl.get(), options, transfer, errorText);
  if (!refused.empty()) {
    result.failure = FetchFailure::kRequest;
    result.error = "GET " + url + ": " + refused;
    return result;
  }
  CURLcode rc = curl_easy_perform(curl.get());
  if (rc == CURLE_OK && !transfer.finalHeaders &&
      curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &transfer.status) != CURLE_OK) {
    transfer.status = 0;
  }
  result = outcomeOf(url, rc, transfer, errorText, options);
  result.badAddress = rc == CURLE_UNSUPPORTED_PROTOCOL || rc == CURLE_URL_MALFORMAT;
  long redirects = 0;
  char* effective = nullptr;
  if (result.failure == FetchFailure::kNone &&
      curl_easy_getinfo(curl.get(), CURLINFO_REDIRECT_COUNT, &redirects) == CURLE_OK && redirects > 0 &&
      curl_easy_getinfo(curl.get(), CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr)
    result.response.url = effective;
  return result;
}

bool isPassingFault(const HttpResult& result) {
  switch (result.failure) {
    case FetchFailure::kRequest:
      return !result.badAddress;
    case FetchFailure::kBody:
      return true;
    case FetchFailure::kStatus: {
      const long s = result.response.status;
      return s == 429 || s == 500 || s == 502 || s == 503 || s == 504;
    }
    default:
      return false;
  }
}

size_t contentLengthOf(std::string_view value) {
  value = quillform::base::trimAscii(value);
  size_t length = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
  return error == std::errc() && end == value.data() + value.size() ? length : 0;
}

long retryAfterSeconds(const std::string& value, long long now) {
  if (value.empty()) return -1;
  if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    if (value.size() > 9) return 999999999;
    return std::stol(value);
  }
  time_t when = curl_getdate(value.c_str(), nullptr);
  if (when < 0) return -1;
  return when <= now ? 0 : static_cast<long>(std::min<long long>(when - now, 999999999));
}

namespace {

HostPacer::Options pacing(const Client::Options& s) {
  HostPacer::Options p;
  p.rate = s.rate;
  p.floorShare = s.floorShare;
  p.climbAfter = s.climbAfter;
  return p;
}

}  // namespace

Client::Client(Options settings) : settings_(std::move(settings)), pacer_(pacing(settings_)) {}

bool Client::sleepFor(double seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                      std::chrono::duration<double>(seconds));
  while (!cancelled_) {
    auto now = std::chrono::steady_clock::now();
    if (now >= until) return true;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(100)));
  }
  return false;
}

FetchResult Client::get(const std::string& url, const RequestOptions& options) {
  using Clock = std::chrono::steady_clock;
  FetchResult got;
  const std::string host = hostOf(url);
  double backoff = 1;
  while (true) {
    if (!pacer_.acquire(host, &cancelled_, options.deadline)) {
      got.outOfTime = !cancelled_;
      if (got.attempts == 0) {
        got.http.failure = FetchFailure::kRequest;
        got.http.error = "GET " + url + (cancelled_ ? ": interrupted" : ": out of time");
      }
      return got;
    }
    const Clock::time_point sentAt = Clock::now();
    ++got.attempts;
    const bool bounded = deadlineBounds(options);
    got.http = httpGet(url, options);
    const bool tooMany = got.http.failure == FetchFailure::kStatus && got.http.response.status == 429;
    long asked = retryAfterSeconds(got.http.response.retryAfter, static_cast<long long>(std::time(nullptr)));
    if (tooMany) {
      pacer_.slowDown(host, asked > 0 ? static_cast<double>(asked) : 0.0, sentAt);
    } else if (got.http.response.status != 0 && got.http.response.status < 500) {
      pacer_.answered(host, sentAt);  // a host in trouble says nothing of the rate
    }
    if (got.http.timedOut && (bounded || Clock::now() >= options.deadline)) got.outOfTime = true;
    if (got.http.failure == FetchFailure::kNone || !isPassingFault(got.http)) return got;

    if (got.attempts > settings_.retries || cancelled_) return got;
    if (asked > settings_.maxWaitSeconds) {
      got.http.error += " (Retry-After of " + std::to_string(asked) + " s is over the " +
                        std::to_string(settings_.maxWaitSeconds) + " s limit)";
      return got;
    }
    double wait = std::min(jittered(backoff), static_cast<double>(settings_.maxWaitSeconds));
    wait = std::max(wait, static_cast<double>(asked));
    backoff *= 2;
    if (options.deadline != Clock::time_point::max() &&
        Clock::now() + std::chrono::duration<double>(wait) >= options.deadline) {
      got.outOfTime = true;
      return got;
    }
    if (!sleepFor(wait)) return got;
  }
}

}  // namespace forum2md
