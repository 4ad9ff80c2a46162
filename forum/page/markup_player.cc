// The media a player script plays (-markup): the forum writes its players
// with scripts, whose arguments name the address; see playerAddress in
// forum/page/markup.h.
#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "forum/page/markup.h"

namespace forum2md {

namespace {

// The quoted strings of a script, JavaScript's escapes read.
std::vector<std::string> quotedStrings(std::string_view script) {
  // Quotes are matched by kind, so a double quote inside a single-quoted string is part of its
  // value.
  std::vector<std::string> out;
  for (size_t i = 0; i < script.size(); ++i) {
    const char quote = script[i];
    if (quote != '\'' && quote != '"') continue;
    std::string value;
    size_t j = i + 1;
    for (; j < script.size() && script[j] != quote && script[j] != '\n'; ++j) {
      // Drops the backslash and keeps the character after it, so "\/" reads as "/" and an escaped
      // quote does not end the string.
      if (script[j] == '\\' && j + 1 < script.size()) ++j;
      value += script[j];
    }
    // A string cut off by a line end or the end of the script is not kept. As i stays on the
    // opening quote, the scan goes on right behind it.
    if (j >= script.size() || script[j] != quote) continue;
    out.push_back(std::move(value));
    i = j;
  }
  return out;
}

bool isAddress(std::string_view text) {
  if (!(text.starts_with("http://") || text.starts_with("https://") || text.starts_with("//"))) return false;
  return text.size() < 4096 && text.find_first_of(" \t\r\n<>\"'") == std::string_view::npos;
}

// The `src` value of HTML written by a script ("<iframe src=\"...\">").
std::string srcInMarkup(std::string_view html) {
  for (size_t at = html.find("src="); at != std::string_view::npos; at = html.find("src=", at + 4)) {
    std::string_view rest = html.substr(at + 4);
    if (rest.empty()) break;
    const char q = rest.front();
    const size_t end = (q == '"' || q == '\'') ? rest.find(q, 1) : rest.find_first_of(" >");
    // An opening quote without its partner gives an empty value, which isAddress refuses; an
    // unquoted value may run to the end of the text.
    const std::string_view value =
        (q == '"' || q == '\'') ? rest.substr(1, end == std::string_view::npos ? 0 : end - 1) : rest.substr(0, end);
    if (isAddress(value)) return std::string(value);
  }
  return "";
}

}  // namespace

std::string playerAddress(std::string_view script) {
  constexpr std::string_view kPlayers[] = {"detectPlayer", "AC_FL_RunContent", "<iframe", "<embed"};
  if (std::none_of(std::begin(kPlayers), std::end(kPlayers),
                   [script](std::string_view p) { return script.find(p) != std::string_view::npos; }))
    return "";
  const std::vector<std::string> strings = quotedStrings(script);
  // The argument after "src" goes first, since other arguments may be addresses too. Comparing i +
  // 1 with the size keeps an empty list from wrapping below zero.
  for (size_t i = 0; i + 1 < strings.size(); ++i)
    if (strings[i] == "src" && isAddress(strings[i + 1])) return strings[i + 1];
  for (const std::string& s : strings)
    if (std::string src = srcInMarkup(s); !src.empty()) return src;
  for (const std::string& s : strings)
    if (isAddress(s)) return s;
  return "";
}

}  // namespace forum2md
