// Redirect maps: every old address form of every thread and board of a
// forum that the run logs say is on the new site, mapped to its new
// address, permanently (301), for the web server that takes over the old
// forum's host:
// - nginx: a file of `map` blocks for the http block; the query forms are
//   matched on the thread's (or board's) id parameter, in any order among
//   the others, the path forms on the path; one hashed map from id to
//   address each for threads and boards;
// - apache: a RewriteMap text map ("t<tid> address", "b<fid> address"),
//   with the rewrite rules in its top comment;
// - netlify: a `_redirects` file, one line per form and thread.
// Each file's top comment gives the server lines to add, commented.
#ifndef FORUM2MD_FORUM_LINKS_REDIRECTS_H_
#define FORUM2MD_FORUM_LINKS_REDIRECTS_H_

#include <string>
#include <string_view>

#include "forum/links/site.h"

namespace forum2md {

enum class RedirectFormat { kNginx, kApache, kNetlify };

// "nginx", "apache", "netlify"; nullopt for anything else.
std::optional<RedirectFormat> parseRedirectFormat(std::string_view name);

// The map of `site`'s threads and boards of the forum `forum` (its path
// part gives the folder the old addresses are under) in `format`.
std::string redirectMap(RedirectFormat format, const SiteIndex& site, std::string_view forum);

// The forum of most threads in `site` ("" when it has none).
std::string mainForum(const SiteIndex& site);

struct RedirectOptions {
  std::string format;
  std::string dir;
  std::string sitePath;  // "" for defaultSitePath(dir)
  std::string out;       // "" for standard output
};

// forum2md -redirects FORMAT -dir DIR [-site-path PATH] [-o FILE]: the map
// written to FILE (through a temporary file renamed over it) or standard
// output; one line on standard error with the counts. Threads of other
// forums than the main one are left out, with a line saying how many.
// Gives the exit status (0, 1 on a failure, 2 for an unknown format).
int runRedirects(const RedirectOptions& options);

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_LINKS_REDIRECTS_H_
