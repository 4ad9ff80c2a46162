// Arbitrary bytes parsed as a page and converted with the CommonMark rules and
// default options, once for the whole document and once for the first post
// body the way forum2md picks it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <quillform/converter.h>
#include <quillform/dom.h>

#include "dom/parse_memory.h"
#include "fuzz/fuzz_util.h"

namespace dom = quillform::dom;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Each input is parsed on memory the earlier inputs' parses used, as a
  // batch worker's pages are.
  static const dom::KeepParseMemory keep;
  std::string_view html(reinterpret_cast<const char*>(data), size);
  dom::Result<dom::NodeSet> doc = dom::parseHtml(html);
  if (!doc.ok()) return 0;

  // The parser turns every invalid sequence into U+FFFD, so nothing the
  // converter writes may cut a character in two.
  std::unique_ptr<quillform::Converter> conv = quillform::NewConverter("", true, nullptr);
  std::string markdown = conv->Convert(doc.value);
  fuzz::check(fuzz::isValidUtf8(markdown), "Convert output is valid UTF-8");

  dom::NodeSet body =
      doc.value.select("#postlist div table").select("tr .plc .pcb .t_fsz table .t_f").at(0);
  std::string post = conv->Convert(body);
  fuzz::check(fuzz::isValidUtf8(post), "post body output is valid UTF-8");
  return 0;
}
