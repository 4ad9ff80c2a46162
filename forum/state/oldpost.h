// The post a thread leaves behind when a batch run gives it a new name
// (-force under other naming rules): its old file goes once the new one is
// in place and recorded, and nothing of another thread's goes with it.
#ifndef FORUM2MD_FORUM_STATE_OLDPOST_H_
#define FORUM2MD_FORUM_STATE_OLDPOST_H_

#include <string>
#include <vector>

#include "forum/output/store.h"

namespace forum2md {

// Removes the thread's old post `name` in `dir`: the file "<name>", or with
// bundles (`bundleStore` set) "<folder>/index.md", the thread's `images`
// the run linked there from the store (the same file as the store's, or
// the same bytes) and then the folders left empty. Other files in a bundle
// folder, and the folder holding them, stay. A post already gone is no
// error. "" or the first error.
std::string removeOldPost(const std::string& dir, const std::string& name, const ImageStore* bundleStore,
                          const std::vector<SavedImage>& images);

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_STATE_OLDPOST_H_
