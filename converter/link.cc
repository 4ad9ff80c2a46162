// Placeholder: the link rule is being written.
#include "converter/rules.h"

namespace quillform {

RuleOutput ruleLink(std::string_view content, const NodeSet&, const Options&) {
  return {{"", std::string(content), ""}, false};
}
void numberLinks(const NodeSet&) {}

}  // namespace quillform
