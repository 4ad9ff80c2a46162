// Placeholder: the code rules are being written.
#include "converter/code.h"
#include "converter/rules.h"

namespace quillform {

std::optional<std::string> ruleCode(std::string_view content, const NodeSet&, const Options&) {
  return std::string(content);
}
std::optional<std::string> rulePre(std::string_view content, const NodeSet&, const Options&) {
  return std::string(content);
}

}  // namespace quillform
