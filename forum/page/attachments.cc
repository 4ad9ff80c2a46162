#include "forum/page/attachments.h"

#include <algorithm>
#include <cstdio>

#include "base/ascii.h"
#include "dom/unicode.h"
#include "dom/charset.h"
#include "forum/net/address.h"

namespace forum2md {
namespace {

using quillform::base::asciiLower;

bool isHeaderSpace(char c) { return c == ' ' || c == '\t'; }

std::string_view trimHeaderSpace(std::string_view s) {
  while (!s.empty() && isHeaderSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isHeaderSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The parameters of a header value "type; name=value; name*=\"value\"", in
// order, names lower-cased, quoted values unquoted ("\x" is x).
std::vector<std::pair<std::string, std::string>> headerParameters(std::string_view value) {
  std::vector<std::pair<std::string, std::string>> params;
  size_t i = value.find(';');
  while (i != std::string_view::npos && i < value.size()) {
    ++i;  // past ';'
    size_t end = i;
    while (end < value.size() && value[end] != '=' && value[end] != ';') ++end;
    std::string name = asciiLower(trimHeaderSpace(value.substr(i, end - i)));
    if (end >= value.size() || value[end] == ';') {
      i = end;
      continue;
    }
    i = end + 1;
    while (i < value.size() && isHeaderSpace(value[i])) ++i;
    std::string text;
    if (i < value.size() && value[i] == '"') {
      for (++i; i < value.size() && value[i] != '"'; ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) ++i;
        text.push_back(value[i]);
      }
      i = value.find(';', i);
    } else {
      size_t semicolon = value.find(';', i);
      text = std::string(trimHeaderSpace(value.substr(i, semicolon == std::string_view::npos ? std::string_view::npos
                                                                                              : semicolon - i)));
      i = semicolon;
    }
    if (!name.empty()) params.emplace_back(std::move(name), std::move(text));
  }
  return params;
}

using quillform::base::asciiHexValue;

std::string percentDecoded(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && asciiHexValue(s[i + 1]) >= 0 && asciiHexValue(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(asciiHexValue(s[i + 1]) * 16 + asciiHexValue(s[i + 2])));
      i += 2;
      continue;
    }
    out.push_back(s[i]);
  }
  return out;
}

// `bytes` in `encoding` as UTF-8; "" when the encoding is not one iconv
// reads.
std::string toUtf8(std::string_view bytes, std::string_view encoding) {
  if (encoding.empty() || encoding == "UTF-8") return dom::toValidUtf8(bytes);
  std::string out;
  if (!dom::convertToUtf8(bytes, encoding, out)) return "";
  return out;
}

// The value of an RFC 8187 extended parameter ("UTF-8'en'%E4%B8%AD.zip")
// as UTF-8; "" when it is malformed or its charset unknown.
std::string extendedValue(std::string_view value) {
  size_t quote = value.find('\'');
  if (quote == std::string_view::npos) return "";
  size_t second = value.find('\'', quote + 1);
  if (second == std::string_view::npos) return "";
  std::string encoding = dom::encodingForLabel(value.substr(0, quote));
  if (encoding.empty()) return "";
  return toUtf8(percentDecoded(value.substr(second + 1)), encoding);
}

// A store name with its file part percent-encoded for a Markdown link:
// everything but ASCII letters, digits, "-", ".", "_", "~" and "/".
std::string linkEncoded(std::string_view name) {
  std::string out;
  for (unsigned char c : name) {
    if (quillform::base::isAsciiAlnum(static_cast<char>(c)) || c == '-' || c == '.' || c == '_' || c == '~' ||
        c == '/') {
      out.push_back(static_cast<char>(c));
      continue;
    }
    char esc[4];
    std::snprintf(esc, sizeof esc, "%%%02X", c);
    out += esc;
  }
  return out;
}

// A picture's store name ("<h2>/<h16>.<ext>") rather than a file's
// ("<h2>/<h16>/<name>").
bool isPictureName(std::string_view name) { return name.find('/', 3) == std::string_view::npos; }

void addOnce(std::vector<std::string>& list, std::unordered_set<std::string>& seen, std::string text) {
  if (seen.insert(text).second) list.push_back(std::move(text));
}

constexpr std::string_view kNotKept = "attachment not kept: ";

// The limit lines: "<n> attachment(s) " and one of these.
constexpr std::string_view kPastMax = "past -max-attachments ";
constexpr std::string_view kNotWithin = "not downloaded within ";
constexpr std::string_view kLeft = " (left at their forum addresses)";

// Whether `warning` is one of the limit lines.
bool isLimitLine(std::string_view warning) {
  const size_t digits = warning.find_first_not_of("0123456789");
  if (digits == 0 || digits == std::string_view::npos) return false;
  warning.remove_prefix(digits);
  for (std::string_view noun : {" attachment ", " attachments "}) {
    if (!warning.starts_with(noun)) continue;
    warning.remove_prefix(noun.size());
    return (warning.starts_with(kPastMax) || warning.starts_with(kNotWithin)) && warning.ends_with(kLeft);
  }
  return false;
}

}  // namespace

