// Selector compilation and right-to-left matching.
#include <quillform/dom.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillform::dom {

namespace {

// How an attribute test compares the value: "[key]", "[key=v]", "[key^=v]",
// "[key$=v]", "[key*=v]".
enum class AttrOp { Exists, Equals, Prefix, Suffix, Contains };

// One attribute test.
struct AttrTest {
  std::string key;
  AttrOp op = AttrOp::Exists;
  std::string value;
};

// A compound selector: every test must hold for the element.
struct Compound {
  std::string tag;  // empty for "*" or no type selector
  std::vector<std::string> ids;
  std::vector<std::string> classes;
  std::vector<AttrTest> attrs;
};

enum class Combinator { Descendant, Child };

// compounds[i] is joined to compounds[i + 1] by combinators[i].
struct Complex {
  std::vector<Compound> compounds;
  std::vector<Combinator> combinators;
};

bool isSelectorSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool isNameStart(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         u >= 0x80;
}

bool isNameChar(char c) {
  return isNameStart(c) || (c >= '0' && c <= '9') || c == '-';
}

// Recursive-descent reader of a selector group; any unsupported construct
// makes the whole group invalid.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::optional<std::vector<Complex>> parseGroup() {
    std::vector<Complex> group;
    while (true) {
      skipSpace();
      std::optional<Complex> complex = parseComplex();
      if (!complex) return std::nullopt;
      group.push_back(std::move(*complex));
      skipSpace();
      if (atEnd()) return group;
      if (peek() != ',') return std::nullopt;
      ++pos_;
    }
  }

 private:
  bool atEnd() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }
  void skipSpace() {
    while (!atEnd() && isSelectorSpace(peek())) ++pos_;
  }

  // A CSS identifier: an optional "-", then a name start, then name
  // characters. Backslash escapes are not supported.
  std::optional<std::string> parseIdent() {
    size_t start = pos_;
    if (!atEnd() && peek() == '-') ++pos_;
    if (atEnd() || !isNameStart(peek())) return std::nullopt;
    while (!atEnd() && isNameChar(peek())) ++pos_;
    return std::string(text_.substr(start, pos_ - start));
  }

  // A name after "#": name characters only (may start with a digit).
  std::optional<std::string> parseName() {
    size_t start = pos_;
    while (!atEnd() && isNameChar(peek())) ++pos_;
    if (pos_ == start) return std::nullopt;
    return std::string(text_.substr(start, pos_ - start));
  }

  std::optional<std::string> parseQuoted() {
    char quote = peek();
    ++pos_;
    std::string out;
    while (!atEnd() && peek() != quote) {
      if (peek() == '\\') {
        ++pos_;
        if (atEnd()) return std::nullopt;
      }
      out.push_back(peek());
      ++pos_;
    }
    if (atEnd()) return std::nullopt;
    ++pos_;
    return out;
  }

  // The operator of an attribute test with a value, consumed; nullopt (and
  // nothing consumed) when the test has none.
  std::optional<AttrOp> parseAttrOp() {
    if (peek() == '=') {
      ++pos_;
      return AttrOp::Equals;
    }
    if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '=') {
      AttrOp op;
      switch (peek()) {
        case '^': op = AttrOp::Prefix; break;
        case '$': op = AttrOp::Suffix; break;
        case '*': op = AttrOp::Contains; break;
        default: return std::nullopt;
      }
      pos_ += 2;
      return op;
    }
    return std::nullopt;
  }

  std::optional<AttrTest> parseAttr() {
    ++pos_;  // '['
    skipSpace();
    std::optional<std::string> key = parseIdent();
    if (!key) return std::nullopt;
    AttrTest test{std::move(*key), AttrOp::Exists, {}};
    skipSpace();
    if (atEnd()) return std::nullopt;
    if (std::optional<AttrOp> op = parseAttrOp()) {
      test.op = *op;
      skipSpace();
      if (atEnd()) return std::nullopt;
      std::optional<std::string> value =
          (peek() == '"' || peek() == '\'') ? parseQuoted() : parseIdent();
      if (!value) return std::nullopt;
      test.value = std::move(*value);
      skipSpace();
    }
    if (atEnd() || peek() != ']') return std::nullopt;
    ++pos_;
    return test;
  }

  std::optional<Compound> parseCompound() {
    Compound compound;
    bool any = false;
    if (!atEnd() && peek() == '*') {
      ++pos_;
      any = true;
    } else if (!atEnd() && (isNameStart(peek()) || peek() == '-')) {
      std::optional<std::string> tag = parseIdent();
      if (!tag) return std::nullopt;
      compound.tag = std::move(*tag);
      any = true;
    }
    while (!atEnd()) {
      char c = peek();
      if (c == '#') {
        ++pos_;
        std::optional<std::string> id = parseName();
        if (!id) return std::nullopt;
        compound.ids.push_back(std::move(*id));
      } else if (c == '.') {
        ++pos_;
        std::optional<std::string> cls = parseIdent();
        if (!cls) return std::nullopt;
        compound.classes.push_back(std::move(*cls));
      } else if (c == '[') {
        std::optional<AttrTest> test = parseAttr();
        if (!test) return std::nullopt;
        compound.attrs.push_back(std::move(*test));
      } else {
        break;
      }
      any = true;
    }
    if (!any) return std::nullopt;
    return compound;
  }

  std::optional<Complex> parseComplex() {
    Complex complex;
    while (true) {
      std::optional<Compound> compound = parseCompound();
      if (!compound) return std::nullopt;
      complex.compounds.push_back(std::move(*compound));
      size_t before = pos_;
      skipSpace();
      if (atEnd() || peek() == ',') return complex;
      if (peek() == '>') {
        ++pos_;
        skipSpace();
        complex.combinators.push_back(Combinator::Child);
      } else if (pos_ > before) {
        complex.combinators.push_back(Combinator::Descendant);
      } else {
        return std::nullopt;  // "+", "~", ":" and anything else
      }
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
};

const Attribute* findAttr(const DomNode* node, std::string_view key) {
  for (const Attribute& a : node->attrs) {
    if (a.key == key) return &a;
  }
  return nullptr;
}

bool hasClass(std::string_view list, std::string_view name) {
  size_t pos = 0;
  while (pos < list.size()) {
    while (pos < list.size() && isSelectorSpace(list[pos])) ++pos;
    size_t start = pos;
    while (pos < list.size() && !isSelectorSpace(list[pos])) ++pos;
    if (pos > start && list.substr(start, pos - start) == name) return true;
  }
  return false;
}

// The substring forms never match an empty value, as in browsers.
bool matchesValue(const AttrTest& t, std::string_view value) {
  switch (t.op) {
    case AttrOp::Exists: return true;
    case AttrOp::Equals: return value == t.value;
    case AttrOp::Prefix: return !t.value.empty() && value.starts_with(t.value);
    case AttrOp::Suffix: return !t.value.empty() && value.ends_with(t.value);
    case AttrOp::Contains:
      return !t.value.empty() && value.find(t.value) != std::string_view::npos;
  }
  return false;
}

bool matchesCompound(const Compound& c, const DomNode* node) {
  if (!node->isElement()) return false;
  if (!c.tag.empty() && node->data != c.tag) return false;
  for (const std::string& id : c.ids) {
    const Attribute* a = findAttr(node, "id");
    if (a == nullptr || a->value != id) return false;
  }
  if (!c.classes.empty()) {
    const Attribute* a = findAttr(node, "class");
    if (a == nullptr) return false;
    for (const std::string& cls : c.classes) {
      if (!hasClass(a->value, cls)) return false;
    }
  }
  for (const AttrTest& t : c.attrs) {
    const Attribute* a = findAttr(node, t.key);
    if (a == nullptr || !matchesValue(t, a->value)) return false;
  }
  return true;
}

// Outcome of matching the compounds left of some position. FailsCompletely
// means no ancestor further up can succeed either (the chain ran out of
// ancestors), which stops the backtracking of descendant combinators early
// and keeps matching linear in the depth of the tree per compound.
enum class Match { Matches, FailsLocally, FailsCompletely };

Match matchFrom(const Complex& complex, size_t index, const DomNode* node) {
  if (!matchesCompound(complex.compounds[index], node)) return Match::FailsLocally;
  if (index == 0) return Match::Matches;
  const DomNode* up = node->parent;
  if (complex.combinators[index - 1] == Combinator::Child) {
    if (up == nullptr || !up->isElement()) return Match::FailsCompletely;
    return matchFrom(complex, index - 1, up);
  }
  for (; up != nullptr && up->isElement(); up = up->parent) {
    Match m = matchFrom(complex, index - 1, up);
    if (m != Match::FailsLocally) return m;
  }
  return Match::FailsCompletely;
}

}  // namespace

