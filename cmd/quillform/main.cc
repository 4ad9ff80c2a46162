// quillform: converts an HTML document to Markdown. See cli.h and
// quillform.1.
#include <string>
#include <vector>

#include "cmd/quillform/cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return quillform::cli::run(args);
}
