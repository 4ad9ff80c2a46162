// A whole thread of fuzzed pages through forum2md's thread walk: page 1,
// the pages its pagers lead to, the pages read again for a gap in the
// floors, with pictures (and attachments) downloaded from an in-memory
// forum into a scratch image store.
//
// Input: a flags byte, then the pages, split at "<!--page-->". The n-th
// page request gets the n-th page (a request past the last one is a 404),
// so that a page read again may come back changed. Pictures are answered
// by their address: some are pictures, some are 404s, some web pages.
// The flags pick clean, GFM, meta, bundle links, attachments and the
// picture limit.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "forum/net/address.h"
#include "forum/output/store.h"
#include "forum/page/images.h"
#include "forum/page/thread.h"
#include "fuzz/fuzz_util.h"

namespace {

constexpr std::string_view kSeparator = "<!--page-->";
constexpr int kMaxPages = 4;
const std::string kFirst = "http://bbs.example.test/thread-7-1-1.html";

char gScratch[] = "/tmp/thread_walk_fuzz.XXXXXX";

// The scratch image store of the process, removed at exit.
const char* scratchDir() {
  static const bool made = [] {
    if (::mkdtemp(gScratch) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(gScratch, ignored);
    });
    return true;
  }();
  (void)made;
  return gScratch;
}

std::vector<std::string_view> splitPages(std::string_view input) {
  std::vector<std::string_view> pages;
  for (;;) {
    const size_t at = input.find(kSeparator);
    pages.push_back(input.substr(0, at));
    if (at == std::string_view::npos || pages.size() >= 3 * kMaxPages) return pages;
    input.remove_prefix(at + kSeparator.size());
  }
}

// The forum's answer to a picture or attachment address.
forum2md::ImageResponse pictureFor(const std::string& url) {
  forum2md::ImageResponse response;
  switch (forum2md::fingerprintOf(url) % 3) {
    case 0:
      response.status = 200;
      response.contentType = "image/png";
      response.body = std::string("\x89PNG\r\n\x1a\n", 8) + url;
      break;
    case 1:
      response.status = 404;
      response.error = "status code error:404";
      break;
    default:
      response.status = 200;
      response.contentType = "text/html";
      response.body = "<html><body>log in</body></html>";
  }
  return response;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  const std::vector<std::string_view> pages = splitPages({reinterpret_cast<const char*>(data) + 1, size - 1});

  forum2md::ImageStore store(scratchDir());
  auto fetchPicture = [](const std::string& url, const std::string&, forum2md::ImageClock::time_point) {
    return pictureFor(url);
  };
  forum2md::ImageCache pictures(store, fetchPicture), attachments(store, fetchPicture);
  forum2md::PostImageOptions images;
  images.keep = true;
  images.oldHost = "img.example.test";
  images.newHost = "img.example.org";
  images.cache = &pictures;
  images.bundle = flags & 8;
  if (!images.bundle) images.linkPrefix = "pictures/";
  images.maxImages = 1 + (flags >> 5);
  if (flags & 16) images.attachments = &attachments;

  forum2md::ThreadOptions options;
  options.replies = true;
  options.maxPages = kMaxPages;
  options.layout.clean = flags & 1;
  options.gfm = flags & 2;
  options.meta = flags & 4;
  options.images = &images;

  const std::string thread = forum2md::threadKeyOf(kFirst);
  size_t served = 0;
  std::vector<std::string> asked;
  forum2md::PageFetch fetch = [&](const std::string& url, const std::string&) {
    asked.push_back(url);
    forum2md::FetchResult got;
    got.attempts = 1;
    if (served >= pages.size()) {
      got.http.failure = forum2md::FetchFailure::kStatus;
      got.http.response.status = 404;
      got.http.error = "status code error:404";
      return got;
    }
    got.http.response.status = 200;
    got.http.response.contentType = "text/html; charset=utf-8";
    got.http.response.body = std::string(pages[served++]);
    return got;
  };

  forum2md::ThreadResult result = forum2md::convertThread(kFirst, options, fetch);
  fuzz::check(asked.size() <= 2 * kMaxPages, "a page is read at most twice");
  for (const std::string& url : asked)
    fuzz::check(forum2md::threadKeyOf(url) == thread, "every page read is a page of the thread");
  fuzz::check(result.attempts == static_cast<int>(asked.size()), "every request counts");
  if (result.failure == forum2md::ThreadFailure::kNone) {
    fuzz::check(result.error.empty(), "a thread written has no error");
    fuzz::check(result.post.starts_with("\n---\n"), "a post begins with its front matter");
    for (const forum2md::SavedImage& image : result.images)
      fuzz::check(!image.name.empty(), "a saved file has a name");
  } else {
    fuzz::check(!result.error.empty(), "a failed thread says why");
  }
  return 0;
}
