// The fallback rules: elements without a rule and elements kept as HTML.
#ifndef QUILLFORM_MARKDOWN_H_
#define QUILLFORM_MARKDOWN_H_

#include <optional>
#include <string>
#include <string_view>

#include <quillform/converter.h>

namespace quillform {

// An element without a rule: its children's Markdown, unchanged.
std::optional<std::string> ruleDefault(std::string_view content, const NodeSet& node,
                                       const Options& options);
// A name in the keep set: the node's own HTML (outer HTML). A rendering
// error is logged and writes "".
std::optional<std::string> ruleKeep(std::string_view content, const NodeSet& node,
                                    const Options& options);

}  // namespace quillform

#endif  // QUILLFORM_MARKDOWN_H_
