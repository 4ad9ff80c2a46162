// A program outside the source tree that uses the installed quillform.
#include <cstdio>
#include <string>

#include <quillform/quillform.h>

int main() {
  dom::Result<dom::NodeSet> page = dom::parseHtml("<p>Hello <b>world</b></p><ul><li>one</li></ul>");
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
  std::puts("ok");
  return 0;
}
