/*
 * Names files after a hash of their bytes, stores them under those names and makes them reachable
 * from posts. Saving goes through saveAs, which writes only when the name is not there yet, so
 * equal bytes saved again cost no write. A post then either links into the store through a
 * relative prefix or gets the files placed in its own folder by placeBundleImages. Names are the
 * one thing passed between these steps: each function works out its path or link from the name
 * alone, which is why the form checks and safeFileName matter.
 */
#include "forum/output/store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/ascii.h"
#include "dom/unicode.h"
#include "forum/output/digest.h"
#include "forum/output/files.h"

namespace forum2md {
namespace {

namespace fs = std::filesystem;

std::string baseName(std::string_view name) {
  size_t slash = name.rfind('/');
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

// Writes `bytes` to a temporary file beside `path` and renames it into
// place. A temporary file left by a killed run is removed by the next batch
// run (ImageStore::removeStaleTemps).
std::string writeAside(const std::string& path, std::string_view bytes) {
  // The temporary file is made in the target's own folder because a rename cannot cross file
  // systems.
  dom::Result<TempFile> temp = writeTemp(folderOf(path), bytes, 0644);
  if (!temp.ok()) return temp.error;
  return placeFile(temp.value, path);
}

bool isLowerHex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return quillform::base::isAsciiDigit(c) || (c >= 'a' && c <= 'f'); });
}

// Whether the files `a` and `b` are there with the same bytes (sizes
// first, then contents).
bool sameBytes(const std::string& a, const std::string& b) {
  struct stat sa{}, sb{};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0 || !S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode))
    return false;
  // Two names of one inode, as a hard link made by an earlier run gives, are equal without reading
  // anything.
  if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) return true;
  if (sa.st_size != sb.st_size) return false;
  std::ifstream ia(a, std::ios::binary), ib(b, std::ios::binary);
  std::vector<char> ba(1 << 16), bb(1 << 16);
  while (ia && ib) {
    ia.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    ib.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    if (ia.gcount() != ib.gcount() || !std::equal(ba.begin(), ba.begin() + ia.gcount(), bb.begin())) return false;
  }
  // Both streams reach their end together when the files are equal, even at an exact multiple of
  // the buffer, where the last read gives 0 bytes. A file that could not be opened or read has no
  // eof set, so it counts as different.
  return ia.eof() && ib.eof();
}

// The embeddings, overrides and isolates that turn the order text is shown
// in (U+202A-U+202E, U+2066-U+2069).
bool isBidiControl(int32_t cp) { return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069); }

