// Selector texts against a page: the input is the selector text, a NUL byte,
// then the page (without a NUL the whole input is the selector, matched
// against a small thread page). Every call that takes a selector as text is
// checked against the same call with the text compiled once, and against
// Selector::matches node by node. Each input is a new text, so a long run
// also shows that the text cache stays small.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <quillform/dom.h>

#include "fuzz/fuzz_util.h"

namespace dom = quillform::dom;

namespace {

constexpr std::string_view kPage =
    "<div id=postlist><div><table><tr><td class=pls><div class=pi><div class=authi>"
    "<a href='space-uid-1.html'>author</a></div></div></td><td class=plc><div class=pcb>"
    "<div class=t_fsz><table><tr><td class=t_f id=postmessage_1>body <a "
    "href='forum.php?mod=attachment&aid=1'>file</a><img src='static/image/filetype/zip.gif'>"
    "</td></tr></table></div></div></td></tr></table></div></div>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t nul = input.find('\0');
  std::string_view text = input.substr(0, nul);
  std::string_view html = nul == std::string_view::npos ? kPage : input.substr(nul + 1);

  dom::Result<dom::NodeSet> doc = dom::parseHtml(html);
  if (!doc.ok()) return 0;
  const dom::NodeSet& root = doc.value;

  const dom::Selector compiled(text);
  fuzz::check(dom::Selector::cached(text)->valid() == compiled.valid(),
              "the cached and the compiled selector agree on validity");

  dom::NodeSet byText = root.select(text);
  dom::NodeSet byCompiled = root.select(compiled);
  fuzz::check(byText.nodes() == byCompiled.nodes(), "select by text and compiled agree");
  uint32_t lastId = 0;
  for (const dom::DomNode* n : byText.nodes()) {
    fuzz::check(compiled.matches(n), "every selected node matches");
    fuzz::check(n->id > lastId, "selected nodes in document order, once each");
    lastId = n->id;
  }

  // Against every element of the page.
  dom::NodeSet all = root.select(dom::Selector("*"));
  size_t matching = 0;
  for (const dom::DomNode* n : all.nodes()) matching += compiled.matches(n) ? 1 : 0;
  fuzz::check(matching == byText.size(), "select finds every matching element");
  fuzz::check(all.matches(text) == (matching > 0), "matches by text");
  fuzz::check(all.exclude(text).size() == all.size() - matching, "exclude by text");
  fuzz::check(all.ancestorsMatching(text).nodes() == all.ancestorsMatching(compiled).nodes(),
              "ancestorsMatching by text and compiled agree");
  fuzz::check(root.childrenMatching(text).size() <= 1, "the document has one element child");
  fuzz::check(all.childrenMatching(text).size() == matching - (root.childrenMatching(text).size()),
              "childrenMatching of every element finds every match but the root element");
  return 0;
}
