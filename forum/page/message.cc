#include "forum/page/message.h"

#include <string_view>

#include "base/ascii.h"

namespace forum2md {
namespace {

using Kind = ForumMessage::Kind;

// Forms and links of the log-in script, in either generation.
constexpr const char* kLoginForms =
    "form[action*=\"mod=logging\"][action*=\"action=login\"], form[action*=\"logging.php\"][action*=\"action=login\"]";
constexpr const char* kLoginLinks =
    "a[href*=\"mod=logging\"][href*=\"action=login\"], a[href*=\"logging.php\"][href*=\"action=login\"]";
// Where a page shows its quick log-in form to guests.
constexpr const char* kHeader = "#hd, #toptb, #um, #umenu, #header, .hd";

// Whether the page shows something readable: a board's thread list or a
// thread's posts, in any layout.
bool hasContent(const dom::NodeSet& document) {
  static const dom::Selector kContent(
      "#threadlist, #threadlisttableid, tbody[id^=normalthread_], tbody[id^=stickthread_], #postlist, "
      "div[id^=postmessage_], div.threadlist, div.mainbox.threadlist");
  return !document.select(kContent).empty();
}

// Whether `scope` holds a log-in form outside the page's header.
bool hasLoginForm(const dom::NodeSet& scope) {
  static const dom::Selector kForms(kLoginForms), kHeaders(kHeader), kQuick("#lsform");
  bool found = false;
  scope.select(kForms).forEachUntil([&](int, const dom::NodeSet& form) {
    found = !form.matches(kQuick) && form.ancestorsMatching(kHeaders).empty();
    return !found;
  });
  return found;
}

bool hasLoginLink(const dom::NodeSet& scope) {
  static const dom::Selector kLinks(kLoginLinks);
  return !scope.select(kLinks).empty();
}

// `text` on one line: runs of white space made one space, trimmed, cut at
// a character boundary to kMaxMessageBytes.
std::string oneLine(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (quillform::base::isAsciiSpace(c)) {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  if (out.size() > kMaxMessageBytes) {
    size_t cut = kMaxMessageBytes;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
    while (!out.empty() && out.back() == ' ') out.pop_back();
  }
  return out;
}

// Whether paragraph `p` holds nothing but links (a "log in", "back" or
// "go on" line).
bool onlyLinks(const dom::NodeSet& p) {
  static const dom::Selector kLinks("a");
  std::string links;
  p.select(kLinks).forEach([&links](int, const dom::NodeSet& a) { links += a.textContent(); });
  return !links.empty() && oneLine(links) == oneLine(p.textContent());
}

// The words of a message box: its paragraphs, but those that only lead
// back or away (the "back to the last page" line, script links, a line of
// links); failing
// those, the box's own text nodes; failing those, all its text.
std::string messageText(const dom::NodeSet& box) {
  static const dom::Selector kParagraphs("p"), kButtons(".alert_btnleft, .alert_btn"),
      kScriptLinks("a[href^=\"javascript:\"]");
  std::string text;
  box.select(kParagraphs).forEach([&](int, const dom::NodeSet& p) {
    if (p.matches(kButtons) || !p.select(kScriptLinks).empty() || onlyLinks(p)) return;
    text += p.textContent();
    text += ' ';
  });
  if (std::string line = oneLine(text); !line.empty()) return line;
  text.clear();
  box.contents().forEach([&](int, const dom::NodeSet& node) {
    if (node.first() != nullptr && node.first()->kind == dom::NodeKind::Text) text += node.textContent();
  });
  if (std::string line = oneLine(text); !line.empty()) return line;
  return oneLine(box.textContent());
}

// A board's password form: the heading of the block it sits in, else the
// form's own words.
std::string passwordText(const dom::NodeSet& form) {
  static const dom::Selector kBlock(".bm, .box, .mainbox"), kHeading(".bm_h, h1, h2, h3");
  dom::NodeSet block = form.ancestorsMatching(kBlock).at(0);
  if (!block.empty()) {
    if (std::string line = oneLine(block.select(kHeading).at(0).textContent()); !line.empty()) return line;
  }
  return oneLine(form.textContent());
}

}  // namespace

ForumMessage forumMessageOf(const dom::NodeSet& document) {
  static const dom::Selector kCurrent("div#messagetext"), kCurrentLogin("#messagelogin"), kMobile("div.jump_c"),
      kOlder("div.box.message"), kPassword("form[action*=\"action=pwverify\"]");
  if (hasContent(document)) return {};
  if (dom::NodeSet box = document.select(kCurrent).at(0); !box.empty()) {
    const bool login = !document.select(kCurrentLogin).empty() || hasLoginForm(document);
    return {login ? Kind::kLogin : Kind::kOther, messageText(box)};
  }
  for (const dom::Selector* shape : {&kMobile, &kOlder}) {
    dom::NodeSet box = document.select(*shape).at(0);
    if (box.empty()) continue;
    const bool login = hasLoginForm(document) || hasLoginLink(box);
    return {login ? Kind::kLogin : Kind::kOther, messageText(box)};
  }
  if (dom::NodeSet form = document.select(kPassword).at(0); !form.empty()) return {Kind::kOther, passwordText(form)};
  if (hasLoginForm(document)) return {Kind::kLogin, ""};
  return {};
}

}  // namespace forum2md