struct Selector::Impl {
  std::vector<Complex> group;  // empty when the text was invalid
};

Selector::Selector(std::string_view text) : impl_(std::make_unique<Impl>()) {
  std::optional<std::vector<Complex>> group = Parser(text).parseGroup();
  if (group) impl_->group = std::move(*group);
}

Selector::~Selector() = default;
Selector::Selector(Selector&&) noexcept = default;
Selector& Selector::operator=(Selector&&) noexcept = default;

bool Selector::valid() const { return impl_ && !impl_->group.empty(); }

bool Selector::matches(const DomNode* node) const {
  if (!impl_ || node == nullptr || !node->isElement()) return false;
  for (const Complex& complex : impl_->group) {
    if (matchFrom(complex, complex.compounds.size() - 1, node) == Match::Matches) {
      return true;
    }
  }
  return false;
}

namespace {

// The selectors one thread compiled from text last, kept so that a loop
// querying a few texts compiles each once. Few and short by design: a
// caller with many distinct texts costs at most kSlots compiled selectors
// per thread. Each thread has its own, so no lock is taken.
class RecentSelectors {
 public:
  static constexpr size_t kSlots = 32;
  static constexpr size_t kLongestText = 256;

  ~RecentSelectors() { gone = true; }

  std::shared_ptr<const Selector> get(std::string_view text) {
    if (text.size() > kLongestText) return std::make_shared<const Selector>(text);
    Slot* oldest = &slots_[0];
    for (Slot& slot : slots_) {
      if (slot.selector && slot.text == text) {
        slot.lastUse = ++clock_;
        return slot.selector;
      }
      if (slot.lastUse < oldest->lastUse) oldest = &slot;
    }
    oldest->text.assign(text);
    oldest->selector = std::make_shared<const Selector>(text);
    oldest->lastUse = ++clock_;
    return oldest->selector;
  }

  // Set when the thread's cache was destroyed (at thread or program exit);
  // later queries of that thread compile without keeping.
  static thread_local bool gone;

 private:
  struct Slot {
    std::string text;
    std::shared_ptr<const Selector> selector;  // null while unused
    uint64_t lastUse = 0;
  };
  std::array<Slot, kSlots> slots_;
  uint64_t clock_ = 0;
};

thread_local bool RecentSelectors::gone = false;

}  // namespace

std::shared_ptr<const Selector> Selector::cached(std::string_view text) {
  if (RecentSelectors::gone) return std::make_shared<const Selector>(text);
  thread_local RecentSelectors recent;
  return recent.get(text);
}

}  // namespace quillform::dom
