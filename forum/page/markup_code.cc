// The forum's code blocks (-markup): div.blockcode, one li a line; see
// codeBlockMarkdown in forum/page/markup.h.
#include <algorithm>
#include <string>
#include <vector>

#include "forum/page/layout.h"
#include "forum/page/markup.h"

namespace forum2md {

using dom::DomNode;
using dom::NodeSet;
using dom::Selector;

namespace {

// The text of one line element: "br" a line break, no-break spaces as
// spaces, the line break a browser ends the line with dropped.
std::string lineText(const DomNode* line) {
  static const Selector kCopyButton("[onclick*=copycode]");
  std::string out;
  std::vector<const DomNode*> stack = {line};
  while (!stack.empty()) {
    const DomNode* n = stack.back();
    stack.pop_back();
    if (n->kind == dom::NodeKind::Text) {
      out += n->data;
      continue;
    }
    if (n->isElement("br")) out += '\n';
    if (n->isElement("script") || n->isElement("style") || (n != line && isHiddenElement(n))) continue;
    if (n->isElement("em") && kCopyButton.matches(n)) continue;
    for (const DomNode* c = n->lastChild; c != nullptr; c = c->prevSibling) stack.push_back(c);
  }
  std::string text;
  text.reserve(out.size());
  for (size_t i = 0; i < out.size(); ++i) {
    if (out.compare(i, 2, "\xC2\xA0") == 0) {
      text += ' ';
      ++i;
    } else if (out[i] != '\r') {
      text += out[i];
    }
  }
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The lines of a code block as its reader sees them: one per `li` of its
// list, else its whole text without the copy button.
std::string codeText(const NodeSet& block) {
  static const Selector kLines("div[id^=code_] ol > li"), kAnyLines("ol > li");
  NodeSet lines = block.select(kLines);
  if (lines.empty()) lines = block.select(kAnyLines);
  if (lines.empty()) return lineText(block.first());
  std::string text;
  lines.forEach([&text](int i, const NodeSet& li) {
    if (i > 0) text += '\n';
    text += lineText(li.first());
  });
  return text;
}

}  // namespace

std::string codeBlockMarkdown(const NodeSet& block) {
  const std::string code = codeText(block);
  size_t longest = 0, run = 0;
  for (char c : code) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  const std::string fence(std::max<size_t>(3, longest + 1), '`');
  return "\n\n" + fence + "\n" + code + "\n" + fence + "\n\n";
}

}  // namespace forum2md
