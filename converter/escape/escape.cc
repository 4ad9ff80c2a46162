// Markdown escaping of one text node's text: six pattern passes, each
// replacing every non-overlapping match from left to right, then a pass over
// four characters that are escaped wherever they stand.
#include <quillform/escape.h>

#include <re2/re2.h>

#include <bitset>
#include <functional>
#include <string>

#include "converter/patterns.h"

namespace quillform::escape {
namespace {

using Replacer = std::function<void(const re2::StringPiece* groups, std::string& out)>;

struct Patterns {
  base::Pattern backslash{"\\\\(\\S)"};
  base::Pattern heading{"(?m)^(#{1,6} )"};
  base::Pattern thematicBreak{"(?m)^([-*_] *){3,}$"};
  base::Pattern ordered{"(?m)^(\\W* {0,3})(\\d+)\\. "};
  base::Pattern bullet{"(?m)^([^\\\\\\w]*)[*+-] "};
  base::Pattern quote{"(?m)^(\\W* {0,3})> "};
};

// `text` with every non-overlapping match of `re` replaced by what `replace`
// appends. Each search resumes at the end of the previous match, with the
// text before it as context, so "^" still matches only at line starts.
std::string replaceAll(const std::string& text, const RE2& re, const Replacer& replace) {
  constexpr int kMaxGroups = 3;
  int ngroups = 1 + re.NumberOfCapturingGroups();
  if (ngroups > kMaxGroups) ngroups = kMaxGroups;
  re2::StringPiece groups[kMaxGroups];
  re2::StringPiece input(text);
  std::string out;
  size_t pos = 0;
  bool changed = false;
  while (pos < text.size() &&
         re.Match(input, pos, text.size(), RE2::UNANCHORED, groups, ngroups)) {
    size_t start = static_cast<size_t>(groups[0].data() - text.data());
    size_t end = start + groups[0].size();
    if (!changed) out.reserve(text.size() + 16);
    changed = true;
    out.append(text, pos, start - pos);
    replace(groups, out);
    // None of the patterns matches empty text; guard anyway.
    pos = end > start ? end : end + 1;
    if (end == start && start < text.size()) out.push_back(text[start]);
  }
  if (!changed) return text;
  if (pos < text.size()) out.append(text, pos, std::string::npos);
  return out;
}

// Escapes the first three of one marker character of a thematic-break line:
// "-" when present, else "_", else "*".
void escapeThematicBreak(std::string_view match, std::string& out) {
  char marker = '*';
  if (match.find('-') != std::string_view::npos) {
    marker = '-';
  } else if (match.find('_') != std::string_view::npos) {
    marker = '_';
  }
  int left = 3;
  for (char c : match) {
    if (c == marker && left > 0) {
      out.push_back('\\');
      --left;
    }
    out.push_back(c);
  }
}

// Escapes every "*", "+" and "-" of a bullet match, its prefix included.
void escapeBullet(std::string_view match, std::string& out) {
  for (char c : match) {
    if (c == '*' || c == '+' || c == '-') out.push_back('\\');
    out.push_back(c);
  }
}

// The byte values present in a text. A pattern pass whose every match needs
// a character the text lacks is skipped: most texts match no pattern, and a
// search costs far more than one scan. The passes only insert backslashes,
// so the other characters found in the input stay exactly those of the text
// each later pass reads.
class CharsPresent {
 public:
  explicit CharsPresent(std::string_view text) {
    for (unsigned char c : text) present_[c] = true;
  }
  bool any(std::string_view chars) const {
    for (unsigned char c : chars) {
      if (present_[c]) return true;
    }
    return false;
  }

 private:
  std::bitset<256> present_;
};

}  // namespace

std::string MarkdownCharacters(std::string_view input) {
  const Patterns& p = threadPatterns<Patterns>();
  const CharsPresent has(input);
  std::string text(input);
  if (has.any("\\")) {
    text = replaceAll(text, p.backslash, [](const re2::StringPiece* g, std::string& out) {
      out.append("\\\\");
      out.append(g[1].data(), g[1].size());
    });
  }
  if (has.any("#")) {
    text = replaceAll(text, p.heading, [](const re2::StringPiece* g, std::string& out) {
      out.push_back('\\');
      out.append(g[1].data(), g[1].size());
    });
  }
  if (has.any("-*_")) {
    text = replaceAll(text, p.thematicBreak, [](const re2::StringPiece* g, std::string& out) {
      escapeThematicBreak(std::string_view(g[0].data(), g[0].size()), out);
    });
  }
  if (has.any(".")) {
    text = replaceAll(text, p.ordered, [](const re2::StringPiece* g, std::string& out) {
      out.append(g[1].data(), g[1].size());
      out.append(g[2].data(), g[2].size());
      out.append("\\. ");
    });
  }
  if (has.any("*+-")) {
    text = replaceAll(text, p.bullet, [](const re2::StringPiece* g, std::string& out) {
      escapeBullet(std::string_view(g[0].data(), g[0].size()), out);
    });
  }
  if (has.any(">")) {
    text = replaceAll(text, p.quote, [](const re2::StringPiece* g, std::string& out) {
      out.append(g[1].data(), g[1].size());
      out.append("\\> ");
    });
  }

  // Copied in runs between the characters escaped wherever they stand.
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '*' || c == '_' || c == '`' || c == '|') {
      out.append(text, run, i - run);
      out.push_back('\\');
      run = i;
    }
  }
  out.append(text, run, std::string::npos);
  return out;
}

}  // namespace quillform::escape
