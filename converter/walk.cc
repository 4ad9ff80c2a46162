// The subtree under each child of the selection is walked with an explicit
// stack of frames, so the depth of the document does not matter. Each
// finished node adds its rule's Markdown, and its own and its children's
// header and footer text, to the result of its parent's frame (the root's to
// the conversion's result).
#include "converter/walk.h"

#include <memory>
#include <string>
#include <vector>

#include "converter/scratch.h"
#include "converter/utils.h"

namespace quillform {
namespace {

// One node being converted: its rules, the one being tried, and the
// conversion of its children for that attempt.
struct Frame {
  DomNode* node;
  const RuleList* rules;
  int ruleIndex;            // the rule being tried; counts down
  DomNode* nextChild;       // the next child to convert for this attempt
  AdvancedResult children;  // the children's result so far
};

// Converts `root` and its subtree, adding to `out`.
void convertNode(DomNode* root, const std::shared_ptr<dom::Document>& doc, RuleSource& source,
                 const Options& options, AdvancedResult& out) {
  std::vector<Frame> stack;
  auto push = [&](DomNode* node) {
    const RuleList& rules = source.registry().rulesFor(getName(node));
    if (rules.empty()) return;  // removed: the subtree is not visited
    int last = static_cast<int>(rules.size()) - 1;
    stack.push_back(Frame{node, &rules, last, node->firstChild, AdvancedResult{}});
  };

  push(root);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.nextChild != nullptr) {
      DomNode* child = top.nextChild;
      top.nextChild = child->nextSibling;
      push(child);  // may reallocate: `top` is not used past this point
      continue;
    }

    // Every child is converted for this attempt: call the rule.
    Frame frame = std::move(stack.back());
    stack.pop_back();
    AdvancedResult& parent = stack.empty() ? out : stack.back().children;

    if (!frame.children.Header.empty()) parent.Header += frame.children.Header;
    if (!frame.children.Footer.empty()) parent.Footer += frame.children.Footer;
    RuleOutput res = (*frame.rules)[frame.ruleIndex](frame.children.Markdown, NodeSet(doc, frame.node), options);
    if (!res.result.Header.empty()) parent.Header += res.result.Header + "\n";
    if (!res.result.Footer.empty()) parent.Footer += res.result.Footer + "\n";
    if (!res.skip) {
      parent.Markdown += res.result.Markdown;
      continue;
    }
    // Skipped: try the rule registered before it, with the children
    // converted anew.
    if (frame.ruleIndex == 0) continue;
    frame.ruleIndex--;
    frame.nextChild = frame.node->firstChild;
    frame.children = AdvancedResult{};
    stack.push_back(std::move(frame));
  }
}

}  // namespace

AdvancedResult convertChildren(const NodeSet& selection, RuleSource& rules, const Options& options) {
  AdvancedResult result;
  // The rules' node sets share the document without owning it (an aliasing
  // pointer with no owner): `selection` keeps it alive for the whole
  // conversion, and a set made for each node then counts no reference.
  const std::shared_ptr<dom::Document> doc(std::shared_ptr<dom::Document>(), selection.document().get());
  for (DomNode* parent : selection.nodes()) {
    for (DomNode* child = parent->firstChild; child != nullptr; child = child->nextSibling)
      convertNode(child, doc, rules, options, result);
  }
  return result;
}

}  // namespace quillform