std::string dispositionFileName(std::string_view header, std::string_view pageEncoding) {
  // Read whole in the page's charset first, so that a GBK trail byte that
  // is a backslash or a quote is taken as part of its character. The
  // extended parameter is ASCII and comes through unchanged.
  const std::string text = toUtf8(header, pageEncoding);
  std::string plain;
  bool hasPlain = false;
  for (const auto& [name, value] : headerParameters(text.empty() ? dom::toValidUtf8(header) : text)) {
    if (name == "filename*") {
      std::string extended = extendedValue(value);
      if (!dom::isBlank(extended)) return extended;
    } else if (name == "filename" && !hasPlain) {
      plain = value;
      hasPlain = true;
    }
  }
  return plain;
}

bool isAttachmentAddress(std::string_view href) {
  return href.find("mod=attachment") != std::string_view::npos ||
         href.find("attachment.php?aid=") != std::string_view::npos;
}

bool isAttachmentWarning(std::string_view warning) {
  return warning.starts_with(kNeedsLoginWarning) || warning.starts_with(kNotKept) || isLimitLine(warning);
}

ImageOutcome keepAttachment(const ImageStore& store, const ImageResponse& response, std::string_view pageEncoding,
                            std::string_view linkText) {
  ImageOutcome outcome;
  std::string name = safeFileName(dispositionFileName(response.contentDisposition, pageEncoding));
  if (name.empty() && isWebPage(response.contentType, response.body)) {
    outcome.error = "a web page came instead of the file";
    outcome.webPage = true;
    return outcome;
  }
  // A picture past the pictures' limit is still an attachment, kept as a file.
  if (response.body.size() <= kMaxImageBytes && imageExtension(response.contentType, response.body).ok())
    return keepPicture(store, response);
  if (name.empty()) name = safeFileName(linkText);
  if (name.empty()) name = "attachment";
  dom::Result<std::string> saved = store.saveFile(response.body, name);
  if (!saved.ok()) {
    outcome.error = saved.error;
    return outcome;
  }
  outcome.name = saved.value;
  return outcome;
}

void PostAttachments::rewriteLinks(const dom::NodeSet& body) {
  if (settings_.attachments == nullptr) return;
  static const dom::Selector kLinks("a[href]");
  body.select(kLinks).forEach([this](int, const dom::NodeSet& link) {
    const std::string href = link.attrOr("href", "");
    if (!isAttachmentAddress(href)) return;
    const std::string url = resolveAddress(pageUrl_, href);
    if (!isHttpAddress(url)) return;
    // Still the forum's address, but one that works from the site too.
    if (budget_.fateOf(url) != DownloadBudget::Fate::kAsked) return link.setAttr("href", url);
    const std::string text = link.textContent();
    ImageOutcome outcome = settings_.attachments->get(
        url, pageUrl_, deadline_, [this, &text](const ImageStore& store, const ImageResponse& response) {
          return keepAttachment(store, response, pageEncoding_, text);
        });
    if (outcome.interrupted) interrupted_ = true;
    if (outcome.late) {
      budget_.late(url);
      return link.setAttr("href", url);
    }
    if (!outcome.ok()) {
      addOnce(warnings_, warned_, outcome.webPage ? std::string(kNeedsLoginWarning) + url
                                         : std::string(kNotKept) + url + ": " + outcome.error);
      return link.setAttr("href", url);
    }
    // An image of the body at the same address finds it saved.
    if (isPictureName(outcome.name) && settings_.cache != nullptr) settings_.cache->remember(url, outcome.name);
    saved_.add(SavedImage{url, outcome.name, true});
    link.setAttr("href", storeLink(settings_, linkEncoded(outcome.name)));
  });
}

std::vector<std::string> PostAttachments::warnings() const {
  std::vector<std::string> all = warnings_;
  auto attachments = [](size_t n) { return std::to_string(n) + (n == 1 ? " attachment " : " attachments "); };
  if (budget_.pastMax() > 0)
    all.push_back(attachments(budget_.pastMax()) + std::string(kPastMax) + std::to_string(settings_.maxAttachments) +
                  std::string(kLeft));
  if (budget_.late() > 0) {
    all.push_back(attachments(budget_.late()) + std::string(kNotWithin) + std::to_string(settings_.deadlineSeconds) + " s" +
                  std::string(kLeft));
  }
  return all;
}

}  // namespace forum2md
