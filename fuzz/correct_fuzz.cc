// The Markdown clean-up, the front matter and the output name of forum2md on
// arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "forum/state/names.h"
#include "forum/page/post.h"
#include "fuzz/fuzz_util.h"

namespace dom = quillform::dom;

// Gives the same raw bytes to three independent functions; the first two may refuse them, so only
// their successful results are checked, and a broken rule aborts the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  dom::Result<std::string> cleaned = forum2md::correctMarkdown(text);
  if (cleaned.ok()) {
    // The emptiness test must come first, since back() on an empty string is undefined.
    fuzz::check(cleaned.value.empty() || cleaned.value.back() == '\n',
                "every kept line ends with a newline");
    fuzz::check(cleaned.value.find('\r') == std::string::npos ||
                    text.find('\r') != std::string_view::npos,
                "no carriage return appears from nowhere");
  }

  dom::Result<std::string> name = forum2md::outputName(text);
  if (name.ok()) {
    fuzz::check(name.value.rfind("./", 0) == 0, "the name starts with ./");
    // Searching from index 2 skips the slash of the prefix: "./a.md" passes, "./a/b" fails at
    // index 3.
    fuzz::check(name.value.find('/', 2) == std::string::npos, "the name stays in the directory");
  }

  forum2md::PostHeader header;
  header.title = std::string(text);
  // Halving by bytes can split a multi-byte character, and a one-byte input leaves the author
  // empty.
  header.author = std::string(text.substr(0, size / 2));
  std::string front = forum2md::frontMatter(header);
  fuzz::check(!front.empty(), "the front matter is never empty");
  return 0;
}
