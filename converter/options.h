// Checking one option value against the values the converter allows.
#ifndef QUILLFORM_OPTIONS_H_
#define QUILLFORM_OPTIONS_H_

#include <string>
#include <vector>

namespace quillform {

// "" when `value` is one of `allowed`, else the text validateOptions
// returns: "field must be one of [setext atx] but got Setext".
std::string validate(const std::string& value, const std::vector<std::string>& allowed);

}  // namespace quillform

#endif  // QUILLFORM_OPTIONS_H_
