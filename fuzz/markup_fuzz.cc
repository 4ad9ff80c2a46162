// A thread page of any content through the -markup rules: the first post's
// body and every post's body found on it, converted with the parts beside
// them, and what the post holds told. The first byte picks the options
// (faithful, GFM, clean); the rest is the page.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <quillform/converter.h>
#include <quillform/dom.h>
#include <quillform/faithful.h>
#include <quillform/gfm.h>

#include "forum/page/layout.h"
#include "forum/page/markup.h"
#include "forum/page/replies.h"
#include "fuzz/fuzz_util.h"

namespace dom = quillform::dom;

namespace {

void checkPost(const quillform::Converter& converter, const dom::NodeSet& body, bool utf8) {
  const std::string markdown = forum2md::convertPost(converter, body);
  fuzz::check(markdown.find('\0') == std::string::npos, "no cell marker is left in the Markdown");
  fuzz::check(!utf8 || fuzz::isValidUtf8(markdown), "UTF-8 in, UTF-8 out");
  forum2md::MarkupFindings findings = forum2md::inspectPost(body, markdown);
  fuzz::check(findings.warnings.size() <= 2, "each warning once");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  std::string_view html(reinterpret_cast<const char*>(data) + 1, size - 1);
  dom::Result<dom::NodeSet> page = dom::parseHtml(html);
  if (!page.ok()) return 0;
  const bool utf8 = fuzz::isValidUtf8(html);

  std::unique_ptr<quillform::Converter> converter = quillform::NewConverter("", true, nullptr);
  if (flags & 1) converter->AddRules(quillform::faithfulRules());
  if (flags & 2) converter->AddRules(quillform::gfmRules());
  forum2md::AddForumMarkupRules(*converter);

  forum2md::LayoutOptions layout;
  layout.layout = (flags & 8) ? forum2md::Layout::kAuto : forum2md::Layout::kDefault;
  layout.clean = flags & 4;
  layout.markup = true;
  checkPost(*converter, forum2md::findThread(page.value, layout).body, utf8);
  for (const forum2md::PagePost& post : forum2md::findPosts(page.value)) checkPost(*converter, post.body, utf8);

  page.value.select("script").forEach([](int, const dom::NodeSet& script) {
    const std::string address = forum2md::playerAddress(script.textContent());
    fuzz::check(address.empty() || address.rfind("http", 0) == 0 || address.rfind("//", 0) == 0,
                "a player's address is an http(s) or scheme-relative address");
  });
  return 0;
}
