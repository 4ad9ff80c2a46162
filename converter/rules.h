// The CommonMark rule set, its two before hooks and the clean-up after hook.
#ifndef QUILLFORM_RULES_H_
#define QUILLFORM_RULES_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <quillform/converter.h>

namespace quillform {

// The 15 rules registered by NewConverter, in registration order.
const std::vector<Rule>& commonmarkRules();

// The clean-up after hook: trims the text, collapses runs of newlines to one
// blank line and removes white space at line ends.
std::string cleanUp(std::string markdown);
// `text` without the white space at the end of each "\n"-separated line.
std::string TrimTrailingSpaces(std::string_view text);

// Text and blocks.
std::optional<std::string> ruleText(std::string_view content, const NodeSet& node, const Options& options);
std::optional<std::string> ruleParagraph(std::string_view content, const NodeSet& node, const Options& options);
std::optional<std::string> ruleHeading(std::string_view content, const NodeSet& node, const Options& options);
std::optional<std::string> ruleHorizontalRule(std::string_view content, const NodeSet& node,
                                              const Options& options);
std::optional<std::string> ruleLineBreak(std::string_view content, const NodeSet& node, const Options& options);
std::optional<std::string> ruleBlockquote(std::string_view content, const NodeSet& node, const Options& options);
std::optional<std::string> ruleNoscript(std::string_view content, const NodeSet& node, const Options& options);

// Lists.
std::optional<std::string> ruleList(std::string_view content, const NodeSet& node, const Options& options);
std::optional<std::string> ruleListItem(std::string_view content, const NodeSet& node, const Options& options);
// Before hook: writes "data-converter-list-prefix" on every li below
// `selection`, reading BulletListMarker from `options` when it runs.
void writeListPrefixes(const NodeSet& selection, const Options& options);

// Emphasis and images.
std::optional<std::string> ruleStrong(std::string_view content, const NodeSet& node, const Options& options);
std::optional<std::string> ruleEmphasis(std::string_view content, const NodeSet& node, const Options& options);
std::optional<std::string> ruleImage(std::string_view content, const NodeSet& node, const Options& options);

// Links.
RuleOutput ruleLink(std::string_view content, const NodeSet& node, const Options& options);
// Before hook: numbers every a[href] below `selection` from 1 in data-index.
void numberLinks(const NodeSet& selection);

// Code.
std::optional<std::string> ruleCode(std::string_view content, const NodeSet& node, const Options& options);
std::optional<std::string> rulePre(std::string_view content, const NodeSet& node, const Options& options);

}  // namespace quillform

#endif  // QUILLFORM_RULES_H_
