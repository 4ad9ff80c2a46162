// The cookie file a run sends its cookies from (-cookies): a Netscape
// cookies.txt, as browsers' export add-ons and curl write it. The client
// hands the file to the HTTP library; this module only says whether a file
// holds any cookie the library will read, so that a file of another format
// is refused before the run starts instead of sending no cookie at all.
#ifndef FORUM2MD_FORUM_NET_COOKIES_H_
#define FORUM2MD_FORUM_NET_COOKIES_H_

#include <cstddef>
#include <string>
#include <string_view>

#include <quillform/dom.h>

namespace forum2md {

namespace dom = quillform::dom;

// The format, as messages name it.
constexpr std::string_view kCookieFormat =
    "a Netscape cookies.txt: one cookie a line, its domain, TRUE or FALSE (for subdomains), path, TRUE or "
    "FALSE (secure only), expiry (seconds since 1970, 0 for a session cookie), name and value, separated by "
    "tabs";

// Whether `line` (without its newline; a carriage return at its end is
// ignored) is one cookie of the format: six or seven tab-separated fields
// (the value may be missing) with a domain, TRUE/FALSE flags (any case), a
// whole-number expiry and a name; a "#HttpOnly_" before the domain is part
// of the format, other "#" lines are comments. A "Set-Cookie:" header line
// with a name=value pair counts too (the library reads those as well).
bool isCookieLine(std::string_view line);

// Files are read this far at most in search of a cookie line.
constexpr size_t kMaxCookieScanBytes = 64 << 20;

// Whether the file at `path` holds one cookie line at least, reading it up
// to the first one. Fails with "cannot read the cookie file PATH: <reason>"
// when it cannot be read.
[[nodiscard]] dom::Result<bool> hasCookieLine(const std::string& path);

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_NET_COOKIES_H_
