// The fallback rules, the inline-element test and the default URL resolver.
#ifndef QUILLFORM_MARKDOWN_H_
#define QUILLFORM_MARKDOWN_H_

#include <optional>
#include <string>
#include <string_view>

#include "converter/converter.h"

namespace quillform {

// An element without a rule: its children's Markdown, unchanged.
std::optional<std::string> ruleDefault(std::string_view content, const NodeSet& node,
                                       const Options& options);
// A name in the keep set: the node's own HTML (outer HTML). A rendering
// error is logged and writes "".
std::optional<std::string> ruleKeep(std::string_view content, const NodeSet& node,
                                    const Options& options);

// The URL unchanged when `domain` is empty, the URL cannot be parsed or its
// scheme is "data"; otherwise with scheme "http" and host `domain` filled in
// where missing, serialized again.
std::string DefaultGetAbsoluteURL(const NodeSet& node, const std::string& url, const std::string& domain);

}  // namespace quillform

#endif  // QUILLFORM_MARKDOWN_H_
