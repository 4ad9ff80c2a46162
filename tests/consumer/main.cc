// A program outside the source tree that uses the installed quillform.
#include <cstdio>
#include <string>

#include <quillform/quillform.h>

// Only the public headers are installed; the internal ones must not be
// reachable from an installed prefix.
#if __has_include(<quillform/utils.h>) || __has_include(<converter/utils.h>) || \
    __has_include(<quillform/converter/utils.h>) || __has_include(<dom/unicode.h>) || \
    __has_include(<quillform/dom/unicode.h>)
#error "an internal quillform header is installed"
#endif

int main() {
  quillform::dom::Result<quillform::dom::NodeSet> page =
      quillform::dom::parseHtml("<p>Hello <b>world</b></p><ul><li>one</li></ul>");
  if (!page.ok()) {
    std::fprintf(stderr, "parse failed: %s\n", page.error.c_str());
    return 1;
  }
  auto converter = quillform::NewConverter("", true, nullptr);
  std::string md = converter->Convert(page.value.select("body"));
  const std::string want = "Hello **world**\n\n- one";
  if (md != want) {
    std::fprintf(stderr, "got %s\nwant %s\n", md.c_str(), want.c_str());
    return 1;
  }
  // The one-call form, with the GFM rules asked for.
  quillform::Options options = quillform::DefaultOptions();
  options.EmDelimiter = "*";
  md = quillform::ConvertHtml("<p><i>a</i> <del>b</del></p>", options, {quillform::gfmRules()});
  if (md != "*a* ~~b~~") {
    std::fprintf(stderr, "ConvertHtml gave %s\n", md.c_str());
    return 1;
  }
  std::puts("ok");
  return 0;
}
