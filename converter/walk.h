// The bottom-up walk of one conversion: each node's children are converted
// first, then the node's rule gets their Markdown as its content. The walk
// reads one options record for its whole length and looks each node's rules
// up in its RuleSource, without a lock.
#ifndef QUILLFORM_WALK_H_
#define QUILLFORM_WALK_H_

#include <quillform/converter.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "converter/registry.h"

namespace quillform {

// The Markdown, Header and Footer of the child nodes of every node of
// `selection`, in order, by the rules of `registry`. Any depth of document
// is walked without recursion.
// The registry a conversion looks each node's rules up in: the one taken at
// its start, taken again only when the converter's change count moved (one
// atomic read a node, no lock, no reference count). Every registry taken
// stays alive until the conversion ends, so that rule lists in use stay
// valid. Not shared between threads.
class RuleSource {
 public:
  using Take = std::function<std::pair<std::shared_ptr<const Registry>, uint64_t>()>;
  RuleSource(std::shared_ptr<const Registry> first, uint64_t changes, const std::atomic<uint64_t>& count, Take take)
      : count_(count), take_(std::move(take)), changes_(changes) {
    held_.push_back(std::move(first));
  }

  // The registry as it stands now.
  const Registry& registry() {
    if (count_.load(std::memory_order_acquire) != changes_) {
      auto [now, changes] = take_();
      held_.push_back(std::move(now));
      changes_ = changes;
    }
    return *held_.back();
  }

 private:
  const std::atomic<uint64_t>& count_;
  Take take_;
  uint64_t changes_;
  std::vector<std::shared_ptr<const Registry>> held_;
};

AdvancedResult convertChildren(const NodeSet& selection, RuleSource& rules, const Options& options);

}  // namespace quillform

#endif  // QUILLFORM_WALK_H_
