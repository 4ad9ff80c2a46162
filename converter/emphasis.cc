// Placeholder: the emphasis and image rules are being written.
#include "converter/rules.h"

namespace quillform {

std::optional<std::string> ruleStrong(std::string_view content, const NodeSet&, const Options&) {
  return std::string(content);
}
std::optional<std::string> ruleEmphasis(std::string_view content, const NodeSet&, const Options&) {
  return std::string(content);
}
std::optional<std::string> ruleImage(std::string_view, const NodeSet&, const Options&) { return std::string(); }

}  // namespace quillform
