/*
 * Reduces an address to the host and port that tell one forum from another, by cutting up the
 * normalized origin that originOf returns. sameSite compares two such results as plain strings.
 */
#include "forum/net/site.h"

#include <string_view>

#include "forum/net/address.h"

namespace forum2md {

std::string siteOf(const std::string& url) {
  // originOf gives "scheme://host:port", lower-cased, the port written out.
  const std::string origin = originOf(url);
  const size_t sep = origin.find("://");
  const size_t colon = origin.rfind(':');
  // Without a port, the last colon is the scheme's own, at sep, so this test gives "".
  if (sep == std::string::npos || colon == std::string::npos || colon < sep + 3) return "";
  const std::string_view scheme = std::string_view(origin).substr(0, sep);
  std::string_view host = std::string_view(origin).substr(sep + 3, colon - sep - 3);
  const std::string_view port = std::string_view(origin).substr(colon + 1);
  if (host.starts_with("www.") && host.size() > 4) host.remove_prefix(4);
  std::string site(host);
  const bool defaultPort = (scheme == "http" && port == "80") || (scheme == "https" && port == "443");
  if (!defaultPort && !port.empty()) site.append(":").append(port);
  return site;
}

bool sameSite(const std::string& a, const std::string& b) {
  const std::string site = siteOf(a);
  // Two unreadable addresses both give "" and must not match.
  return !site.empty() && site == siteOf(b);
}

}  // namespace forum2md
