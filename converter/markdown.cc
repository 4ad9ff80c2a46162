// The two fallback rules and the default URL resolver.
#include "converter/markdown.h"

#include <curl/curl.h>

#include <cctype>
#include <string>

#include "base/ascii.h"
#include "base/curl_url.h"
#include "converter/log.h"

namespace quillform {
namespace {

using base::CurlUrl;
using base::urlPart;

// True when `url` starts with a scheme: a letter, then letters, digits, "+",
// "-" or ".", then ":".
bool hasScheme(std::string_view url) {
  if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return false;
  for (size_t i = 1; i < url.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(url[i]);
    if (c == ':') return true;
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

}  // namespace

std::optional<std::string> ruleDefault(std::string_view content, const NodeSet&, const Options&) {
  return std::string(content);
}

std::optional<std::string> ruleKeep(std::string_view, const NodeSet& node, const Options&) {
  dom::Result<std::string> html = node.renderHtml();
  if (!html.ok()) {
    logLine("[Tolvaren/quillform] ruleKeep: error while rendering the element to html: " + html.error);
    return std::string();
  }
  return html.value;
}

std::string DefaultGetAbsoluteURL(const NodeSet&, const std::string& url, const std::string& domain) {
  if (domain.empty()) return url;
  CurlUrl u(curl_url());
  if (!u) return url;
  const unsigned int flags = CURLU_NON_SUPPORT_SCHEME;

  if (hasScheme(url)) {
    if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), flags) != CURLUE_OK) return url;
    if (base::equalsNoCase(urlPart(u.get(), CURLUPART_SCHEME).value_or(""), "data")) return url;
    if (urlPart(u.get(), CURLUPART_HOST).value_or("").empty() &&
        curl_url_set(u.get(), CURLUPART_HOST, domain.c_str(), 0) != CURLUE_OK)
      return url;
  } else {
    // No scheme: resolve against "http://domain/", which fills in the scheme
    // and, unless the URL names its own host ("//host/..."), the host.
    std::string base = "http://" + domain + "/";
    if (curl_url_set(u.get(), CURLUPART_URL, base.c_str(), flags) != CURLUE_OK) return url;
    if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), flags) != CURLUE_OK) return url;
  }
  return urlPart(u.get(), CURLUPART_URL).value_or(url);
}

}  // namespace quillform
