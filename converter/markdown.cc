// The walk over the document, the two fallback rules and the default URL
// resolver.
#include "converter/markdown.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/curl_url.h"
#include "converter/log.h"
#include "converter/utils.h"

namespace quillform {
namespace {

using base::CurlUrl;
using base::urlPart;

// True when `url` starts with a scheme: a letter, then letters, digits, "+",
// "-" or ".", then ":".
bool hasScheme(std::string_view url) {
  if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return false;
  for (size_t i = 1; i < url.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(url[i]);
    if (c == ':') return true;
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

// One node being converted: its rules, the one being tried, and the
// conversion of its children for that attempt.
struct Frame {
  DomNode* node;
  std::shared_ptr<const std::vector<ruleFunc>> rules;
  int ruleIndex;          // the rule being tried; counts down
  DomNode* nextChild;     // the next child to convert for this attempt
  AdvancedResult children;  // the children's result so far
};

}  // namespace

std::optional<std::string> ruleDefault(std::string_view content, const NodeSet&, const Options&) {
  return std::string(content);
}

std::optional<std::string> ruleKeep(std::string_view, const NodeSet& node, const Options&) {
  dom::Result<std::string> html = node.renderHtml();
  if (!html.ok()) {
    logLine("[Tolvaren/quillform] ruleKeep: error while rendering the element to html: " + html.error);
    return std::string();
  }
  return html.value;
}

std::string DefaultGetAbsoluteURL(const NodeSet&, const std::string& url, const std::string& domain) {
  if (domain.empty()) return url;
  CurlUrl u(curl_url());
  if (!u) return url;
  const unsigned int flags = CURLU_NON_SUPPORT_SCHEME;

  if (hasScheme(url)) {
    if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), flags) != CURLUE_OK) return url;
    if (base::equalsNoCase(urlPart(u.get(), CURLUPART_SCHEME).value_or(""), "data")) return url;
    if (urlPart(u.get(), CURLUPART_HOST).value_or("").empty() &&
        curl_url_set(u.get(), CURLUPART_HOST, domain.c_str(), 0) != CURLUE_OK)
      return url;
  } else {
    // No scheme: resolve against "http://domain/", which fills in the scheme
    // and, unless the URL names its own host ("//host/..."), the host.
    std::string base = "http://" + domain + "/";
    if (curl_url_set(u.get(), CURLUPART_URL, base.c_str(), flags) != CURLUE_OK) return url;
    if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), flags) != CURLUE_OK) return url;
  }
  return urlPart(u.get(), CURLUPART_URL).value_or(url);
}

AdvancedResult Converter::selecToMD(const NodeSet& selection, const Options& options) const {
  AdvancedResult result;
  const std::shared_ptr<dom::Document>& doc = selection.document();
  for (DomNode* parent : selection.nodes()) {
    for (DomNode* child = parent->firstChild; child != nullptr; child = child->nextSibling)
      convertNode(child, doc, options, result);
  }
  return result;
}

// The subtree is walked with an explicit stack of frames, so the depth of the
// document does not matter. Each finished node adds its rule's Markdown, and
// its own and its children's header and footer text, to the result of its
// parent's frame (the root's to `out`).
void Converter::convertNode(DomNode* root, const std::shared_ptr<dom::Document>& doc, const Options& options,
                            AdvancedResult& out) const {
  std::vector<Frame> stack;
  auto push = [&](DomNode* node) {
    std::shared_ptr<const std::vector<ruleFunc>> rules = getRuleFuncs(getName(node));
    if (rules->empty()) return;  // removed: the subtree is not visited
    int last = static_cast<int>(rules->size()) - 1;
    stack.push_back(Frame{node, std::move(rules), last, node->firstChild, AdvancedResult{}});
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

}  // namespace quillform
