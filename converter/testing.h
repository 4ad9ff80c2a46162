// Test helper shared by the converter's tests: the body of a parsed page.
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

}  // namespace quillform

#endif  // QUILLFORM_TESTING_H_
