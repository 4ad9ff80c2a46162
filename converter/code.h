// Fence helpers of the code rules. Lengths count code points.
#ifndef QUILLFORM_CODE_H_
#define QUILLFORM_CODE_H_

#include <string>
#include <string_view>
#include <vector>

namespace quillform {

// The largest element; 0 for an empty list.
int findMax(const std::vector<int>& values);
// The length of the longest run of `fence` in `text`; 0 when absent.
int calculateCodeFenceOccurrences(char32_t fence, std::string_view text);
// `fence` repeated max(3, longest run + 1) times.
std::string CalculateCodeFence(char32_t fence, std::string_view text);

}  // namespace quillform

#endif  // QUILLFORM_CODE_H_
