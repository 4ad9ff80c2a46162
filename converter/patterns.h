// The converter's RE2 patterns, one compiled copy per thread.
//
// RE2 guards the search cache of each compiled pattern with a lock that
// every search takes, so threads searching one pattern at once wait on each
// other. The rules search once or more per text node, so a converter shared
// by several threads reads its patterns from here: each thread compiles its
// own copy of a pattern struct on its first use, and conversions side by
// side share no pattern. The struct is also built once for the whole
// program at start-up (base::patterns), so a pattern that does not compile
// stops the program before any thread converts.
//
//   struct ItemPatterns {
//     base::Pattern leadingNewlines{"^\\n+"};
//   };
//   RE2::Replace(&text, threadPatterns<ItemPatterns>().leadingNewlines, "");
#ifndef QUILLFORM_PATTERNS_H_
#define QUILLFORM_PATTERNS_H_

#include "base/pattern.h"

namespace quillform {

// The calling thread's own `Patterns`, built on its first call in that
// thread and freed when the thread ends. Only read it.
template <class Patterns>
const Patterns& threadPatterns() {
  (void)base::patterns<Patterns>();  // checked at start-up
  thread_local const Patterns mine;
  return mine;
}

}  // namespace quillform

#endif  // QUILLFORM_PATTERNS_H_
