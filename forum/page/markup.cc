// The rules read the tree (lines of a code block, options of a poll, the
// parts of an attachment) rather than their content, which other rules have
// already written for other readers. A rule registered for a name that the
// converter's own rules also use hands a node it does not know to the rule
// those would use (a skipped rule would have the subtree converted again,
// which costs twice per level of nesting).
#include "forum/page/markup.h"

#include <re2/re2.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <quillform/escape.h>
#include <quillform/gfm.h>

#include "converter/faithful/markup.h"
#include "converter/gfm/cell_markers.h"
#include "converter/gfm/cells.h"
#include "converter/rules.h"
#include "dom/unicode.h"
#include "forum/page/images.h"
#include "forum/page/layout.h"

namespace forum2md {
namespace {

using dom::DomNode;
using dom::NodeSet;
using dom::Selector;
using quillform::Options;

// ---- Small helpers

bool isBlank(std::string_view text) { return dom::trimSpace(text).empty(); }

// The shown text of `nodes`, white space made single spaces.
std::string shownText(const NodeSet& nodes) { return collapseWhiteSpace(visibleText(nodes)); }

// Text for a link's or image's label: Markdown escaped, brackets too.
std::string escapeLabel(std::string_view text) {
  const std::string escaped = quillform::escape::MarkdownCharacters(text);
  std::string out;
  out.reserve(escaped.size());
  for (char c : escaped) {
    if (c == '[' || c == ']') out += '\\';
    out += c;
  }
  return out;
}

// An address written as the link rules write one: through the converter's
// resolver, in a form every CommonMark reader takes whole.
std::string destination(const NodeSet& node, const std::string& url, const Options& options) {
  const std::string resolved = options.GetAbsoluteURL ? options.GetAbsoluteURL(node, url, options.domain) : url;
  return quillform::faithful::linkDestination(resolved);
}

// The nearest later element sibling of `node`, null when there is none.
const DomNode* nextElement(const DomNode* node) {
  for (const DomNode* s = node->nextSibling; s != nullptr; s = s->nextSibling)
    if (s->isElement()) return s;
  return nullptr;
}

// ---- Tables

// Whether a cell of `table` holds block structure a pipe table cannot: a
// list, code, a heading, a quote or another table. Tables inside are not
// walked (one counts at once), so nested tables cost linear time.
bool holdsBlocks(const DomNode* table) {
  static const Selector kBlocks("ul, ol, pre, table, blockquote, h1, h2, h3, h4, h5, h6, div.blockcode");
  const DomNode* n = table->firstChild;
  while (n != nullptr) {
    if (n->isElement()) {
      if (kBlocks.matches(n)) return true;
      if (n->firstChild != nullptr) {
        n = n->firstChild;
        continue;
      }
    }
    while (n != table && n->nextSibling == nullptr) n = n->parent;
    if (n == table) break;
    n = n->nextSibling;
  }
  return false;
}

// The table's cells, each marked by the cell rule, as blocks one after the
// other.
std::string tableAsBlocks(std::string_view content) {
  std::string blocks;
  blocks.reserve(content.size() + 8);
  for (size_t i = 0; i < content.size(); ++i) {
    if (content[i] == '\0' && i + 1 < content.size() &&
        (content[i + 1] == quillform::kCellOpen[1] || content[i + 1] == quillform::kCellClose[1])) {
      blocks += "\n\n";
      ++i;
      continue;
    }
    blocks += content[i];
  }
  return "\n\n" + std::string(dom::trimSpace(blocks)) + "\n\n";
}

std::optional<std::string> ruleTable(std::string_view content, const NodeSet& node, const Options& options) {
  if (holdsBlocks(node.first())) return tableAsBlocks(content);
  return quillform::ruleTable(content, node, options);
}

// ---- Pictures and attachments

bool isThumbnail(std::string_view address) { return address.find(".thumb.") != std::string_view::npos; }

// The full-size picture of an `img`: its `src` when that is a picture (the
// image pass writes the saved copy there), else `zoomfile`, `file`,
// `data-src`, `data-original`, else the thumbnail or placeholder `src`.
std::string pictureAddress(const NodeSet& img) {
  const std::string src = img.attrOr("src", "");
  if (!isBlank(src) && !isPlaceholderImage(src) && !isThumbnail(src)) return src;
  for (const char* key : {"zoomfile", "file", "data-src", "data-original"}) {
    std::string value = img.attrOr(key, "");
    if (!isBlank(value)) return value;
  }
  return isPlaceholderImage(src) ? "" : src;
}

// The description and file name an attachment's tip or list entry shows.
struct AttachmentText {
  std::string description;  // p.xg2
  std::string name;         // the file name
};

AttachmentText tipText(const NodeSet& tip) {
  static const Selector kDescription("p.xg2"), kName("strong");
  return {shownText(tip.select(kDescription).at(0)), shownText(tip.select(kName).at(0))};
}

// The tip the forum writes after an inline picture: its id is the picture's
// "aimg_<aid>_menu", or it is the next element with the class aimg_tip.
NodeSet pictureTip(const NodeSet& img) {
  static const Selector kTip("div.aimg_tip");
  const DomNode* next = nextElement(img.first());
  if (next == nullptr && img.first()->parent != nullptr) next = nextElement(img.first()->parent);
  if (next == nullptr || !kTip.matches(next)) return {};
  return NodeSet(img.document(), const_cast<DomNode*>(next));
}

// The image Markdown of a post's picture; nullopt when it names none.
std::optional<std::string> pictureMarkdown(const NodeSet& img, std::string alt, const Options& options) {
  const std::string address = pictureAddress(img);
  if (isBlank(address)) return std::nullopt;
  return "![" + escapeLabel(alt) + "](" + destination(img, address, options) + ")";
}

std::optional<std::string> rulePicture(std::string_view, const NodeSet& img, const Options& options) {
  static const Selector kAttached("img[aid], img[zoomfile], img[file]");
  if (!img.matches(kAttached)) return std::nullopt;
  AttachmentText text = tipText(pictureTip(img));
  std::string alt = !text.description.empty() ? text.description : text.name;
  if (alt.empty()) alt = collapseWhiteSpace(img.attrOr("alt", ""));
  if (alt.empty()) alt = collapseWhiteSpace(img.attrOr("title", ""));
  return pictureMarkdown(img, alt, options);
}

// The size an attachment entry shows ("169 Bytes", "52.3 KB"); "" when none.
std::string attachmentSize(const NodeSet& entry) {
  static const RE2 kSize(R"(([0-9]+(?:\.[0-9]+)?\s*(?:[KMGT]i?B|Bytes|bytes|B|K|M|G))(?:[^A-Za-z]|$))");
  static const Selector kTexts("dd > p, dd > p > em, dd em.xg1"), kNameOrDescription("p.attnm, p.xg2");
  std::string size;
  entry.select(kTexts).forEachUntil([&size](int, const NodeSet& p) {
    if (p.matches(kNameOrDescription)) return true;
    const std::string text = shownText(p);
    return !RE2::PartialMatch(text, kSize, &size);
  });
  return size;
}

// One entry of the attachment list: a picture as an image, a file as a link
// with its size and description.
std::string attachmentEntry(const NodeSet& entry, const Options& options) {
  static const Selector kPicture("img[zoomfile], img[file], img[aid]"), kNameLink("p.attnm a[href]"),
      kLink("a[href*=\"mod=attachment\"], a[href*=\"attachment.php?aid=\"]"), kDescription("p.xg2"),
      kStrong("strong");
  const std::string description = shownText(entry.select(kDescription).at(0));
  NodeSet link = entry.select(kNameLink).at(0);
  if (link.empty()) link = entry.select(kLink).at(0);
  std::string name = shownText(link);
  if (name.empty()) name = shownText(entry.select(kStrong).at(0));
  const NodeSet img = entry.select(kPicture).at(0);
  if (!img.empty()) {
    if (name.empty()) name = collapseWhiteSpace(img.attrOr("alt", ""));
    if (std::optional<std::string> picture = pictureMarkdown(img, description.empty() ? name : description, options))
      return "\n\n" + *picture + "\n\n";
  }
  if (link.empty()) return "";
  std::string out = "\n\n[" + escapeLabel(name.empty() ? "附件" : name) + "](" +
                    destination(link, link.attrOr("href", ""), options) + ")";
  if (const std::string size = attachmentSize(entry); !size.empty()) out += " (" + size + ")";
  if (!description.empty()) out += " \xE2\x80\x94 " + quillform::escape::MarkdownCharacters(description);
  return out + "\n\n";
}

// `ignore_js_op`, the forum's wrapper of attachments and players: its
// attachment entries, else its content.
std::optional<std::string> ruleAttachmentWrapper(std::string_view content, const NodeSet& node,
                                                 const Options& options) {
  const NodeSet entries = node.childrenMatching("dl.tattl");
  if (entries.empty()) return std::string(content);
  std::string out;
  entries.forEach([&](int, const NodeSet& entry) { out += attachmentEntry(entry, options); });
  return out;
}

// ---- Polls

// The summary and the options of a poll, as Markdown.
std::string pollMarkdown(const NodeSet& form, std::string_view bullet) {
  static const RE2 kResult(R"(([0-9]+(?:\.[0-9]+)?%)\s*\(\s*([0-9]+)\s*\))");
  static const Selector kSummary(".pinf"), kRows(".pcht tr"), kLabel("label");
  struct Option {
    std::string text, percent, votes;
  };
  std::vector<Option> options;
  form.select(kRows).forEach([&](int, const NodeSet& row) {
    const NodeSet label = row.select(kLabel).at(0);
    if (!label.empty()) options.push_back({shownText(label), "", ""});
    if (options.empty() || !options.back().votes.empty()) return;
    RE2::PartialMatch(shownText(row), kResult, &options.back().percent, &options.back().votes);
  });
  std::string out = "\n\n";
  if (const std::string summary = shownText(form.select(kSummary).at(0)); !summary.empty())
    out += quillform::escape::MarkdownCharacters(summary) + "\n\n";
  if (options.empty()) {
    const std::string text = shownText(form);
    return isBlank(text) ? "" : "\n\n" + quillform::escape::MarkdownCharacters(text) + "\n\n";
  }
  for (const Option& o : options) {
    out += std::string(bullet) + " " + quillform::escape::MarkdownCharacters(o.text);
    if (!o.votes.empty()) out += " \xE2\x80\x94 " + o.votes + " (" + o.percent + ")";
    out += '\n';
  }
  return out + "\n";
}

bool isPoll(const DomNode* node) {
  static const Selector kPoll("form#poll");
  return kPoll.matches(node);
}

bool isHiddenNotice(const DomNode* node) {
  static const Selector kNotice("div.locked");
  return kNotice.matches(node);
}

// Whether `node` is the `div.quote` that holds a quote.
bool isQuoteBox(const DomNode* node) {
  static const Selector kQuote("div.quote");
  return node != nullptr && kQuote.matches(node);
}

std::optional<std::string> ruleForm(std::string_view, const NodeSet& node, const Options& options) {
  if (!isPoll(node.first())) return std::nullopt;
  return pollMarkdown(node, options.BulletListMarker);
}

// ---- Media

bool isSoundAddress(std::string_view address) {
  address = address.substr(0, address.find_first_of("?#"));
  for (std::string_view ext : {".mp3", ".wav", ".wma", ".ogg", ".m4a", ".aac", ".flac", ".mid"})
    if (address.size() >= ext.size() && address.substr(address.size() - ext.size()) == ext) return true;
  return false;
}

std::string mediaLink(const NodeSet& node, const std::string& address, const Options& options) {
  const char* label = isSoundAddress(address) ? "音频" : "视频";
  return "\n\n[" + std::string(label) + "](" + destination(node, address, options) + ")\n\n";
}

std::optional<std::string> ruleScript(std::string_view, const NodeSet& node, const Options& options) {
  const std::string address = playerAddress(node.textContent());
  if (address.empty()) return std::string();
  return mediaLink(node, address, options);
}

// iframe, embed, object, video, audio: the address they play, else their
// content (what a browser without them shows).
std::optional<std::string> ruleMedia(std::string_view content, const NodeSet& node, const Options& options) {
  static const Selector kSource("source[src]"), kParam("param");
  std::string address = node.attrOr(node.first()->isElement("object") ? "data" : "src", "");
  if (isBlank(address)) address = node.select(kSource).attrOr("src", "");
  if (isBlank(address) && node.first()->isElement("object")) {
    node.select(kParam).forEachUntil([&address](int, const NodeSet& param) {
      const std::string name = param.attrOr("name", "");
      if (name == "movie" || name == "src" || name == "url") address = param.attrOr("value", "");
      return isBlank(address);
    });
  }
  address = std::string(dom::trimSpace(address));
  if (address.empty() || address.starts_with("javascript:")) return std::string(content);
  return mediaLink(node, address, options);
}

// ---- Hidden content, quotes, tips

std::string hiddenNotice(const NodeSet& notice) {
  std::string text = shownText(notice);
  if (text.empty()) text = "本帖有隐藏的内容";
  return "\n\n*" + quillform::escape::MarkdownCharacters(text) + "*\n\n";
}

// Whether `source` is the "X 发表于 T" line a quote opens with: the first
// element of a `div.quote > blockquote`, nothing but white space before it.
bool isQuoteSource(const NodeSet& source) {
  const DomNode* node = source.first();
  const DomNode* quote = node->parent;
  if (quote == nullptr || !quote->isElement("blockquote") || !isQuoteBox(quote->parent)) return false;
  for (const DomNode* s = node->prevSibling; s != nullptr; s = s->prevSibling)
    if (s->isElement() || (s->kind == dom::NodeKind::Text && !isBlank(s->data))) return false;
  return shownText(source).find("发表于") != std::string::npos;
}

// The quote's first line, **X** T, without its line break; with `label`,
// escaped as a link's label.
std::string quoteSourceLine(const NodeSet& node, const Options& options, bool label) {
  const auto escape = [label](std::string_view text) {
    return label ? escapeLabel(text) : quillform::escape::MarkdownCharacters(text);
  };
  const std::string text = shownText(node);
  const size_t at = text.find("发表于");
  if (at == std::string::npos) return escape(text);
  const std::string who(dom::trimSpace(std::string_view(text).substr(0, at)));
  const std::string when(dom::trimSpace(std::string_view(text).substr(at + std::string_view("发表于").size())));
  std::string line;
  if (!who.empty()) line = options.StrongDelimiter + escape(who) + options.StrongDelimiter;
  if (!when.empty()) line += (line.empty() ? "" : " ") + escape(when);
  return line;
}

// The quote's first line: **X** T.
std::string quoteSource(const NodeSet& node, const Options& options) {
  return quoteSourceLine(node, options, false) + "\n\n";
}

// The link to the quoted post (the forum's findpost redirect) that the
// source line `source` is or holds; empty when there is none.
NodeSet quoteSourceLink(const NodeSet& source) {
  static const Selector kLinks("a[href]");
  const auto isFindPost = [](const NodeSet& link) {
    return link.attrOr("href", "").find("goto=findpost") != std::string::npos;
  };
  if (source.first()->isElement("a")) return isFindPost(source) ? source : NodeSet();
  NodeSet found;
  source.select(kLinks).forEachUntil([&found, &isFindPost](int, const NodeSet& link) {
    if (isFindPost(link)) found = link;
    return found.empty();
  });
  return found;
}

// The quote's first line as a link to the quoted post, [**X** T](URL);
// nullopt when `source` is no source line or holds no such link.
std::optional<std::string> linkedQuoteSource(const NodeSet& source, const Options& options) {
  if (!isQuoteSource(source)) return std::nullopt;
  const NodeSet link = quoteSourceLink(source);
  if (link.empty()) return std::nullopt;
  const std::string line = quoteSourceLine(source, options, true);
  if (line.empty()) return std::nullopt;
  return "[" + line + "](" + destination(link, std::string(dom::trimSpace(link.attrOr("href", ""))), options) +
         ")\n\n";
}

std::optional<std::string> ruleFont(std::string_view content, const NodeSet& node, const Options& options) {
  if (isQuoteSource(node)) return quoteSource(node, options);
  return std::string(content);
}

// Every link that is no quote's source line, as the CommonMark rules write
// it (no other rule set has a link rule); one they skip (no text) writes
// nothing, as it would with them alone. Never a skip, which would have the
// link's subtree converted again, once more for each link around it.
quillform::RuleOutput ruleOtherLink(std::string_view content, const NodeSet& node, const Options& options) {
  quillform::RuleOutput out = quillform::ruleLink(content, node, options);
  out.skip = false;
  return out;
}

quillform::RuleOutput ruleQuoteSourceLink(std::string_view content, const NodeSet& node, const Options& options) {
  if (!isQuoteSource(node)) return ruleOtherLink(content, node, options);
  quillform::RuleOutput out;
  out.result.Markdown = quoteSource(node, options);
  return out;
}

std::optional<std::string> ruleLinkedQuoteSourceFont(std::string_view content, const NodeSet& node,
                                                     const Options& options) {
  if (std::optional<std::string> linked = linkedQuoteSource(node, options)) return linked;
  return ruleFont(content, node, options);
}

quillform::RuleOutput ruleLinkedQuoteSourceLink(std::string_view content, const NodeSet& node,
                                                const Options& options) {
  std::optional<std::string> linked = linkedQuoteSource(node, options);
  if (!linked) return ruleQuoteSourceLink(content, node, options);
  quillform::RuleOutput out;
  out.result.Markdown = std::move(*linked);
  return out;
}

// A quote's lines that hold only white space (the line break after its
// first line) made empty, then quoted as every block quote is.
std::optional<std::string> ruleBlockquote(std::string_view content, const NodeSet& node, const Options& options) {
  if (!isQuoteBox(node.first()->parent))
    return quillform::ruleBlockquote(content, node, options);
  std::string text;
  size_t pos = 0;
  while (pos <= content.size()) {
    size_t end = std::min(content.find('\n', pos), content.size());
    const std::string_view line = content.substr(pos, end - pos);
    text.append(isBlank(line) ? std::string_view() : line);
    if (end < content.size()) text += '\n';
    pos = end + 1;
  }
  return quillform::ruleBlockquote(text, node, options);
}

// The forum's own blocks among the divs; every other div is a paragraph, as
// the CommonMark rules write one (no other rule set has a div rule).
std::optional<std::string> ruleDiv(std::string_view content, const NodeSet& node, const Options& options) {
  static const Selector kCode("div.blockcode"), kTip("div.tip.aimg_tip");
  const DomNode* n = node.first();
  if (kCode.matches(n)) return codeBlockMarkdown(node);
  if (kTip.matches(n)) return std::string();
  if (isHiddenNotice(n)) return hiddenNotice(node);
  return quillform::ruleParagraph(content, node, options);
}

// ---- Parts beside the body and findings

// Whether `node` (an element) shows its reader anything: text outside
// scripts and hidden elements, a picture, a player, a script.
bool showsSomething(const DomNode* root) {
  static const Selector kShown("img, iframe, embed, object, video, audio");
  std::vector<const DomNode*> stack = {root};
  while (!stack.empty()) {
    const DomNode* n = stack.back();
    stack.pop_back();
    if (n->kind == dom::NodeKind::Text) {
      if (!isBlank(n->data)) return true;
      continue;
    }
    if (!n->isElement() || isHiddenElement(n) || n->isElement("style")) continue;
    if (n->isElement("script")) {
      for (const DomNode* c = n->firstChild; c != nullptr; c = c->nextSibling)
        if (c->kind == dom::NodeKind::Text && !isBlank(c->data)) return true;
      continue;
    }
    if (kShown.matches(n)) return true;
    for (const DomNode* c = n->lastChild; c != nullptr; c = c->prevSibling) stack.push_back(c);
  }
  return false;
}


}  // namespace

const std::vector<quillform::Rule>& forumMarkupRules() {
  static const std::vector<quillform::Rule> rules = {
      {{"div"}, ruleDiv, nullptr},
      {{"th", "td"}, quillform::ruleTableCell, nullptr},
      {{"table"}, ruleTable, nullptr},
      {{"ignore_js_op"}, ruleAttachmentWrapper, nullptr},
      {{"img"}, rulePicture, nullptr},
      {{"form"}, ruleForm, nullptr},
      {{"script"}, ruleScript, nullptr},
      {{"iframe", "embed", "object", "video", "audio"}, ruleMedia, nullptr},
      {{"font"}, ruleFont, nullptr},
      {{"a"}, nullptr, ruleQuoteSourceLink},
      {{"blockquote"}, ruleBlockquote, nullptr},
  };
  return rules;
}

void AddForumMarkupRules(quillform::Converter& converter) { converter.AddRules(forumMarkupRules()); }

const std::vector<quillform::Rule>& linkedQuoteSourceRules() {
  static const std::vector<quillform::Rule> rules = {
      {{"font"}, ruleLinkedQuoteSourceFont, nullptr},
      {{"a"}, nullptr, ruleLinkedQuoteSourceLink},
  };
  return rules;
}

std::vector<NodeSet> partsBesideBody(const NodeSet& body) {
  const DomNode* b = body.first();
  if (b == nullptr) return {};
  static const Selector kBox("div.t_fsz, div.pcbs, div.pcb"), kSpecial("div.pcbs"), kPaid("div.pcb"),
      kAttachments("div.pattl");
  const DomNode* holder = b;
  const DomNode* box = b->parent;
  while (box != nullptr && !kBox.matches(box)) {
    holder = box;
    box = box->parent;
  }
  if (box == nullptr) return {};
  const bool special = kSpecial.matches(box), paid = kPaid.matches(box);
  // The body's table beside the parts, or a paid post's body itself.
  if (paid ? holder != b : !holder->isElement("table")) return {};
  std::vector<NodeSet> blocks, attachments;
  for (DomNode* c = box->firstChild; c != nullptr; c = c->nextSibling) {
    if (c == holder || !c->isElement()) continue;
    if (kAttachments.matches(c)) {
      attachments.emplace_back(body.document(), c);
      continue;
    }
    const bool shown = !isHiddenElement(c) && !c->isElement("script") && !c->isElement("style") && showsSomething(c);
    if (shown && (special || (paid && (isPoll(c) || isHiddenNotice(c))))) blocks.emplace_back(body.document(), c);
  }
  blocks.insert(blocks.end(), attachments.begin(), attachments.end());
  return blocks;
}

std::vector<NodeSet> partPictures(const NodeSet& part) {
  static const Selector kImages("img"),
      kIcons("img[src*=\"/filetype/\"], img[src*=attachicons], img[src*=attachimg]"),
      kPicture("img[zoomfile], img[file], img[aid]");
  std::vector<NodeSet> pictures;
  part.select(kImages).forEach([&pictures](int, const NodeSet& img) {
    if (!img.matches(kIcons) || img.matches(kPicture)) pictures.push_back(img);
  });
  return pictures;
}

std::string convertPart(const quillform::Converter& converter, const NodeSet& part) {
  const DomNode* n = part.first();
  if (n == nullptr) return "";
  std::string markdown;
  if (isPoll(n)) {
    markdown = pollMarkdown(part, converter.options().BulletListMarker);
  } else if (isHiddenNotice(n)) {
    markdown = hiddenNotice(part);
  } else {
    return converter.Convert(part);
  }
  return quillform::cleanUp(std::move(markdown));
}

std::string convertPost(const quillform::Converter& converter, const NodeSet& body) {
  std::string markdown = converter.Convert(body);
  for (const NodeSet& part : partsBesideBody(body)) {
    std::string more = convertPart(converter, part);
    if (more.empty()) continue;
    if (!markdown.empty()) markdown += "\n\n";
    markdown += more;
  }
  return markdown;
}

MarkupFindings inspectPost(const NodeSet& body, std::string_view markdown) {
  MarkupFindings findings;
  if (body.empty()) return findings;
  static const Selector kHidden("div.locked");
  std::vector<NodeSet> shown = {body};
  for (NodeSet& part : partsBesideBody(body)) shown.push_back(std::move(part));
  bool hidden = false, something = false;
  for (const NodeSet& part : shown) {
    hidden = hidden || isHiddenNotice(part.first()) || !part.select(kHidden).empty();
    something = something || showsSomething(part.first());
  }
  if (hidden) findings.warnings.emplace_back(kHiddenContentWarning);
  if (isBlank(markdown) && something) findings.warnings.emplace_back(kEmptyPostWarning);
  return findings;
}

bool isMarkupWarning(std::string_view warning) {
  return warning == kHiddenContentWarning || warning == kEmptyPostWarning;
}

}  // namespace forum2md
