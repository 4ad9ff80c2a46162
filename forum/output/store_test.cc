#include "forum/output/store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run.h"

namespace forum2md {
namespace {

namespace fs = std::filesystem;
using support::readFile;
using support::TempDir;

// The rest of safeFileName is tested beside the attachments it names.
TEST(SafeFileNameTest, NoBidiControlsNoDeviceNames) {
  const struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"invoice\u202Egpj.exe", "invoicegpj.exe"},
      {"a\u202Ab\u202Bc\u202Cd\u202De\u2066f\u2067g\u2068h\u2069i", "abcdefghi"},
      {"\u202E.hidden", "hidden"},
      {"x.\u2066.y", "x.y"},
      {"\u2069", ""},
      {"a\u2029b\u202Fc\u2065d\u206Ae.txt", "a\u2029b\u202Fc\u2065d\u206Ae.txt"},  // neighbours stay
      {"CON", "_CON"},
      {"aux.txt", "_aux.txt"},
      {"LPT1", "_LPT1"},
      {"nul.tar.gz", "_nul.tar.gz"},
      {"Prn.", "_Prn"},
      {"com9 .log", "_com9 .log"},
      {"\u202Econ.txt", "_con.txt"},
      {"_con.txt", "_con.txt"},
      {"console.txt", "console.txt"},
      {"lpt0", "lpt0"},
      {"com10", "com10"},
      {"auxiliary", "auxiliary"},
  };
  for (const auto& c : cases) EXPECT_EQ(safeFileName(c.in), c.want) << c.in;
  EXPECT_EQ(safeFileName("con." + std::string(300, 'x')).size(), kMaxFileNameBytes);
}

TEST(StaysInsideTest, LinksFollowed) {
  TempDir dir;
  const std::string d = dir.path();
  fs::create_directories(d + "/out/inner");
  fs::create_directories(d + "/outside");
  fs::create_directory_symlink(d + "/outside", d + "/out/away");
  fs::create_directory_symlink(d + "/out/inner", d + "/out/near");
  fs::create_directory_symlink(d + "/out", d + "/link-to-out");
  const struct {
    std::string root, path;
    bool inside;
  } cases[] = {
      {d + "/out", d + "/out/post", true},          // not there yet
      {d + "/out", d + "/out/inner/post", true},
      {d + "/out", d + "/out/near/post", true},     // a link that stays inside
      {d + "/out/", d + "/out/post", true},
      {d + "/out", d + "/out", true},
      {d + "/link-to-out", d + "/out/post", true},  // the root itself a link
      {d + "/out", d + "/out/away", false},
      {d + "/out", d + "/out/away/post", false},
      {d + "/out", d + "/out/../outside/post", false},
      {d + "/out", d + "/outside", false},          // a name that only starts the same
  };
  for (const auto& c : cases) EXPECT_EQ(staysInside(c.root, c.path), c.inside) << c.root << " " << c.path;
}

class BundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder_);
    fs::create_directories(outside_);
  }
  // Saves `bytes` as an attachment named `file` and gives what a post
  // keeps of it.
  SavedImage saved(const std::string& bytes, const std::string& file) {
    dom::Result<std::string> name = store_.saveFile(bytes, file);
    EXPECT_TRUE(name.ok()) << name.error;
    return SavedImage{"https://f.example/" + file, name.value};
  }

  TempDir dir_;
  ImageStore store_{dir_ / ".store"};
  const std::string folder_ = dir_ / "post";
  const std::string outside_ = dir_ / "outside";
};

TEST_F(BundleTest, NoFileWrittenThroughAFolderLinkedOut) {
  const SavedImage zip = saved("PK zip bytes", "manual.zip");
  const std::string sub = folder_ + "/" + bundleName(zip.name).substr(0, 16);
  fs::create_directory_symlink(outside_, sub);
  std::string error = placeBundleImages(store_, {zip}, folder_);
  EXPECT_NE(error.find(sub + ": a symbolic link out of " + folder_), std::string::npos) << error;
  EXPECT_TRUE(fs::is_empty(outside_));

  // A link to a folder inside the bundle is followed.
  fs::remove(sub);
  fs::create_directories(folder_ + "/inner");
  fs::create_directory_symlink(folder_ + "/inner", sub);
  EXPECT_EQ(placeBundleImages(store_, {zip}, folder_), "");
  EXPECT_EQ(readFile(folder_ + "/inner/manual.zip"), "PK zip bytes");
}

// A file of the bundle under a content name but with other bytes (of
// another size, of the same size) is replaced; one with the same bytes is
// kept as it is.
TEST_F(BundleTest, AFileOfOtherBytesIsReplaced) {
  dom::Result<std::string> png = store_.save("\x89PNG\r\n\x1A\n picture", ".png");
  ASSERT_TRUE(png.ok()) << png.error;
  const std::vector<SavedImage> images = {{"https://f.example/a.png", png.value}, saved("PK zip", "a.zip")};
  const std::string picture = folder_ + "/" + bundleName(png.value);
  const std::string zip = folder_ + "/" + bundleName(images[1].name);
  for (const std::string& other : {std::string("short"), std::string(readFile(store_.pathOf(png.value)).size(), 'x')}) {
    fs::remove_all(folder_);
    fs::create_directories(fs::path(zip).parent_path());
    support::writeFile(picture, other);
    support::writeFile(zip, "PK zip");  // the same bytes, not a link
    const auto zipInode = fs::hard_link_count(zip);
    EXPECT_EQ(placeBundleImages(store_, images, folder_), "");
    EXPECT_EQ(readFile(picture), readFile(store_.pathOf(png.value))) << other;
    EXPECT_EQ(fs::hard_link_count(zip), zipInode) << "kept, not linked";
    EXPECT_EQ(readFile(zip), "PK zip");
  }
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(folder_)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left.size(), 3u) << "no temporary file left";
}

}  // namespace
}  // namespace forum2md
