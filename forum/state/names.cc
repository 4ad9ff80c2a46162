/*
 * Makes the name of a post's file or folder from its title and address, and keeps two threads of a
 * run from getting the same one. A base name comes from the title, or failing that from the thread
 * id or a digest of the address. PostNames then either keeps the name the logs give the thread or
 * tries numbered candidates. Both ways end in giveHere, whose map under mutex_ is shared by all
 * callers.
 */
#include "forum/state/names.h"

#include <re2/re2.h>

#include <algorithm>

#include "base/ascii.h"
#include "base/pattern.h"
#include "forum/net/address.h"
#include "forum/output/digest.h"
#include "forum/output/files.h"
#include "forum/output/translit.h"

namespace forum2md {
namespace {

constexpr std::string_view kBundleIndex = "/index.md";

struct NamePatterns {
  quillform::base::Pattern notAlphanumeric{"[^a-zA-Z0-9]+"};
};

const NamePatterns& patterns() { return quillform::base::patterns<NamePatterns>(); }

// `slug` cut to `size` bytes when longer, without the dashes then left at
// its end.
void cutSlug(std::string& slug, size_t size) {
  if (slug.size() > size) slug.resize(size);
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
}

}  // namespace

// Each run of other characters becomes one dash, and dashes at the ends go: "Hello, World! (2)"
// gives "hello-world-2". A title without ASCII letters or digits gives "", which callers must
// handle.
std::string titleSlug(std::string_view title) {
  std::string name(title);
  RE2::GlobalReplace(&name, patterns().notAlphanumeric, "-");
  const size_t first = name.find_first_not_of('-');
  if (first == std::string::npos) return "";
  const size_t last = name.find_last_not_of('-');
  return quillform::base::asciiLower(name.substr(first, last - first + 1));
}

dom::Result<std::string> outputName(std::string_view title) {
  const std::string slug = titleSlug(title);
  if (slug.empty()) return dom::Result<std::string>::failure("outfile not found");
  return dom::Result<std::string>::success("./" + slug + ".md");
}

std::string translitSlug(std::string_view title) {
  std::string slug = titleSlug(transliterate(title));
  if (slug.size() <= kMaxTranslitSlugBytes) return slug;
  // Cuts at a word boundary. The search includes the byte just past the limit, so a word ending
  // exactly there is kept: "hello-world-2" would become "hello-world" with a limit of 11, but
  // "hello" with 10. A single overlong word is cut at the limit.
  const size_t dash = slug.rfind('-', kMaxTranslitSlugBytes);
  cutSlug(slug, dash == std::string::npos || dash == 0 ? kMaxTranslitSlugBytes : dash);
  return slug;
}

std::string postBaseName(std::string_view url, std::string_view title, bool byId) {
  if (!byId) {
    std::string slug = titleSlug(title);
    cutSlug(slug, kMaxBaseNameBytes);
    if (!slug.empty()) return slug;
  }
  std::string id = threadIdOf(url);
  // 7 is the length of "thread-", so the whole name stays within kMaxBaseNameBytes.
  if (!id.empty() && id.size() <= kMaxBaseNameBytes - 7) return "thread-" + id;
  return hexDigestOf(url, 12);
}

// The first candidate has no number: "a.md", then "a-2.md", "a-3.md"; folders are the same without
// ".md".
std::string candidateName(const std::string& base, int n, bool folder) {
  const std::string name = n == 1 ? base : base + "-" + std::to_string(n);
  return folder ? name : name + ".md";
}

// Accepts only an entry directly in the directory: a slash or a leading dot is refused. As a
// bundle "a/index.md" passes and "a/b/index.md" does not; as a file, ".md" alone is too short.
bool isUsableName(std::string_view name, bool bundle) {
  if (bundle) {
    if (!name.ends_with(kBundleIndex)) return false;
    name.remove_suffix(kBundleIndex.size());
    return !name.empty() && name.find('/') == std::string_view::npos && name.front() != '.';
  }
  return name.size() > 3 && name.ends_with(".md") && name.find('/') == std::string_view::npos &&
         name.front() != '.';
}

std::string entryOf(std::string_view name, bool bundle) {
  if (bundle && name.ends_with(kBundleIndex)) name.remove_suffix(kBundleIndex.size());
  return std::string(name);
}

std::string PostNames::baseNameOf(std::string_view url, std::string_view title) const {
  if (rules_.byTranslit) return postBaseName(url, translitSlug(title), rules_.byId);
  return postBaseName(url, title, rules_.byId);
}

// True for the base name, alone or with a number of up to 7 digits that does not start with 0. For
// base "a", "a.md" and "a-12.md" fit, "a-012.md" and "a-b.md" do not.
bool PostNames::fitsRules(std::string_view name, std::string_view url, std::string_view title) const {
  std::string_view entry = name;
  const std::string_view suffix = rules_.bundle ? kBundleIndex : std::string_view(".md");
  if (!entry.ends_with(suffix)) return false;
  entry.remove_suffix(suffix.size());
  const std::string base = baseNameOf(url, title);
  if (entry == base) return true;
  if (!entry.starts_with(base + "-")) return false;
  const std::string_view number = entry.substr(base.size() + 1);
  return !number.empty() && number.size() <= 7 && number.front() != '0' &&
         std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Returns "" when the logged name is empty or unusable, when the logs later give it to another
// thread, or when another thread already got it in this run.
std::string PostNames::keptName(ThreadKey key) {
  std::string name(resume_.find(key).file);
  if (!isUsableName(name, rules_.bundle) || resume_.namedLaterForAnother(key, name)) return "";
  return giveHere(name, key) ? name : "";
}

dom::Result<std::string> PostNames::newName(const std::string& url, ThreadKey key, std::string_view title,
                                            const Take& take) {
  using R = dom::Result<std::string>;
  const std::string base = baseNameOf(url, title);
  // Starting past the numbers already used spares threads with a common title from probing them
  // all again.
  for (int n = firstUntried(base); n <= kMaxNumber; ++n) {
    const std::string claim = candidateName(base, n, rules_.bundle);
    if (pathExists(dir_ + "/" + claim)) continue;
    const std::string name = rules_.bundle ? claim + std::string(kBundleIndex) : claim;
    // A name the logs give another thread stays that thread's, its file
    // deleted or not.
    if (resume_.namedForAnother(key, name) || !giveHere(name, key)) continue;
    std::string e = take(name);
    if (e.empty()) {
      triedUpTo(base, n);
      return R::success(name);
    }
    // kNameTaken moves on to the next number; any other error ends the search.
    if (e != kNameTaken) return R::failure(e);
  }
  return R::failure("no free name for " + base + " in " + dir_);
}

// Only a starting hint: two callers may read the same number, and giveHere then lets just one
// thread have the name.
int PostNames::firstUntried(const std::string& base) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = nextNumber_.find(base);
  return it == nextNumber_.end() ? 1 : it->second;
}

void PostNames::triedUpTo(const std::string& base, int n) {
  std::lock_guard<std::mutex> lock(mutex_);
  int& next = nextNumber_[base];
  // Callers can report out of order: if 6 is reported before 5, the next number stays 7.
  next = std::max(next, n + 1);
}

bool PostNames::giveHere(const std::string& name, ThreadKey key) {
  std::lock_guard<std::mutex> lock(mutex_);
  // emplace leaves an existing entry alone, so the first thread keeps the name, and asking again
  // with the same key succeeds.
  auto [it, added] = given_.emplace(name, key);
  return added || it->second == key;
}

}  // namespace forum2md
