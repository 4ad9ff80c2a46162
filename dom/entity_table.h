// The HTML5 named character references, for the entity decoder.
#ifndef QUILLFORM_DOM_ENTITY_TABLE_H_
#define QUILLFORM_DOM_ENTITY_TABLE_H_

#include <cstddef>
#include <string_view>

namespace quillform::dom {

// One reference: its name as written after "&" (with the ";" where the name
// needs one; names allowed without ";" appear in both forms) and the UTF-8
// text it stands for.
struct EntityEntry {
  std::string_view name;
  std::string_view value;
};

// Sorted by name, byte for byte.
extern const EntityEntry kEntityTable[];
extern const size_t kEntityTableSize;

// The longest name of the table, in bytes.
constexpr size_t kMaxEntityNameLength = 32;

}  // namespace quillform::dom

#endif  // QUILLFORM_DOM_ENTITY_TABLE_H_
