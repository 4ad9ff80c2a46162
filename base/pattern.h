// RE2 patterns compiled once, when the program starts, and checked.
//
// A module gathers its patterns in a struct of `Pattern` members and reads
// them through `patterns<Struct>()`:
//
//   struct ItemPatterns {
//     base::Pattern leadingNewlines{"^\\n+"};
//   };
//   RE2::Replace(&text, base::patterns<ItemPatterns>().leadingNewlines, "");
//
// The struct is built on the first call or before main, whichever comes
// first, so a call from another module's start-up code is safe too. Once
// built it is only read, by any number of threads.
#ifndef QUILLFORM_BASE_PATTERN_H_
#define QUILLFORM_BASE_PATTERN_H_

#include <re2/re2.h>

#include <cstdio>
#include <cstdlib>

namespace quillform::base {

// An RE2 whose pattern must compile: one that does not is a fault of the
// program, which stops at once naming the pattern and RE2's reason.
class Pattern : public RE2 {
 public:
  explicit Pattern(const char* pattern) : RE2(pattern) {
    if (ok()) return;
    std::fprintf(stderr, "pattern /%s/ does not compile: %s\n", pattern, error().c_str());
    std::abort();
  }
};

template <class Patterns>
struct CompiledAtStart {
  static const Patterns& get() {
    (void)atStart;  // asks for the start-up build below
    static const Patterns patterns;
    return patterns;
  }
  static inline const Patterns* atStart = &get();
};

// The one `Patterns` of the program, built on first use or at start-up.
template <class Patterns>
const Patterns& patterns() {
  return CompiledAtStart<Patterns>::get();
}

}  // namespace quillform::base

#endif  // QUILLFORM_BASE_PATTERN_H_
