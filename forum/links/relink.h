// The link pass: in the posts of a directory, each link to a thread or a
// board of the same forum whose post (or category page) is on the new site
// is made to point there. A link to a reply (findpost, or "#pid<pid>" of a
// thread's page) lands on the reply's heading, "<post>#pid<pid>", when the
// post holds that reply. Other links, the front matter, code blocks and
// code spans are left exactly as they are; a second pass changes nothing.
//
// It runs at the end of batch runs that wrote posts and on its own
// (forum2md -relink DIR). Which thread is in which post comes from the run
// logs (site.h).
#ifndef FORUM2MD_FORUM_LINKS_RELINK_H_
#define FORUM2MD_FORUM_LINKS_RELINK_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "forum/links/site.h"

namespace forum2md {

// The site address that the link `link` (as written in a post's Markdown:
// absolute or relative to `postUrl`, "&amp;" or "&" between parameters)
// points at on the new site; nullopt when it is not a link to a thread,
// a reply or a board of the index, or when `link` is relative and
// `postUrl` not absolute.
std::optional<std::string> newLinkTarget(std::string_view link, std::string_view postUrl, const SiteIndex& site);

// `markdown` with the destination of each inline link ("[text](dest)",
// "[text](<dest> "title")") and autolink ("<http://...>") that
// newLinkTarget gives an address for replaced by it; `changed` (when set)
// gets how many were.
std::string rewriteLinks(std::string_view markdown, std::string_view postUrl, const SiteIndex& site,
                         size_t* changed = nullptr);

// What a pass did.
struct RelinkCount {
  size_t posts = 0;      // posts read
  size_t rewritten = 0;  // posts written again
  size_t links = 0;      // links changed
};

// The pass over the posts the index names in `dir`: each post whose links
// change is written again as batch runs write posts (a temporary file
// beside it, synced, renamed over it, keeping its mode); a post another
// run writes again while it is read is left to that run. Fails on the first
// post that cannot be read or written.
[[nodiscard]] dom::Result<RelinkCount> relinkPosts(const std::string& dir, SiteIndex& site);

// The site path a pass over `dir` uses: `sitePath` when given, else
// defaultSitePath(dir) (which fails saying why).
[[nodiscard]] dom::Result<std::string> sitePathFor(const std::string& dir, const std::string& sitePath);

// forum2md -relink DIR [-site-path PATH]: the pass over DIR, ending with
// one line "relinked: L links in R of P posts". Gives the exit status: 0,
// or 1 when the run logs or a post cannot be read or written, or no site
// path can be had (the line says why).
int runRelink(const std::string& dir, const std::string& sitePath);

// The pass at the end of a batch run over `dir` that wrote posts; fails
// when a post or a run log cannot be read or written. Without a site path
// it rewrites nothing and gives the line to print about it when some post
// has a link it would rewrite ("" otherwise, and after a pass).
// `ownLog` is the run's own log, read with those in `dir`.
[[nodiscard]] dom::Result<std::string> relinkAfterBatch(const std::string& dir, const std::string& sitePath,
                                                        const std::string& ownLog);

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_LINKS_RELINK_H_
