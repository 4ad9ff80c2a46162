// Like convert_fuzz, with the converter's options, domain and extra rule sets
// chosen by the first bytes of the input; the rest is the page. Every allowed
// value of every option is reachable, and so is one value outside the allowed
// list (it is logged and used as given). The rule sets byte picks the GFM
// rules (its value modulo 3) and, with its high bit, the faithful rules,
// registered before them as the commands do.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <quillform/converter.h>
#include <quillform/dom.h>
#include <quillform/faithful.h>
#include <quillform/gfm.h>

#include "fuzz/fuzz_util.h"

namespace dom = quillform::dom;

namespace {

std::string choose(fuzz::Chooser& in, const std::vector<std::string>& values) {
  return values[in.pick(values.size())];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Chooser in(data, size);
  quillform::Options options;
  options.HeadingStyle = choose(in, {"", "atx", "setext", "Setext"});
  options.HorizontalRule = choose(in, {"", "* * *", "---", "___", "- - - -", "**", "x"});
  options.BulletListMarker = choose(in, {"", "-", "+", "*", "1."});
  options.CodeBlockStyle = choose(in, {"", "indented", "fenced", "tabs"});
  options.Fence = choose(in, {"", "```", "~~~", "``"});
  options.EmDelimiter = choose(in, {"", "_", "*", "~"});
  options.StrongDelimiter = choose(in, {"", "**", "__", "*"});
  options.LinkStyle = choose(in, {"", "inlined", "referenced", "inline"});
  options.LinkReferenceStyle = choose(in, {"", "full", "collapsed", "shortcut", "none"});
  std::string domain =
      choose(in, {"", "example.com", "https://example.com/a/b?c#d", "http://[::1]:8/", "%%\x01"});
  bool commonmark = in.pick(4) != 0;
  const size_t ruleSets = in.pick(256);
  const size_t gfm = ruleSets % 3;  // none, all GFM rules, tables only
  const bool faithful = ruleSets >= 128;
  bool keepRemove = in.pick(2) != 0;

  std::string_view html = in.rest();
  dom::Result<dom::NodeSet> doc = dom::parseHtml(html);
  if (!doc.ok()) return 0;

  std::unique_ptr<quillform::Converter> conv = quillform::NewConverter(domain, commonmark, &options);
  if (faithful) conv->AddRules(quillform::faithfulRules());
  if (gfm == 1) conv->AddRules(quillform::gfmRules());
  if (gfm == 2) conv->AddRules(quillform::gfmTableRules());
  if (keepRemove) conv->Keep({"span", "del", "iframe"}).Remove({"font", "table", "#comment"});
  std::string markdown = conv->Convert(doc.value.select("body"));
  fuzz::check(fuzz::isValidUtf8(markdown), "Convert output is valid UTF-8");
  return 0;
}
