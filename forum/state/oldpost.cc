#include "forum/state/oldpost.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "forum/output/files.h"

namespace forum2md {
namespace {

// Bundle copies larger than this are not compared byte by byte.
constexpr off_t kMaxComparedBytes = off_t{64} << 20;

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether the bundle's `copy` is the store's `original`: one file (a hard
// link), or a copy of the same bytes.
bool isCopyOf(const std::string& copy, const std::string& original) {
  struct stat a{}, b{};
  if (::lstat(copy.c_str(), &a) != 0 || ::stat(original.c_str(), &b) != 0 || !S_ISREG(a.st_mode)) return false;
  if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) return true;
  return a.st_size == b.st_size && a.st_size <= kMaxComparedBytes && fileBytes(copy) == fileBytes(original);
}

std::string removeFile(const std::string& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return "";
  return "remove " + path + ": " + std::strerror(errno);
}

}  // namespace

std::string removeOldPost(const std::string& dir, const std::string& name, const ImageStore* bundleStore,
                          const std::vector<SavedImage>& images) {
  const std::string path = dir + "/" + name;
  if (bundleStore == nullptr) return fileExists(path) ? removeFile(path) : "";
  const std::string folder = folderOf(path);
  if (!staysInside(dir, folder)) return "";
  if (std::string e = removeFile(path); !e.empty()) return e;
  for (const SavedImage& image : images) {
    const std::string copy = folder + "/" + bundleName(image.name);
    if (!isCopyOf(copy, bundleStore->pathOf(image.name))) continue;
    if (std::string e = removeFile(copy); !e.empty()) return e;
    const std::string parent = folderOf(copy);
    if (parent != folder) ::rmdir(parent.c_str());  // an attachment's own folder, when empty
  }
  ::rmdir(folder.c_str());  // stays when anything else is in it
  return "";
}

}  // namespace forum2md
