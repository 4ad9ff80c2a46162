// Test helpers shared by the converter's tests: parse a fragment and convert
// the children of its body with the CommonMark rule set.
#ifndef QUILLFORM_TESTING_H_
#define QUILLFORM_TESTING_H_

#include <string>
#include <string_view>

#include <quillform/converter.h>
#include <quillform/dom.h>

namespace quillform {

// The body element of `html` parsed as a whole document, as a single-node
// set; empty when parsing fails.
inline dom::NodeSet parseBody(std::string_view html) {
  dom::Result<dom::NodeSet> doc = dom::parseHtml(html);
  if (!doc.ok()) return dom::NodeSet();
  return doc.value.select("body").at(0);
}

// The final Markdown of the children of the body of `html`, converted by a
// new converter with the CommonMark rules and `options` (empty fields take
// their defaults).
inline std::string convertHtml(std::string_view html, Options options = {}) {
  std::unique_ptr<Converter> conv = NewConverter("", true, &options);
  return conv->Convert(parseBody(html));
}

}  // namespace quillform

#endif  // QUILLFORM_TESTING_H_