// Whether `name` is one Windows keeps for a device, whatever its extension
// ("CON", "aux.txt", "LPT1.tar.gz"), in any case.
bool isDeviceName(std::string_view name) {
  // Only the part before the first dot counts, and blanks at its end do not: "com9 .log" gives
  // "com9 " and then "com9", a device name.
  std::string stem = quillform::base::asciiLower(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return true;
  return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

// Works in a fixed order: characters are replaced or dropped first, then the ends are trimmed,
// then device names are marked, then the length is cut. Dots are compared with the last character
// put out, not the last one read, so "x.", a dropped control and ".y" still give "x.y".
std::string safeFileName(std::string_view name) {
  const std::string valid = dom::toValidUtf8(name);
  std::string out;
  out.reserve(valid.size());
  for (size_t i = 0; i < valid.size();) {
    dom::Decoded d = dom::decodeUtf8(valid, i);
    if (d.cp < 0x20 || (d.cp >= 0x7F && d.cp <= 0x9F) || d.cp == '/' || d.cp == '\\') {
      out.push_back('_');
    } else if (isBidiControl(d.cp)) {
      // Left out: it would show the name's end as its start ("exe.gpj").
    } else if (d.cp != '.' || out.empty() || out.back() != '.') {
      out.append(valid, i, d.len);
    }
    i += d.len;
  }
  // Trims white space and dots at both ends, then cuts on a character
  // boundary (which may leave new ones at the end).
  auto trim = [](std::string& s) {
    // Repeats until nothing changes, since removing dots can bare white space and the other way
    // round: ". .a" needs a second pass to become "a".
    for (;;) {
      std::string_view t = dom::trimSpace(s);
      while (!t.empty() && t.front() == '.') t.remove_prefix(1);
      while (!t.empty() && t.back() == '.') t.remove_suffix(1);
      if (t.size() == s.size()) return;
      s = std::string(t);
    }
  };
  trim(out);
  // Checked after trimming, so that a dropped control or a leading dot cannot hide "con", and
  // before the cut, so that the added "_" counts towards the limit.
  if (isDeviceName(out)) out.insert(0, "_");
  if (out.size() > kMaxFileNameBytes) {
    // out[cut] is the first byte to go. If it continues a character, the cut moves back to that
    // character's first byte: one lying in bytes 199 to 201 is dropped whole and 199 bytes stay.
    size_t cut = kMaxFileNameBytes;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
    trim(out);
  }
  return out;
}

// The shortest form is 21 bytes: two hex digits, "/", 16 hex digits, "/" and one byte of file
// name. Requiring safeFileName to leave the file name unchanged rules out "..", further slashes
// and hidden names.
bool isAttachmentStoreName(std::string_view name) {
  if (name.size() < 3 + 16 + 2 || name[2] != '/' || name[3 + 16] != '/' || !isLowerHex(name.substr(0, 2))) return false;
  std::string_view folder = name.substr(3, 16), file = name.substr(3 + 16 + 1);
  return isLowerHex(folder) && folder.substr(0, 2) == name.substr(0, 2) && safeFileName(file) == file;
}

// The 4 is the shortest extension with its dot. The folder must repeat the first two digits of the
// hash, so a picture has just one accepted path.
bool isStoreName(std::string_view name) {
  if (name.size() < 3 + 16 + 4 || name[2] != '/' || !isLowerHex(name.substr(0, 2))) return false;
  std::string_view file = name.substr(3);
  if (!isLowerHex(file.substr(0, 16)) || file.substr(0, 2) != name.substr(0, 2)) return false;
  std::string_view ext = file.substr(16);
  return ext == ".jpg" || ext == ".png" || ext == ".gif" || ext == ".webp" || ext == ".bmp";
}

std::string contentName(std::string_view bytes, std::string_view ext) {
  const std::string hash = hexDigestOf(bytes, 16);
  return hash.substr(0, 2) + "/" + hash + std::string(ext);
}

dom::Result<std::string> ImageStore::save(std::string_view bytes, std::string_view ext) const {
  return saveAs(contentName(bytes, ext), bytes);
}

// With an empty extension the hash itself becomes a folder, so the same bytes under two file names
// are kept side by side in it.
dom::Result<std::string> ImageStore::saveFile(std::string_view bytes, std::string_view fileName) const {
  return saveAs(contentName(bytes, "") + "/" + std::string(fileName), bytes);
}

dom::Result<std::string> ImageStore::saveAs(const std::string& name, std::string_view bytes) const {
  std::string path = pathOf(name);
  // The name comes from the bytes, so a file already there is taken to hold them and is not
  // compared.
  if (fileExists(path)) return dom::Result<std::string>::success(name);
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  if (ec) {
    return dom::Result<std::string>::failure("mkdir " + fs::path(path).parent_path().string() +
                                             ": " + ec.message());
  }
  if (std::string error = writeAside(path, bytes); !error.empty())
    return dom::Result<std::string>::failure(error);
  return dom::Result<std::string>::success(name);
}

bool ImageStore::has(std::string_view name) const { return fileExists(pathOf(name)); }

// Looks only at the folders directly under the root. A root that cannot be opened sets `ec`, which
// ends the loop at once and gives 0.
size_t ImageStore::removeStaleTemps() const {
  size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec)) removed += forum2md::removeStaleTemps(it->path().string());
  }
  return removed;
}

