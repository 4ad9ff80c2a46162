/*
 * Builds the text of a redirect map for one forum and writes it to a file or standard output.
 * runRedirects loads the site index, picks the forum with mainForum and passes both to
 * redirectMap, which chooses one of three writers. The nginx and apache writers recognise an old
 * address by pattern and look its id up in a table, while the netlify writer spells out the
 * addresses for each id. The writers only read the index and return a string, so nothing is
 * written until the whole map is ready.
 */
#include "forum/links/redirects.h"

#include <unistd.h>

#include <map>

#include "base/io.h"
#include "converter/log.h"
#include "forum/output/files.h"
#include "forum/state/logtext.h"
#include "forum/links/relink.h"

namespace forum2md {
namespace {

// The folder the forum's pages are under ("/", "/bbs/").
std::string forumFolder(std::string_view forum) {
  // The first slash must be the one after the host, so `forum` has to come without a scheme:
  // "host/bbs/" gives "/bbs/", and a bare "host" gives "/".
  size_t slash = forum.find('/');
  return slash == std::string_view::npos ? "/" : std::string(forum.substr(slash));
}

// Makes a folder name match literally: "/a.b/" becomes "/a\.b/", where an unescaped dot would
// match any character.
std::string regexEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::string_view(".^$|()[]{}*+?\\").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// A query parameter `name=value` anywhere in a query, "&" or "&amp;" (or
// ";") between them: the part of a regular expression after the "?".
std::string param(std::string_view name, std::string_view value) {
  // The optional prefix must end in "&" or ";", so a search for tid does not match inside
  // "ptid=5". The closing group makes the value end there: "mod=viewthreads" does not pass for
  // "mod=viewthread".
  return "(?:[^#]*[&;])?" + std::string(name) + "=" + std::string(value) + "(?:[&;#]|$)";
}
// A lookahead uses up no text, so the pattern after it starts again right behind the "?". That is
// what makes "tid=5&mod=viewthread" match as well as the other order.
std::string hasParam(std::string_view name, std::string_view value) { return "(?=" + param(name, value) + ")"; }

// The regular expressions that take a thread's (kind 't') or board's
// ('b') id out of "path?query" of an old address under `folder`, as
// named capture `id`.
std::vector<std::string> idPatterns(char kind, std::string_view folder) {
  // The patterns run against "$uri?$args", which holds a "?" even when the query is empty. The
  // path forms therefore end in "\?" to mark the end of the path: "/bbs/thread-12-1-1.html" is
  // tested as "/bbs/thread-12-1-1.html?".
  const std::string f = "^" + regexEscaped(folder);
  const std::string id = "(?<id>\\d{1,18})";
  if (kind == 't') {
    return {
        f + "thread-" + id + "-\\d+-\\d+\\.html\\?",
        f + "forum\\.php\\?" + hasParam("mod", "viewthread") + param("tid", id),
        f + "viewthread\\.php\\?" + param("tid", id),
        f + "forum\\.php\\?" + hasParam("mod", "redirect") + hasParam("goto", "findpost") + param("ptid", id),
        f + "redirect\\.php\\?" + hasParam("goto", "findpost") + param("ptid", id),
        f + "archiver/(?:index\\.php)?\\?tid-" + id + "(?:-page-\\d+)?\\.html",
        f + "archiver/tid-" + id + "(?:-page-\\d+)?\\.html\\?",
    };
  }
  return {
      f + "forum-" + id + "-\\d+\\.html\\?",
      f + "forum\\.php\\?" + hasParam("mod", "forumdisplay") + param("fid", id),
      f + "forumdisplay\\.php\\?" + param("fid", id),
      f + "archiver/(?:index\\.php)?\\?fid-" + id + "(?:-page-\\d+)?\\.html",
      f + "archiver/fid-" + id + "(?:-page-\\d+)?\\.html\\?",
  };
}

// Calls `each` with id and address for the threads whose forum equals `forum` exactly, in the
// order of the index. The spelling must be the index's own, as mainForum returns it.
template <class Each>
void forThreadsOf(const SiteIndex& site, std::string_view forum, Each each) {
  for (const SiteIndex::Thread& t : site.threads())
    if (t.forum == forum) each(t.tid, t.address);
}
template <class Each>
void forBoardsOf(const SiteIndex& site, std::string_view forum, Each each) {
  for (const SiteIndex::Board& b : site.boards())
    if (b.forum == forum) each(b.fid, b.address);
}

// The hash sizes nginx needs for a map of `count` keys of up to `longest`
// bytes (values are pointers): a table of up to twice the keys, buckets
// that hold a key with room.
std::pair<size_t, size_t> nginxHashSizes(size_t count, size_t longest) {
  // Doubles from 2048 until it covers twice the keys: 3000 keys need 6000, so 2048, 4096, 8192. Up
  // to 1024 keys stay at 2048.
  size_t max = 2048;
  while (max < 2 * count) max *= 2;
  // With 18-byte ids 42 bytes are needed and 64 is enough; a 41-byte key would need 65 and get
  // 128.
  size_t bucket = 64;
  while (bucket < longest + 24) bucket *= 2;
  return {max, bucket};
}

// A request passes through a chain of maps: address to id, id to new address, and the two
// addresses to one target. The id tables are built first, in `body`, because the comment at the
// top of the output states their counts and hash sizes.
std::string nginxMap(const SiteIndex& site, std::string_view forum) {
  const std::string folder = forumFolder(forum);
  size_t threads = 0, boards = 0, longest = 0;
  std::string body;
  body.reserve(site.threads().size() * 40);
  auto entry = [&](const std::string& id, const std::string& address) {
    body += "    ";
    body += id;
    body += " \"";
    body += address;
    body += "\";\n";
    longest = std::max(longest, id.size());
  };
  body += "map $forum2md_tid $forum2md_thread {\n    default \"\";\n";
  forThreadsOf(site, forum, [&](const std::string& id, const std::string& a) { entry(id, a), ++threads; });
  body += "}\n\nmap $forum2md_fid $forum2md_board {\n    default \"\";\n";
  forBoardsOf(site, forum, [&](const std::string& id, const std::string& a) { entry(id, a), ++boards; });
  body += "}\n";

  // The hash settings apply to each map separately, so the larger of the two tables counts, not
  // their sum.
  const auto [max, bucket] = nginxHashSizes(std::max(threads, boards), longest);
  std::string out =
      "# Redirects from the old forum's addresses to the new site (forum2md -redirects nginx):\n"
      "# " + std::to_string(threads) + " threads and " + std::to_string(boards) + " boards of " +
      std::string(forum) + ".\n"
      "#\n"
      "# Include this file in the http block, after these settings there (the\n"
      "# map of " + std::to_string(threads) + " thread ids needs them):\n"
      "#\n"
      "#   map_hash_max_size " + std::to_string(max) + ";\n"
      "#   map_hash_bucket_size " + std::to_string(bucket) + ";\n"
      "#   include /etc/nginx/forum2md-redirects.conf;\n"
      "#\n"
      "# and add to the server block of the old forum's host:\n"
      "#\n"
      "#   if ($forum2md_target) { return 301 $forum2md_target; }\n"
      "#\n"
      "# Query forms are matched on their id parameter, in any order among the\n"
      "# others; path forms on the path.\n\n";
  for (char kind : {'t', 'b'}) {
    out += kind == 't' ? "map \"$uri?$args\" $forum2md_tid {\n    default \"\";\n"
                       : "map \"$uri?$args\" $forum2md_fid {\n    default \"\";\n";
    // The quotes are needed: the patterns hold braces and semicolons, which nginx would otherwise
    // read as its own syntax.
    for (const std::string& pattern : idPatterns(kind, folder)) out += "    \"~" + pattern + "\" $id;\n";
    out += "}\n\n";
  }
  out += body;
  // Joins both lookups with "|" so that one variable tells the result. A known thread gives "/p/|"
  // and the first pattern takes "/p/"; a known board gives "|/b/" and the second takes "/b/". With
  // neither, the text is just "|", the target stays empty and the `if` in the server block does
  // not redirect.
  out += "\nmap \"$forum2md_thread|$forum2md_board\" $forum2md_target {\n    default \"\";\n"
         "    \"~^(?<thread>[^|]+)\\|\" $thread;\n"
         "    \"~^\\|(?<board>[^|]+)$\" $board;\n}\n";
  return out;
}

// One file serves as both the lookup table and its instructions: the rules are written as "#"
// lines, which a RewriteMap text file skips.
std::string apacheMap(const SiteIndex& site, std::string_view forum) {
  const std::string f = "^" + regexEscaped(forumFolder(forum));
  std::string out =
      "# Redirects from the old forum's addresses to the new site (forum2md -redirects apache):\n"
      "# a RewriteMap text map, \"t<thread id>\" and \"b<board id>\" to the new address.\n"
      "#\n"
      "# Add to the virtual host of the old forum's host (mod_rewrite on; the path of\n"
      "# this file in place of /etc/apache2/forum2md-redirects.txt; for a large map,\n"
      "# `httxt2dbm -i forum2md-redirects.txt -o forum2md-redirects.dbm` and \"dbm:\"):\n"
      "#\n"
      "#   RewriteEngine On\n"
      "#   RewriteMap forum2md \"txt:/etc/apache2/forum2md-redirects.txt\"\n";
  const std::string id = "(\\d{1,18})";
  // QUERY_STRING has no leading "?", so a parameter starts at the beginning or after a separator.
  // The groups here capture nothing, which leaves the id as the first capture.
  const std::string q = "(?:^|[&;])";
  const std::string e = "(?:[&;]|$)";
  struct Form {
    char kind;
    std::string path;                  // the REQUEST_URI pattern, or with the id
    std::vector<std::string> queries;  // QUERY_STRING patterns; the id in the last
  };
  // Each query pattern becomes a condition of its own on the whole query, so the order of the
  // parameters is free without lookaheads. "%1" refers to the last condition matched, so the id
  // must be in the last query, or in the path when there are no queries.
  const std::vector<Form> forms = {
      {'t', f + "thread-" + id + "-\\d+-\\d+\\.html$", {}},
      {'t', f + "forum\\.php$", {q + "mod=viewthread" + e, q + "tid=" + id + e}},
      {'t', f + "viewthread\\.php$", {q + "tid=" + id + e}},
      {'t', f + "forum\\.php$", {q + "mod=redirect" + e, q + "goto=findpost" + e, q + "ptid=" + id + e}},
      {'t', f + "redirect\\.php$", {q + "goto=findpost" + e, q + "ptid=" + id + e}},
      {'t', f + "archiver/(?:index\\.php)?$", {"^tid-" + id + "(?:-page-\\d+)?\\.html"}},
      {'t', f + "archiver/tid-" + id + "(?:-page-\\d+)?\\.html$", {}},
      {'b', f + "forum-" + id + "-\\d+\\.html$", {}},
      {'b', f + "forum\\.php$", {q + "mod=forumdisplay" + e, q + "fid=" + id + e}},
      {'b', f + "forumdisplay\\.php$", {q + "fid=" + id + e}},
      {'b', f + "archiver/(?:index\\.php)?$", {"^fid-" + id + "(?:-page-\\d+)?\\.html"}},
      {'b', f + "archiver/fid-" + id + "(?:-page-\\d+)?\\.html$", {}},
  };
  for (const Form& form : forms) {
    out += "#   RewriteCond \"%{REQUEST_URI}\" \"" + form.path + "\"\n";
    for (const std::string& query : form.queries) out += "#   RewriteCond \"%{QUERY_STRING}\" \"" + query + "\"\n";
    // Looks up "t12" or "b12"; the letter keeps thread 12 and board 12 apart in the shared table.
    // An unknown id gives an empty text, which fails "^(/.*)$", so no redirect follows. On a
    // match, "%1" now holds the new address for the rule below.
    out += std::string("#   RewriteCond \"${forum2md:") + form.kind + "%1}\" \"^(/.*)$\"\n";
    // NE keeps a percent sign in the address from being escaped again, and QSD drops the old
    // query, which would otherwise be carried over to the new address.
    out += "#   RewriteRule \"^\" \"%1\" [R=301,L,NE,QSD]\n";
  }
  out += "\n";
  forThreadsOf(site, forum, [&](const std::string& tid, const std::string& a) { out += "t" + tid + " " + a + "\n"; });
  forBoardsOf(site, forum, [&](const std::string& fid, const std::string& a) { out += "b" + fid + " " + a + "\n"; });
  return out;
}

// Ids are written out instead of looked up, so the file grows by seven lines a thread and five a
// board. The folder is not escaped, since these are plain paths and not regular expressions.
std::string netlifyMap(const SiteIndex& site, std::string_view forum) {
  const std::string f = forumFolder(forum);
  std::string out =
      "# Redirects from the old forum's addresses to the new site (forum2md -redirects netlify):\n"
      "# put this file in the site's publish folder as _redirects (with Hugo: static/_redirects).\n"
      "# 301! redirects even where a page (an alias) is at the old path.\n";
  // Gives lines such as "/bbs/viewthread.php  tid=12  /p/  301!"; a path form leaves the query
  // column out.
  auto line = [&out](const std::string& from, const std::string& query, const std::string& to) {
    out += from;
    if (!query.empty()) out += "  " + query;
    out += "  " + to + "  301!\n";
  };
  forThreadsOf(site, forum, [&](const std::string& tid, const std::string& a) {
    line(f + "thread-" + tid + "-*", "", a);
    line(f + "forum.php", "mod=viewthread tid=" + tid, a);
    line(f + "viewthread.php", "tid=" + tid, a);
    line(f + "forum.php", "mod=redirect goto=findpost ptid=" + tid, a);
    line(f + "redirect.php", "goto=findpost ptid=" + tid, a);
    line(f + "archiver/tid-" + tid + ".html", "", a);
    line(f + "archiver/tid-" + tid + "-page-*", "", a);
  });
  forBoardsOf(site, forum, [&](const std::string& fid, const std::string& a) {
    line(f + "forum-" + fid + "-*", "", a);
    line(f + "forum.php", "mod=forumdisplay fid=" + fid, a);
    line(f + "forumdisplay.php", "fid=" + fid, a);
    line(f + "archiver/fid-" + fid + ".html", "", a);
    line(f + "archiver/fid-" + fid + "-page-*", "", a);
  });
  return out;
}

}  // namespace

std::optional<RedirectFormat> parseRedirectFormat(std::string_view name) {
  if (name == "nginx") return RedirectFormat::kNginx;
  if (name == "apache") return RedirectFormat::kApache;
  if (name == "netlify") return RedirectFormat::kNetlify;
  return std::nullopt;
}

// Counts threads by forum and keeps the highest count. The map is in name order and only a larger
// count replaces the best, so on a tie the first name wins.
std::string mainForum(const SiteIndex& site) {
  std::map<std::string_view, size_t> counts;
  for (const SiteIndex::Thread& t : site.threads()) ++counts[t.forum];
  std::string_view best;
  size_t most = 0;
  for (const auto& [forum, count] : counts)
    if (count > most) best = forum, most = count;
  return std::string(best);
}

std::string redirectMap(RedirectFormat format, const SiteIndex& site, std::string_view forum) {
  switch (format) {
    case RedirectFormat::kNginx: return nginxMap(site, forum);
    case RedirectFormat::kApache: return apacheMap(site, forum);
    // The default also takes kNetlify, so a new format needs its own case or it would be written
    // as a netlify file.
    default: return netlifyMap(site, forum);
  }
}

// Checks the format before any disk access, then stops at the first failure. An index without
// threads is no failure: the forum is then "" and a map without thread entries is still written.
int runRedirects(const RedirectOptions& options) {
  std::optional<RedirectFormat> format = parseRedirectFormat(options.format);
  if (!format) {
    logPrintable("unknown redirect map format \"" + options.format + "\" (nginx, apache or netlify)");
    return 2;
  }
  dom::Result<std::string> sitePath = sitePathFor(options.dir, options.sitePath);
  if (!sitePath.ok()) {
    logPrintable(sitePath.error);
    return 1;
  }
  dom::Result<SiteIndex> site = SiteIndex::load(options.dir, sitePath.value);
  if (!site.ok()) {
    logPrintable(site.error);
    return 1;
  }
  const std::string forum = mainForum(site.value);
  size_t others = 0;
  for (const SiteIndex::Thread& t : site.value.threads()) others += t.forum != forum;
  const std::string map = redirectMap(*format, site.value, forum);
  if (options.out.empty()) {
    if (quillform::base::writeAll(STDOUT_FILENO, map) != 0) return 1;
  } else {
    // The temporary file is made in the target's own folder, so that it can be renamed into place
    // within one file system. Mode 0644 lets other accounts, such as the web server's, read the
    // result.
    dom::Result<TempFile> temp = writeTemp(forum2md::folderOf(options.out), map, 0644);
    // Both steps report through one string, where empty means success; placeFile runs only when
    // the temporary file was written.
    std::string e = temp.ok() ? placeFile(temp.value, options.out) : temp.error;
    if (!e.empty()) {
      logPrintable(e);
      return 1;
    }
  }
  // Reached only after the map was written. Left-out threads are reported but do not change the
  // exit status.
  if (others > 0)
    logPrintable(std::to_string(others) + " threads of other forums than " + forum +
                 " left out (a map holds one forum's)");
  quillform::logLine("redirects: " + std::to_string(site.value.threads().size() - others) + " threads, " +
                     std::to_string(site.value.boards().size()) + " boards");
  return 0;
}

}  // namespace forum2md
