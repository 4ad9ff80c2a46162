// Post file names: how a post is called, and nothing else. A single run
// names a post after its title ("./<slug>.md"). A batch run gives each
// thread a base name (the title's slug, the transliterated title's slug,
// the thread id or a digest of the address), then keeps the name the run
// logs give the thread while it is that thread's, else takes the first
// free one of "<base>.md", "<base>-2.md", ... that neither the disk, nor
// this run, nor the logs give to another thread. This module only chooses: the caller takes a name on the
// disk (files.h) and records it in the run log.
#ifndef FORUM2MD_FORUM_STATE_NAMES_H_
#define FORUM2MD_FORUM_STATE_NAMES_H_

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include <quillform/dom.h>

#include "forum/state/runlog.h"

namespace forum2md {

namespace dom = quillform::dom;

// The title's ASCII letters and digits, every other run of characters made
// one "-", outer dashes removed, lower-cased. "" when nothing is left.
std::string titleSlug(std::string_view title);

// "./" + titleSlug(title) + ".md". Fails with "outfile not found" when
// the slug is empty.
[[nodiscard]] dom::Result<std::string> outputName(std::string_view title);

// Transliterated slugs longer than this are cut at a dash.
constexpr size_t kMaxTranslitSlugBytes = 80;

// The slug of the transliterated title (see transliterate): "上海币安难友维权"
// gives "shang-hai-bi-an-nan-you-wei-quan". At most kMaxTranslitSlugBytes
// long: a longer one is cut at its last dash within the limit (hard at the
// limit when it has none there). "" when nothing readable is left.
std::string translitSlug(std::string_view title);

// The base name (no ".md") of a post in a batch run. By title: the title's
// slug, cut to kMaxBaseNameBytes; when that is empty, or `byId`, the
// thread id of the address ("thread-<id>"), else the first 12 hex digits
// of the address's SHA-256.
std::string postBaseName(std::string_view url, std::string_view title, bool byId);
constexpr size_t kMaxBaseNameBytes = 200;

// The n-th name tried for a post of base name `base`: "<base>.md",
// "<base>-2.md", ...; for a bundle the folder "<base>", "<base>-2", ...
std::string candidateName(const std::string& base, int n, bool folder);

// Whether a file name from a run log may be written to: a plain ".md" name
// in the directory, or with bundles "<folder>/index.md"; never a name
// starting with a dot.
bool isUsableName(std::string_view name, bool bundle);

// What a post's name takes in the directory: the name itself, or with
// bundles its folder ("<folder>/index.md" gives "<folder>").
std::string entryOf(std::string_view name, bool bundle);

// How the posts of a batch run are named.
struct NameRules {
  bool byId = false;        // "thread-<id>" whatever the title
  bool byTranslit = false;  // from the transliterated title
  bool bundle = false;      // each post is "<name>/index.md"
};

// The names of one batch run's posts in `dir`, chosen from several threads
// at once. A name given to a thread in this run is never given to another
// in this run.
class PostNames {
 public:
  PostNames(std::string dir, NameRules rules, const ResumeState& resume)
      : dir_(std::move(dir)), rules_(rules), resume_(resume) {}

  // The base name of the thread of `url` under the rules.
  std::string baseNameOf(std::string_view url, std::string_view title) const;

  // Whether `name` is one of the names the rules give the thread of `url`
  // and `title`: "<base>.md" or "<base>-<n>.md" (folders with bundles).
  // False for a name given under other rules (another -name, an older title).
  bool fitsRules(std::string_view name, std::string_view url, std::string_view title) const;

  // The name the logs give the thread of `key`, when it is usable, the
  // logs give it to no other thread by a later record and this run has not
  // given it to another; it is then this thread's in this run. "" when the
  // thread needs a new name.
  std::string keptName(ThreadKey key);

  // Takes `name` for the thread: "" when taken, kNameTaken when someone
  // else holds it (the next name is tried), else the error.
  using Take = std::function<std::string(const std::string& name)>;
  static constexpr int kMaxNumber = 1000000;

  // The first candidate name of the thread's base name that is not on the
  // disk, not this run's name of another thread nor the logs' name of
  // another thread, and that `take` takes.
  // The numbers below one this run has given are not tried again, so that
  // many threads of one title cost no more than as many of different
  // titles. Fails with take's error, or when kMaxNumber names are taken.
  [[nodiscard]] dom::Result<std::string> newName(const std::string& url, ThreadKey key, std::string_view title,
                                                 const Take& take);

 private:
  // Notes that this run gives `name` to the thread of `key`; false when it
  // is this run's name of another thread.
  bool giveHere(const std::string& name, ThreadKey key);
  // The number to start from for `base`: 1, or one past the last given.
  int firstUntried(const std::string& base);
  // Notes that names of `base` up to number `n` are held.
  void triedUpTo(const std::string& base, int n);

  const std::string dir_;
  const NameRules rules_;
  const ResumeState& resume_;
  std::mutex mutex_;
  std::map<std::string, ThreadKey> given_;  // name -> its thread, in this run
  std::map<std::string, int> nextNumber_;     // base name -> first number not yet given
};

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_STATE_NAMES_H_
