// Code spans and fenced code blocks, with delimiters longer than any run of
// the delimiter character inside the code. Both rules write the element's
// decoded inner HTML, not the converted content.
#include "converter/code.h"

#include <re2/re2.h>

#include <string>

#include "converter/rules.h"
#include "converter/utils.h"
#include "dom/unicode.h"

namespace quillform {
namespace {

constexpr char32_t kBacktick = U'`';

std::string repeat(char32_t c, int n) {
  std::string one;
  dom::appendUtf8(one, c);
  std::string out;
  // A negative n counts as zero here; converted straight to size_t it would ask reserve for an
  // enormous size.
  out.reserve(one.size() * (n > 0 ? n : 0));
  for (int i = 0; i < n; ++i) out += one;
  return out;
}

}  // namespace

int findMax(const std::vector<int>& values) {
  if (values.empty()) return 0;
  int best = values.front();
  for (int v : values)
    if (v > best) best = v;
  return best;
}

int calculateCodeFenceOccurrences(char32_t fence, std::string_view text) {
  std::vector<int> runs;
  int run = 0;
  for (size_t pos = 0; pos < text.size();) {
    const dom::Decoded d = dom::decodeUtf8(text, pos);
    pos += d.len;
    if (d.cp == fence) {
      ++run;
    } else if (run > 0) {
      runs.push_back(run);
      run = 0;
    }
  }
  // A run is stored when another character ends it, so one that reaches the end of the text is
  // stored here.
  if (run > 0) runs.push_back(run);
  return findMax(runs);
}

std::string CalculateCodeFence(char32_t fence, std::string_view text) {
  int n = calculateCodeFenceOccurrences(fence, text) + 1;
  // Text without the fence character gives n = 1, which is raised to 3; a longest run of 3 gives 4
  // and stays.
  if (n < 3) n = 3;
  return repeat(fence, n);
}

std::optional<std::string> ruleCode(std::string_view, const NodeSet& node, const Options&) {
  std::string code = getHTML(node);
  RE2::GlobalReplace(&code, newlineRunPattern(), "\n");
  const std::string delimiter = repeat(kBacktick, calculateCodeFenceOccurrences(kBacktick, code) + 1);
  // A backtick at either end would merge with the delimiter and lengthen it, so a space keeps the
  // two apart.
  if (!code.empty() && code.front() == '`') code.insert(0, 1, ' ');
  if (!code.empty() && code.back() == '`') code += ' ';
  return AddSpaceIfNessesary(node, delimiter + code + delimiter);
}

std::optional<std::string> rulePre(std::string_view, const NodeSet& node, const Options& options) {
  static const dom::Selector kCode("code");
  // If the pre holds a code element at any depth, the first one supplies both class and text, and
  // the rest of the pre is not written.
  const NodeSet code = node.select(kCode).at(0);
  std::string info = code.attrOr("class", "");
  // One "language-" of 9 characters goes, the first, so "hl language-go" becomes "hl go".
  if (const size_t at = info.find("language-"); at != std::string::npos) info.erase(at, 9);
  const std::string text = code.empty() ? getHTML(node) : getHTML(code);
  const char32_t fenceChar = options.Fence.empty() ? kBacktick : dom::decodeUtf8(options.Fence, 0).cp;
  const std::string fence = CalculateCodeFence(fenceChar, text);

  std::string out;
  // The 6 counts the line feeds added below: two in front, one after the info string, one after
  // the text, two behind.
  out.reserve(text.size() + 2 * fence.size() + info.size() + 6);
  out += "\n\n";
  out += fence;
  out += info;
  out += '\n';
  out += text;
  out += '\n';
  out += fence;
  out += "\n\n";
  return out;
}

}  // namespace quillform
