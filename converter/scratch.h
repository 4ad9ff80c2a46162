// The working state of one Convert call, and the questions about nodes it
// answers: is a subtree blank, which is the nearest sibling with text, how
// many (element, or element with text) siblings come before a node. The
// rules ask these again and again for the same nodes; each answer is worked
// out once per call and kept by node id, so a long sibling list or a deep
// tree costs linear time in total.
//
// Convert owns one Scratch for the length of the call and makes it the
// current scratch of its thread (rules run in the thread of their Convert
// call). Nothing in it outlives the call or is shared between calls, and the
// document is only read. Asked about a node outside the current
// conversion's document (or with no conversion running), the functions
// below work the answer out afresh.
#ifndef QUILLFORM_SCRATCH_H_
#define QUILLFORM_SCRATCH_H_

#include <cstdint>
#include <vector>

#include <quillform/converter.h>

namespace quillform {

class Scratch {
 public:
  // The scratch of a conversion of `doc` (null: of nothing).
  explicit Scratch(const dom::Document* doc);
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  // What is known about one node. A field holds its answer once its bit is
  // set in `known` (for `blank`: once it is not 0).
  struct Facts {
    enum Known : uint8_t {
      kPrevText = 1,
      kNextText = 2,
      kTextIndex = 4,
      kElementIndex = 8,
      kListWidth = 16,
      kLayoutTable = 32,
    };
    uint8_t blank = 0;  // 0 unknown, 1 blank, 2 has text
    uint8_t known = 0;
    uint8_t table = 0;  // kept by the faithful table rules
    int32_t textIndex = 0;
    int32_t elementIndex = 0;
    int32_t listWidth = 0;  // kept by the list rules
    const DomNode* prevText = nullptr;
    const DomNode* nextText = nullptr;
  };

  // The current scratch of this thread when `node` belongs to its document,
  // else null.
  static Scratch* of(const DomNode* node);

  Facts& facts(const DomNode* node) { return facts_[node->id]; }

  // The node of the selection whose children the walk is converting now;
  // null before the walk. Rules that look up the tree stop there: its
  // ancestors, and it, stand outside the converted fragment.
  const DomNode* fragmentRoot() const { return fragmentRoot_; }
  void setFragmentRoot(const DomNode* root) { fragmentRoot_ = root; }

 private:
  friend class ScratchScope;
  bool holds(const DomNode* node) const;

  const dom::Document* doc_;
  std::vector<Facts> facts_;  // by node id
  const DomNode* fragmentRoot_ = nullptr;
};

// Makes `scratch` the current scratch of this thread while it lives, then
// puts back the one before (of an enclosing conversion, or none).
class ScratchScope {
 public:
  explicit ScratchScope(Scratch& scratch);
  ~ScratchScope();
  ScratchScope(const ScratchScope&) = delete;
  ScratchScope& operator=(const ScratchScope&) = delete;

 private:
  Scratch* previous_;
};

// True when the text of the subtree of `node` is empty or only Unicode white
// space. True for null.
bool isBlankNode(const DomNode* node);

// The nearest node at or before (`forward` false) / at or after `start` in
// its sibling list that is a "br" or holds non-blank text; null when there
// is none.
const DomNode* nearestTextSibling(const DomNode* start, bool forward);

// The number of element siblings before `node`.
int elementIndex(const DomNode* node);

// The number of element siblings before `node` that hold non-blank text.
int textIndex(const DomNode* node);

}  // namespace quillform

#endif  // QUILLFORM_SCRATCH_H_
