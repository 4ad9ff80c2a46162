#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forum/page/body.h"

namespace forum2md {
namespace {

// A post's files are listed once per kind and name, in the order first
// met: an attachment that is also one of the pictures keeps its own entry.
TEST(SavedFilesTest, OncePerKindAndName) {
  const SavedImage picture{"https://f/a.png", "ab/a.png"};
  const SavedImage samePictureElsewhere{"https://f/copy.png", "ab/a.png"};
  const SavedImage attachedPicture{"https://f/forum.php?mod=attachment&aid=1", "ab/a.png", true};
  const SavedImage sameAttachmentAgain{"https://f/forum.php?mod=attachment&aid=2", "ab/a.png", true};
  const SavedImage file{"https://f/forum.php?mod=attachment&aid=3", "cd/c/notes.zip", true};
  const struct {
    const char* name;
    std::vector<SavedImage> added;
    std::vector<std::string> want;  // the urls listed
  } cases[] = {
      {"a picture and its attachment", {picture, attachedPicture}, {picture.url, attachedPicture.url}},
      {"the attachment first", {attachedPicture, picture}, {attachedPicture.url, picture.url}},
      {"repeats of each kind", {picture, samePictureElsewhere, attachedPicture, sameAttachmentAgain, file, file},
       {picture.url, attachedPicture.url, file.url}},
      {"none", {}, {}},
  };
  for (const auto& c : cases) {
    SavedFiles files;
    files.add(c.added);
    std::vector<std::string> got;
    for (const SavedImage& saved : files.list()) got.push_back(saved.url);
    EXPECT_EQ(got, c.want) << c.name;
  }
}

}  // namespace
}  // namespace forum2md
