// Placeholder: the list rules are being written.
#include "converter/list.h"
#include "converter/rules.h"

namespace quillform {

std::optional<std::string> ruleList(std::string_view content, const NodeSet&, const Options&) {
  return std::string(content);
}
std::optional<std::string> ruleListItem(std::string_view content, const NodeSet&, const Options&) {
  return std::string(content);
}
void writeListPrefixes(const NodeSet&, const Options&) {}

}  // namespace quillform
