// Compiled CSS selector groups: type or "*", "#id", ".class" (against the
// white-space separated class list), "[attr]", "[attr=\"value\"]" and the
// prefix, suffix and substring forms "[attr^=v]", "[attr$=v]", "[attr*=v]"
// (values also unquoted or single-quoted; the last three never match with
// an empty value), joined by the descendant and child (">")
// combinators, groups separated by ",". Matching follows the W3C Selectors
// standard. Tag names and attribute keys compare byte for byte.
#ifndef FORUM2MD_DOM_SELECTOR_H_
#define FORUM2MD_DOM_SELECTOR_H_

#include <memory>
#include <string_view>

#include "dom/dom.h"

namespace dom {

class Selector {
 public:
  // Compiles `text`. An invalid selector compiles to one that matches
  // nothing (valid() is false); this never throws.
  explicit Selector(std::string_view text);
  ~Selector();
  Selector(Selector&&) noexcept;
  Selector& operator=(Selector&&) noexcept;

  bool valid() const;
  // True when `node` is an element matching one selector of the group.
  bool matches(const DomNode* node) const;

  // The compiled form of `text` from a process-wide cache: each distinct
  // text is compiled once. Thread-safe; the reference stays valid for the
  // life of the process.
  static const Selector& cached(std::string_view text);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dom

#endif  // FORUM2MD_DOM_SELECTOR_H_
