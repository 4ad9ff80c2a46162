// The site of an address: which forum a link belongs to, whatever scheme
// or "www." name it was written with. A forum served on http:// and
// https://, or as example.com and www.example.com, is one site; another
// host or another port is another.
//
// Pure; safe from any thread.
#ifndef FORUM2MD_FORUM_NET_SITE_H_
#define FORUM2MD_FORUM_NET_SITE_H_

#include <string>

namespace forum2md {

// The lower-cased host of the absolute address `url` without a leading
// "www.", then ":" and the port when it is not the scheme's default:
// "http://WWW.Example.com/a" and "https://example.com:443/b" both give
// "example.com", "http://example.com:8080/" gives "example.com:8080". ""
// when `url` cannot be read as an absolute address.
std::string siteOf(const std::string& url);

// Whether two absolute addresses are on one site (and both readable).
bool sameSite(const std::string& a, const std::string& b);

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_NET_SITE_H_
