// Looking a node name up in a registry record.
#include "converter/registry.h"

#include "converter/markdown.h"

namespace quillform {
namespace {

// A function-local static, since rulesFor returns a reference that must stay valid after the call.
const RuleList& keepRules() {
  static const RuleList list{wrap(ruleKeep)};
  return list;
}

const RuleList& defaultRules() {
  static const RuleList list{wrap(ruleDefault)};
  return list;
}

const RuleList& noRules() {
  static const RuleList list;
  return list;
}

}  // namespace

const RuleList& Registry::rulesFor(std::string_view name) const {
  // A name registered with an empty list falls through to the sets below.
  if (auto it = rules.find(name); it != rules.end() && !it->second->empty()) return *it->second;
  // Tested before `remove`, so a name in both sets is kept.
  if (keep.find(name) != keep.end()) return keepRules();
  if (remove.find(name) != remove.end()) return noRules();
  return defaultRules();
}

}  // namespace quillform
