// What -forum, the whole migration, turns on: the flags a site made from a
// forum needs, with their values. The parser gives each its value when the
// command line does not give the flag; -flag=false (or another value)
// switches one off.
#ifndef FORUM2MD_CMD_FORUM2MD_FORUMVALUES_H_
#define FORUM2MD_CMD_FORUM2MD_FORUMVALUES_H_

#include <string>
#include <vector>

namespace forum2md {

// A flag and the value -forum gives it.
struct ForumValue {
  const char* name;
  const char* value;  // "true" for a boolean
};

// The flags in the order they are given their values: -bundle before
// -attachments, which needs it (the parser gives -bundle only without
// -images, and -attachments only with one of them).
const std::vector<ForumValue>& forumValues();

// The list as the usage text says it: "-replies, -meta, ..., -layout auto,
// ... and -name translit".
std::string forumValuesText();

}  // namespace forum2md

#endif  // FORUM2MD_CMD_FORUM2MD_FORUMVALUES_H_
