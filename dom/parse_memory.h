// KeepParseMemory: whether the HTML5 parser's memory on a thread stays
// mapped from one parse to the next. By default parseHtml gives the
// parser's memory back to the system as soon as its tree is copied; code
// that parses page after page on one thread (a batch worker, the pages of
// one thread) keeps it while a KeepParseMemory lives, and the next parse
// then needs no fresh pages from the kernel. What a parse gives is the
// same either way.
#ifndef QUILLFORM_DOM_PARSE_MEMORY_H_
#define QUILLFORM_DOM_PARSE_MEMORY_H_

namespace quillform::dom {

// While an instance made with `keep` true lives on a thread, parseHtml on
// that thread keeps up to 64 MiB of the parser's memory for the next parse;
// when the last such instance of the thread ends, the memory kept goes back
// to the system (as it does when the thread ends). Instances nest.
class KeepParseMemory {
 public:
  explicit KeepParseMemory(bool keep = true);
  ~KeepParseMemory();
  KeepParseMemory(const KeepParseMemory&) = delete;
  KeepParseMemory& operator=(const KeepParseMemory&) = delete;

 private:
  bool keep_;
};

}  // namespace quillform::dom

#endif  // QUILLFORM_DOM_PARSE_MEMORY_H_
