// curl's URL handles and the strings curl hands out, owned by unique_ptr so
// that every return frees them, and the one call that reads a URL part.
#ifndef QUILLFORM_BASE_CURL_URL_H_
#define QUILLFORM_BASE_CURL_URL_H_

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

namespace quillform::base {

struct CurlUrlCleanup {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlCleanup>;

struct CurlFree {
  void operator()(char* p) const { curl_free(p); }
};
using CurlText = std::unique_ptr<char, CurlFree>;

// The part `what` of `url` as curl gives it with `flags`; nullopt when curl
// has none or fails.
inline std::optional<std::string> urlPart(CURLU* url, CURLUPart what, unsigned int flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(url, what, &raw, flags) != CURLUE_OK || raw == nullptr) return std::nullopt;
  CurlText owned(raw);
  return std::string(owned.get());
}

}  // namespace quillform::base

#endif  // QUILLFORM_BASE_CURL_URL_H_
