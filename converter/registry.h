// A converter's rules, keep and remove names and hooks as one record that
// never changes once it is published. A conversion takes the converter's
// current record once, at its start, and reads it without any lock for its
// whole length; AddRules, Keep and Remove build a changed copy and publish
// that for the conversions that start after them. Rule lists are shared
// between a record and its copies, so a copy costs one pointer per name.
#ifndef QUILLFORM_REGISTRY_H_
#define QUILLFORM_REGISTRY_H_

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <quillform/converter.h>

namespace quillform {

// The functions registered for one node name, in registration order (the
// last is tried first).
using RuleList = std::vector<ruleFunc>;

struct Registry {
  // Hashes std::string and std::string_view alike, so that a node name is
  // looked up without building a string.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
  };

  std::unordered_map<std::string, std::shared_ptr<const RuleList>, NameHash, std::equal_to<>> rules;
  std::set<std::string, std::less<>> keep;
  std::set<std::string, std::less<>> remove;
  std::vector<BeforeHook> before;
  std::vector<Afterhook> after;

  // The rules to try for a node named `name`: its registered rules, else the
  // keep rule for a kept name, else none for a removed name (its subtree is
  // dropped), else the default rule. The list lives as long as this record.
  const RuleList& rulesFor(std::string_view name) const;
};

}  // namespace quillform

#endif  // QUILLFORM_REGISTRY_H_
