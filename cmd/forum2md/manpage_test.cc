// The man page against the flag table: every flag has its entry, with a
// value where it takes one and its default where it is not the zero value,
// and the page names no flag the parser does not know.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/forum2md/flags.h"
#include "cmd/forum2md/forumvalues.h"

namespace forum2md {
namespace {

// One entry of the page's lists: the flags of its ".TP" line (and of the
// ".TQ" lines after it), whether they take a value, and the text.
struct ManEntry {
  bool takesValue = false;
  std::string text;  // without the font escapes, "\-" as "-"
};

// The roff text made plain: "\-" as "-", "\fB" and the like dropped.
std::string plain(std::string text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      if (text[i + 1] == '-') {
        out += '-';
        ++i;
        continue;
      }
      if (text[i + 1] == 'f' && i + 2 < text.size()) {
        i += 2;
        continue;
      }
      if (text[i + 1] == '(' && i + 3 < text.size()) {  // "\(+-" and the like
        i += 3;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// The flag a header line such as `.BI \-jobs " n"` or `.B \-force` names,
// and whether a value follows it; "" for other lines.
std::string headerFlag(const std::string& line, bool& takesValue) {
  for (const char* macro : {".BI \\-", ".BR \\-", ".B \\-"}) {
    const std::string m = macro;
    if (line.rfind(m, 0) != 0) continue;
    const std::string rest = plain(line.substr(m.size()));
    const size_t end = rest.find(' ');
    takesValue = end != std::string::npos;
    return rest.substr(0, end);
  }
  return "";
}

std::map<std::string, ManEntry> manEntries(const std::string& page) {
  std::vector<std::string> lines;
  std::istringstream in(page);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::map<std::string, ManEntry> entries;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != ".TP") continue;
    std::vector<std::string> names;
    ManEntry entry;
    for (size_t j = i + 1; j < lines.size(); j += 2) {
      bool value = false;
      const std::string name = headerFlag(lines[j], value);
      if (name.empty()) break;
      names.push_back(name);
      entry.takesValue = value;
      i = j;
      if (j + 1 >= lines.size() || lines[j + 1] != ".TQ") break;
    }
    for (size_t j = i + 1; j < lines.size() && lines[j].rfind(".TP", 0) != 0 && lines[j].rfind(".S", 0) != 0 &&
                           lines[j].rfind(".PP", 0) != 0;
         ++j)
      entry.text += plain(lines[j]) + "\n";
    for (const std::string& name : names) {
      EXPECT_EQ(entries.count(name), 0u) << "-" << name << " has two entries";
      entries[name] = entry;
    }
  }
  return entries;
}

std::string manPage() {
  std::ifstream in(FORUM2MD_MAN_PAGE);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Flags whose default is the build's: the page says so rather than a value.
const std::set<std::string> kBuildDefaults = {"base-url", "old-image-host", "new-image-host", "user-agent"};

TEST(ManPageTest, EveryFlagOfTheTableWithItsValueAndDefault) {
  const std::map<std::string, ManEntry> entries = manEntries(manPage());
  ASSERT_GT(entries.size(), 10u) << "the page was not read";
  std::set<std::string> known = {"h", "help", "version"};
  for (const FlagInfo& flag : flagInfos()) {
    known.insert(flag.name);
    auto entry = entries.find(flag.name);
    if (entry == entries.end()) {
      ADD_FAILURE() << "-" << flag.name << " has no entry in the man page";
      continue;
    }
    EXPECT_EQ(entry->second.takesValue, !flag.type.empty()) << "-" << flag.name;
    EXPECT_NE(entry->second.text.find_first_not_of(" \n"), std::string::npos) << "-" << flag.name << ": no text";
    if (kBuildDefaults.count(flag.name)) {
      EXPECT_NE(entry->second.text.find("Default: the build's"), std::string::npos) << "-" << flag.name;
    } else if (!flag.defaultValue.empty()) {
      const bool said = entry->second.text.find("Default: " + flag.defaultValue) != std::string::npos ||
                        entry->second.text.find("Default: \"" + flag.defaultValue + "\"") != std::string::npos;
      EXPECT_TRUE(said) << "-" << flag.name << " does not say its default " << flag.defaultValue << ":\n"
                        << entry->second.text;
    }
  }
  for (const auto& [name, entry] : entries) EXPECT_EQ(known.count(name), 1u) << "-" << name << " is no flag";
}

TEST(ManPageTest, ForumSaysWhatItTurnsOn) {
  const std::map<std::string, ManEntry> entries = manEntries(manPage());
  ASSERT_EQ(entries.count("forum"), 1u);
  std::string text = entries.at("forum").text;
  for (char& c : text)
    if (c == '\n') c = ' ';
  for (const ForumValue& v : forumValues()) {
    const std::string value = v.value;
    const std::string want = "-" + std::string(v.name) + (value == "true" ? "" : " " + value);
    EXPECT_NE(text.find(want), std::string::npos) << want << " in: " << text;
  }
  EXPECT_NE(text.find("=false"), std::string::npos) << text;
}

}  // namespace
}  // namespace forum2md
