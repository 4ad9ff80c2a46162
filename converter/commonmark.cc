/*
 * Maps element names to the CommonMark rules in a table built once, on first use, and shared by
 * reference. Links fill the third slot, whose rules return a whole RuleOutput and can add a footer
 * such as reference definitions; the others fill the simple second slot.
 */
#include "converter/rules.h"

namespace quillform {

const std::vector<Rule>& commonmarkRules() {
  static const std::vector<Rule> rules = {
      {{"ul", "ol"}, ruleList, nullptr},
      {{"li"}, ruleListItem, nullptr},
      {{"#text"}, ruleText, nullptr},
      {{"p", "div"}, ruleParagraph, nullptr},
      {{"h1", "h2", "h3", "h4", "h5", "h6"}, ruleHeading, nullptr},
      {{"strong", "b"}, ruleStrong, nullptr},
      {{"i", "em"}, ruleEmphasis, nullptr},
      {{"img"}, ruleImage, nullptr},
      {{"a"}, nullptr, ruleLink},
      {{"code"}, ruleCode, nullptr},
      {{"pre"}, rulePre, nullptr},
      {{"hr"}, ruleHorizontalRule, nullptr},
      {{"br"}, ruleLineBreak, nullptr},
      {{"blockquote"}, ruleBlockquote, nullptr},
      {{"noscript"}, ruleNoscript, nullptr},
  };
  return rules;
}

}  // namespace quillform