// Cuts at the first slash, unlike baseName, so an attachment keeps its hash folder and two files
// both called "a.zip" do not collide in a bundle.
std::string bundleName(std::string_view name) {
  size_t slash = name.find('/');
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

std::string storeLink(bool bundle, std::string_view linkPrefix, std::string_view name) {
  if (bundle) return "./" + bundleName(name);
  return std::string(linkPrefix) + std::string(name);
}

// Both paths are made absolute and resolved before they are compared, so ".." and links count by
// where they lead. A path that cannot be resolved is treated as outside.
bool staysInside(const std::string& root, const std::string& path) {
  std::error_code ec;
  const fs::path inside = fs::weakly_canonical(fs::absolute(root.empty() ? "." : root), ec);
  if (ec) return false;
  const fs::path where = fs::weakly_canonical(fs::absolute(path), ec);
  if (ec) return false;
  // Components, so that "/a/bc" is not taken as inside "/a/b".
  auto rest = where.begin();
  for (auto part = inside.begin(); part != inside.end(); ++part, ++rest) {
    if (part->empty()) continue;  // a trailing separator
    if (rest == where.end() || *part != *rest) return false;
  }
  return true;
}

std::string placeBundleImages(const ImageStore& store, const std::vector<SavedImage>& images,
                              const std::string& folder) {
  for (const SavedImage& image : images) {
    std::string from = store.pathOf(image.name);
    std::string to = folder + "/" + bundleName(image.name);
    // Kept when it holds the store's bytes (or there is no store file to
    // tell).
    if (sameBytes(from, to) || (fileExists(to) && !fileExists(from))) continue;
    std::string parent = fs::path(to).parent_path().string();
    if (parent != folder) {
      // This has to come before create_directories, which would follow a link and make folders
      // outside the bundle.
      if (!staysInside(folder, parent)) return "cannot write in " + parent + ": a symbolic link out of " + folder;
      std::error_code ec;
      fs::create_directories(parent, ec);
      if (ec) return "mkdir " + parent + ": " + ec.message();
    }
    // link never overwrites: it fails when the name is taken, so a file of other bytes is left for
    // the rename below to replace in one step.
    if (::link(from.c_str(), to.c_str()) == 0) continue;
    // A file of other bytes under the name, another file system or one
    // without hard links: a link or a copy made aside, renamed over it.
    std::string temp = parent + "/." + baseName(image.name) + "." + std::to_string(::getpid()) + ".tmp";
    ::unlink(temp.c_str());
    if (::link(from.c_str(), temp.c_str()) != 0) {
      std::error_code ec;
      fs::copy_file(from, temp, fs::copy_options::overwrite_existing, ec);
      if (ec) return "copy " + from + " to " + to + ": " + ec.message();
    }
    if (::rename(temp.c_str(), to.c_str()) != 0) {
      // The message is built before the unlink, which may change errno.
      std::string error = "rename " + temp + ": " + std::strerror(errno);
      ::unlink(temp.c_str());
      return error;
    }
  }
  return "";
}

// For posts in "out/posts" and pictures in "out/images" the relative path is "../images", and the
// slash added here lets a store name follow directly.
std::string relativeImagePrefix(const std::string& postDir, const std::string& imagesDir) {
  std::error_code ec;
  fs::path from = fs::weakly_canonical(fs::absolute(postDir.empty() ? "." : postDir), ec);
  fs::path to = fs::weakly_canonical(fs::absolute(imagesDir), ec);
  std::string rel = to.lexically_relative(from).generic_string();
  if (rel.empty() || rel == ".") return "";
  if (!rel.ends_with("/")) rel += "/";
  return rel;
}

bool SavedFiles::add(SavedImage file) {
  // The prefix keeps the two kinds apart in one set, and the set answers without a search through
  // files_, which keeps the order. The key is built before `file` is moved from.
  if (!keys_.insert((file.attachment ? "a:" : "p:") + file.name).second) return false;
  files_.push_back(std::move(file));
  return true;
}

void SavedFiles::add(const std::vector<SavedImage>& files) {
  for (const SavedImage& file : files) add(file);
}

}  // namespace forum2md
