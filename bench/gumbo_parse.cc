// gumbo_parse PAGE: reads the file and parses it with the HTML5 parser
// (max_errors 0, as parseHtml, with the process's malloc), then exits
// without releasing the tree. Timed as a whole process beside a whole
// forum2md run on the same page, it is the parser alone as a command.
#include <gumbo.h>

#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) return 2;
  const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;
  const GumboOutput* out = gumbo_parse_with_options(&options, html.data(), html.size());
  return out != nullptr && out->document != nullptr ? 0 : 1;
}
