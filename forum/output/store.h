// The content-addressed store a run keeps pictures and attachments in, and
// the links and bundle folders that reach its files.
//
// - A picture is saved once as `<h2>/<h16>.<ext>` (`<h16>` the first 16 hex
//   digits of the SHA-256 of its bytes, `<h2>` their first two), an
//   attachment as `<h2>/<h16>/<file>`, whichever posts and addresses use it.
//   A file appears whole and is never rewritten.
// - File names taken from the forum are made safe for a path first
//   (safeFileName); names read back from a run log are taken as paths only
//   when they have the store's form (isStoreName, isAttachmentStoreName).
// - A post links to a store file through a prefix ("../images/<h2>/…"), or,
//   in a bundle, to a hard link (or a copy) beside the post ("./<h16>.<ext>").
#ifndef FORUM2MD_FORUM_OUTPUT_STORE_H_
#define FORUM2MD_FORUM_OUTPUT_STORE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <quillform/dom.h>

namespace forum2md {

namespace dom = quillform::dom;

// Longest file name kept, in bytes.
constexpr size_t kMaxFileNameBytes = 200;

// `name` made safe as one file name in a folder: valid UTF-8; "/", "\",
// control characters (C0, DEL, C1) made "_"; the bidirectional embeddings,
// overrides and isolates (U+202A-U+202E, U+2066-U+2069) left out; each run
// of dots made one dot; white space and dots at either end removed (no
// leading dot, so no hidden file, no "." or ".."); a name Windows keeps for
// a device ("CON", "aux.txt", "LPT1") given a leading "_"; at most
// kMaxFileNameBytes bytes, cut on a character boundary. "" when nothing is
// left.
std::string safeFileName(std::string_view name);

// "<h2>/<h16><ext>" for a file's bytes.
std::string contentName(std::string_view bytes, std::string_view ext);

// Whether `name` has the form contentName gives (lower-case hex, one of
// the picture extensions kept): the only names taken from a run log as paths.
bool isStoreName(std::string_view name);

// Whether `name` has the form of an attachment in the store:
// "<h2>/<h16>/<file>" with a file name as safeFileName leaves it.
bool isAttachmentStoreName(std::string_view name);

// Content-addressed files under one folder. save() is safe from several
// threads and processes at once: a file appears whole (written aside and
// renamed into place) and an existing one is never rewritten.
class ImageStore {
 public:
  explicit ImageStore(std::string root) : root_(std::move(root)) {}

  const std::string& root() const { return root_; }
  std::string pathOf(std::string_view name) const { return root_ + "/" + std::string(name); }

  // Saves `bytes` as contentName(bytes, ext) (creating the folders, mode
  // 0644 less the umask) and returns that name. The error names the path
  // and the system's reason.
  [[nodiscard]] dom::Result<std::string> save(std::string_view bytes, std::string_view ext) const;

  // Saves `bytes` as "<h2>/<h16>/<fileName>" (the hash as contentName
  // makes it), as save() does; `fileName` must be one safeFileName leaves
  // as it is. Gives that name.
  [[nodiscard]] dom::Result<std::string> saveFile(std::string_view bytes, std::string_view fileName) const;

  // Whether the file of `name` is there.
  bool has(std::string_view name) const;

  // Removes the temporary files that runs which are over left in the
  // store's folders (see removeStaleTemps). Gives how many went.
  size_t removeStaleTemps() const;

 private:
  dom::Result<std::string> saveAs(const std::string& name, std::string_view bytes) const;

  std::string root_;
};

// A file a post links to locally.
struct SavedImage {
  std::string url;   // where it was fetched from
  std::string name;  // its store name
  bool attachment = false;  // kept from an attachment link (see forum/page/attachments.h)
};

// The files a post links to locally, in the order first met. A picture is
// listed once by its store name, and so is an attachment, apart from the
// pictures: an attachment that is also a picture of the post stays listed
// under its link's address, so that a later run knows that address too.
class SavedFiles {
 public:
  // Adds `file` unless one of its kind and name is listed; whether it was.
  bool add(SavedImage file);
  // Adds each of `files` in turn.
  void add(const std::vector<SavedImage>& files);

  const std::vector<SavedImage>& list() const { return files_; }

 private:
  std::vector<SavedImage> files_;
  std::unordered_set<std::string> keys_;  // kind and name of each of files_
};

// The folder, inside a batch run's directory, that -bundle downloads go to
// before they are linked into each post's folder (hidden, so that site
// builders pass over it).
constexpr std::string_view kBundleStoreName = ".forum2md-images";

// Where a store file goes in a post's bundle folder: its name without the
// leading "<h2>/" ("<h16>.<ext>", "<h16>/<file>").
std::string bundleName(std::string_view name);

// The link from a post to the store's file `name`: "./" + bundleName(name)
// in bundles, else `linkPrefix` + `name`.
std::string storeLink(bool bundle, std::string_view linkPrefix, std::string_view name);

// Whether `path`, its symbolic links followed, is the folder `root` or
// inside it; the part of `path` not there yet is taken as it is written.
bool staysInside(const std::string& root, const std::string& path);

// Puts the post's saved files in its bundle folder `folder` as bundleName
// gives (a hard link to the store's file, or a copy where links cannot be
// made). A file there with the bytes of the store's is kept; one with
// other bytes is replaced, whole. A folder made for a file must stay
// inside `folder` (staysInside): nothing is written through a link out of
// it. The error names the file or folder.
[[nodiscard]] std::string placeBundleImages(const ImageStore& store,
                                            const std::vector<SavedImage>& images,
                                            const std::string& folder);

// The link prefix that reaches `imagesDir` from a post written in
// `postDir`: a relative path ending in "/" ("../images/"), "" when they are
// the same folder. Both may be relative to the working directory.
std::string relativeImagePrefix(const std::string& postDir, const std::string& imagesDir);

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_OUTPUT_STORE_H_
