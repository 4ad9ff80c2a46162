/*
 * Keeps a fixed table of flag names and values, built on the first call and shared by later ones,
 * and joins the same table into a phrase for the usage text.
 */
#include "cmd/forum2md/forumvalues.h"

#include <string_view>

namespace forum2md {

const std::vector<ForumValue>& forumValues() {
  static const std::vector<ForumValue> values = {
      {"replies", "true"},
      {"meta", "true"},
      {"bundle", "true"},
      {"attachments", "true"},
      {"layout", "auto"},
      {"clean", "true"},
      {"markup", "true"},
      {"name", "translit"},
  };
  return values;
}

std::string forumValuesText() {
  std::string text;
  const std::vector<ForumValue>& values = forumValues();
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += i + 1 == values.size() ? " and " : ", ";
    text += std::string("-") + values[i].name;
    // A value of "true" is left unsaid: -replies, but -layout auto.
    if (std::string_view(values[i].value) != "true") text += std::string(" ") + values[i].value;
  }
  return text;
}

}  // namespace forum2md
