// A thread page of any content through the -markup rules: the first post's
// body as a thread's conversion finds and converts it (the body pass with
// markup), and every post's body found on it, converted with the parts
// beside them, and what the post holds told. The first byte picks the
// options (faithful, GFM, clean, layout); the rest is the page.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <quillform/converter.h>
#include <quillform/dom.h>
#include <quillform/faithful.h>
#include <quillform/gfm.h>

#include "forum/page/body.h"
#include "forum/page/layout.h"
#include "forum/page/markup.h"
#include "forum/page/replies.h"
#include "forum/page/thread.h"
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

  // The thread's own pass, on a page of its own (the pass rewrites links).
  forum2md::ThreadOptions thread;
  thread.faithful = flags & 1;
  thread.gfm = flags & 2;
  thread.markup = true;
  thread.layout = layout;
  if (dom::Result<dom::NodeSet> again = dom::parseHtml(html); again.ok()) {
    const forum2md::BodyOptions body = forum2md::bodyOptions(thread);
    const std::unique_ptr<quillform::Converter> bodyConverter = forum2md::newBodyConverter(body);
    forum2md::PageBodies bodies(body, *bodyConverter, "http://bbs.example.test/thread-1-1-1.html");
    forum2md::ThreadPage first = forum2md::extractThread(again.value, thread, &bodies);
    fuzz::check(first.markdown.find('\0') == std::string::npos, "no cell marker is left in the thread's Markdown");
    fuzz::check(!utf8 || fuzz::isValidUtf8(first.markdown), "UTF-8 in, UTF-8 out (the thread)");
    forum2md::SavedFiles files;
    std::vector<std::string> warnings;
    bodies.addTo(files, warnings);
    fuzz::check(warnings.size() <= 2, "the page's findings, each once");
  }
  for (const forum2md::PagePost& post : forum2md::findPosts(page.value)) checkPost(*converter, post.body, utf8);

  page.value.select("script").forEach([](int, const dom::NodeSet& script) {
    const std::string address = forum2md::playerAddress(script.textContent());
    fuzz::check(address.empty() || address.rfind("http", 0) == 0 || address.rfind("//", 0) == 0,
                "a player's address is an http(s) or scheme-relative address");
  });
  return 0;
}
