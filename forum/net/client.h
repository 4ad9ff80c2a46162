// HTTP GET for the tool. httpGet sends one request and reports how it
// ended; Client adds what a long run against one forum needs on top of it:
// a request rate per host shared by every caller, retries of passing faults
// with growing waits, and a host-wide slow-down after "429 Too Many
// Requests". One Client serves all jobs (and the image downloads) of a run;
// its calls are safe from any number of threads.
#ifndef FORUM2MD_FORUM_NET_CLIENT_H_
#define FORUM2MD_FORUM_NET_CLIENT_H_

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

#include "forum/net/pacer.h"

namespace forum2md {

// The User-Agent sent unless the caller gives another: "forum2md/<version>".
const std::string& defaultUserAgent();

// Settings of one request.
struct RequestOptions {
  std::string userAgent = defaultUserAgent();
  std::string cookieFile;   // Netscape cookies.txt sent to matching hosts; "" for none
  long timeoutSeconds = 0;  // limit for the whole request; 0 for none
  size_t maxBodyBytes = 0;  // limit of the body after decompression; 0 for none
  std::string referer;      // Referer header; "" sends none
  // The error text of a body over maxBodyBytes.
  std::string tooLargeError = "page too large";
  // No request starts, and none goes on, past this time; max() for none.
  // Client::get neither waits nor tries again past it.
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
};

// One finished HTTP GET.
struct HttpResponse {
  long status = 0;
  std::string contentType;  // the final response's Content-Type, "" if none
  std::string contentDisposition;  // the final response's Content-Disposition, "" if none
  std::string body;         // read only for status 200
  std::string retryAfter;   // the final response's Retry-After, "" if none
  // The final response's address when a redirect led there; "" when the
  // address asked for answered itself.
  std::string url;
};

// The address the relative links of `response`, the answer to a GET of
// `asked`, resolve against: where the redirects led, else `asked`.
inline const std::string& pageAddressOf(const HttpResponse& response, const std::string& asked) {
  return response.url.empty() ? asked : response.url;
}

// How a GET ended when it did not give a 200 response with its whole body.
enum class FetchFailure {
  kNone,
  kRequest,   // no usable response: connection, address, scheme, redirects, time-out
  kStatus,    // a final status other than 200; the body was not read
  kBody,      // status 200, but reading or decoding the body failed
  kTooLarge,  // status 200, but the body grew past maxBodyBytes; reading stopped
};

struct HttpResult {
  HttpResponse response;
  FetchFailure failure = FetchFailure::kNone;
  std::string error;   // "" on success
  bool timedOut = false;  // the request hit timeoutSeconds
  // The address can never be fetched: malformed, or of a scheme other than
  // http and https (a redirect's too). Never tried again.
  bool badAddress = false;
};

// One GET of `url` with libcurl: only http and https (also for redirects),
// at most 10 requests in all, a 30 s connection time limit, proxies from the
// environment, compressed bodies decoded. A final status other than 200
// stops the transfer before its body and gives the error
// "status code error:<code>". An option the library refuses (a time limit
// out of its range) fails the request, naming the option, before anything
// is sent. A response reached through redirects carries its own address.
// Call curl_global_init before the first use.
[[nodiscard]] HttpResult httpGet(const std::string& url, const RequestOptions& options = {});

// Whether a failed GET may succeed when tried again: failed connections,
// time-outs, broken bodies and the statuses 429, 500, 502, 503 and 504;
// never a bad address.
bool isPassingFault(const HttpResult& result);

// The wait a Retry-After value asks for, in seconds from `now` (a number of
// seconds or an HTTP date); -1 when the value is empty or unreadable. A date
// in the past asks for 0.
long retryAfterSeconds(const std::string& value, long long now);

// The length a Content-Length value announces ("  1234 "); 0 unless it is
// digits alone (no sign) that fit. The client reserves a body's buffer from
// it, never past the request's size limit.
size_t contentLengthOf(std::string_view value);

// A GET as Client::get made it: the last try's result and the number of
// tries.
struct FetchResult {
  HttpResult http;
  int attempts = 0;
  bool outOfTime = false;  // the request's deadline ended it (or kept it from starting)
};

class Client {
 public:
  struct Options {
    RequestOptions request;  // the defaults of every request
    int retries = 0;         // tries after the first for passing faults
    double rate = 0;         // requests per second to one host; 0 for no limit
    long maxWaitSeconds = 300;  // longest wait between tries
    // How far a host's rate falls after 429s and when it climbs back (see
    // HostPacer::Options).
    double floorShare = HostPacer::Options{}.floorShare;
    int climbAfter = HostPacer::Options{}.climbAfter;
  };

  explicit Client(Options settings);

  // GETs `url` with the client's request options, pacing the host and
  // trying passing faults again after 1 s, 2 s, 4 s, ... (with jitter, at
  // most maxWaitSeconds). A Retry-After is the least wait; one longer than
  // maxWaitSeconds ends the tries with an error saying so. A 429 also slows
  // the host for every caller (see HostPacer::slowDown); answers below 500
  // let it climb back. Stops waiting, and returns the last result, once
  // cancel() is called or when the options' deadline would pass (then
  // outOfTime is set; a request that could not start at all fails with
  // "GET <url>: out of time").
  [[nodiscard]] FetchResult get(const std::string& url) { return get(url, settings_.request); }
  [[nodiscard]] FetchResult get(const std::string& url, const RequestOptions& options);

  // Stops every wait of this client early: a wait in progress ends within a
  // tenth of a second and gets() give back what they have.
  void cancel() { cancelled_ = true; }
  bool cancelled() const { return cancelled_; }

  const Options& settings() const { return settings_; }
  HostPacer& pacer() { return pacer_; }

 private:
  // Sleeps `seconds` unless cancelled first; false when cancelled.
  bool sleepFor(double seconds);

  Options settings_;
  HostPacer pacer_;
  std::atomic<bool> cancelled_{false};
};

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_NET_CLIENT_H_
