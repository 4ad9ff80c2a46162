// The bottom-up walk of one conversion: each node's children are converted
// first, then the node's rule gets their Markdown as its content. The walk
// reads one registry record and one options record for its whole length and
// takes no lock.
#ifndef QUILLFORM_WALK_H_
#define QUILLFORM_WALK_H_

#include <quillform/converter.h>

#include "converter/registry.h"

namespace quillform {

// The Markdown, Header and Footer of the child nodes of every node of
// `selection`, in order, by the rules of `registry`. Any depth of document
// is walked without recursion.
AdvancedResult convertChildren(const NodeSet& selection, const Registry& registry, const Options& options);

}  // namespace quillform

#endif  // QUILLFORM_WALK_H_
