// Strong emphasis, emphasis and images.
#include <string>

#include "converter/rules.h"
#include "converter/utils.h"
#include "dom/unicode.h"

namespace quillform {
namespace {

// True when the element's immediate parent element is named `a` or `b`.
bool parentIsOneOf(const NodeSet& node, std::string_view a, std::string_view b) {
  const DomNode* n = node.first();
  if (n == nullptr || n->parent == nullptr) return false;
  return n->parent->isElement(a) || n->parent->isElement(b);
}

// Shared by both emphasis rules: the content as received inside an element
// of the same family, nothing for blank content, else the trimmed content
// between two delimiters, spaced from its neighbours.
std::string delimit(std::string_view content, const NodeSet& node, std::string_view first,
                    std::string_view second, const std::string& delimiter) {
  if (parentIsOneOf(node, first, second)) return std::string(content);
  const std::string_view text = dom::trimSpace(content);
  if (text.empty()) return "";
  std::string out;
  out.reserve(text.size() + 2 * delimiter.size());
  out += delimiter;
  out += text;
  out += delimiter;
  return AddSpaceIfNessesary(node, std::move(out));
}

}  // namespace

std::optional<std::string> ruleStrong(std::string_view content, const NodeSet& node, const Options& options) {
  return delimit(content, node, "strong", "b", options.StrongDelimiter);
}

std::optional<std::string> ruleEmphasis(std::string_view content, const NodeSet& node, const Options& options) {
  return delimit(content, node, "i", "em", options.EmDelimiter);
}

std::optional<std::string> ruleImage(std::string_view, const NodeSet& node, const Options& options) {
  const std::string rawSrc = node.attrOr("src", "");
  const std::string src(dom::trimSpace(rawSrc));
  if (src.empty()) return std::string();
  const std::string url = options.GetAbsoluteURL ? options.GetAbsoluteURL(node, src, options.domain) : src;
  std::string alt = node.attrOr("alt", "");
  for (char& c : alt)
    if (c == '\n') c = ' ';
  return "![" + alt + "](" + url + ")";
}

}  // namespace quillform
