/*
 * Checks how post names are derived and handed out, from slugs up to the names of a whole batch.
 * The plain tests run tables of inputs through the pure functions. The PostNamesTest ones give
 * names in a temporary directory through a callback that writes each post it accepts, so a name
 * given earlier is on the disk when the next is chosen. Logs are built in memory and must be
 * finished before a PostNames looks at them.
 */
#include "forum/state/names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "forum/output/files.h"
#include "tests/support/run.h"

namespace forum2md {
namespace {

// Only ASCII survives here, and accented letters are dropped, not folded: "ÀÉ café" leaves "caf",
// where translitSlug makes "cafe" of "Café". A title with no ASCII letter or digit leaves an empty
// slug and must fail, since it would otherwise name the file "./.md".
TEST(OutputNameTest, MadeFromTheTitle) {
  const struct {
    const char* title;
    const char* want;  // "" for "outfile not found"
  } cases[] = {
      {"Hello, World!", "./hello-world.md"},
      {"  入门 Linux 5.10 内核  ", "./linux-5-10.md"},
      {"--a--b--", "./a-b.md"},
      {"ÀÉ café", "./caf.md"},
      {"ABC123", "./abc123.md"},
      {"x\ny", "./x-y.md"},
      {"全中文标题", ""},
      {"!!!", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    dom::Result<std::string> got = outputName(c.title);
    if (*c.want == '\0') {
      EXPECT_EQ(got.error, "outfile not found") << "title: " << c.title;
    } else {
      EXPECT_EQ(got.value, c.want) << "title: " << c.title;
      EXPECT_TRUE(got.ok()) << "title: " << c.title;
    }
  }
}

// Covers one title or more for each script, and mixed ones. Punctuation such as "，" separates
// words as a space does, and a title made of nothing else gives "".
TEST(TranslitSlugTest, ScriptsGiveReadableNames) {
  const struct {
    const char* title;
    const char* want;
  } cases[] = {
      {"上海币安难友维权", "shang-hai-bi-an-nan-you-wei-quan"},
      {"Привет, мир", "privet-mir"},
      {"こんにちは カメラ", "kon-nichiha-kamera"},
      {"안녕하세요", "annyeonghaseyo"},
      {"ئۇيغۇرچە", "uyghurche"},
      {"كامېرا رېمونتى", "kamera-remonti"},
      {"مرحبا", "mrhba"},
      {"Café déjà vu 2", "cafe-deja-vu-2"},
      {"STM32 低功耗", "stm32-di-gong-hao"},
      {"！？…", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(translitSlug(c.title), c.want) << c.title;
}

TEST(TranslitSlugTest, LongNamesCutAtADash) {
  std::string title;
  for (int i = 0; i < 30; ++i) title += "维权";  // "wei-quan-" thirty times
  std::string slug = translitSlug(title);
  // The full slug is 30 * 9 - 1 = 269 bytes. Eight times "wei-quan-" is 72 bytes and the next
  // "wei-quan" ends exactly at 80, so the cut may fall at the dash before that "quan" or just
  // after it. Both endings are whole syllables, and the test accepts either.
  EXPECT_LE(slug.size(), kMaxTranslitSlugBytes);
  EXPECT_EQ(slug.substr(0, 17), "wei-quan-wei-quan");
  EXPECT_TRUE(slug.ends_with("-wei") || slug.ends_with("-quan")) << slug;
  // A name without dashes within the limit is cut at the limit.
  EXPECT_EQ(translitSlug(std::string(100, 'x')), std::string(kMaxTranslitSlugBytes, 'x'));
}

// The cases go down the fallbacks in order: slug, thread id, digest. The last title is 201 bytes,
// so a cut at 200 would end in the dash, and the expected name shows that the dash goes too. The
// digest is pinned because a changed one would rename posts between runs.
TEST(PostBaseNameTest, TitleSlugElseThreadIdElseDigest) {
  const std::string longTitle(300, 'x');
  const struct {
    const char* url;
    std::string title;
    bool byId;
    std::string want;
  } cases[] = {
      {"https://f.example/thread-7-1-1.html", "Hello, World!", false, "hello-world"},
      {"https://f.example/thread-7-1-1.html", "Hello, World!", true, "thread-7"},
      {"https://f.example/thread-7-1-1.html", "全中文标题", false, "thread-7"},
      {"https://f.example/forum.php?mod=viewthread&tid=42", "", false, "thread-42"},
      {"https://f.example/t/abc", "全中文标题", false, "6a5a0e9cb374"},
      {"https://f.example/t/abc", longTitle, false, std::string(200, 'x')},
      {"https://f.example/t/abc", std::string(199, 'x') + "-y", false, std::string(199, 'x')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(postBaseName(c.url, c.title, c.byId), c.want) << c.url << " " << c.title.substr(0, 20);
  }
}

TEST(CandidateNameTest, NumberedFromTheSecond) {
  EXPECT_EQ(candidateName("post", 1, false), "post.md");
  EXPECT_EQ(candidateName("post", 3, false), "post-3.md");
  EXPECT_EQ(candidateName("post", 2, true), "post-2");
}

// A different id makes a different thread, so posts that share a title compete for the name
// instead of counting as one thread.
std::string threadUrl(int id) { return "https://f.example/thread-" + std::to_string(id) + "-1-1.html"; }

// Names taken as a batch run takes them: the post put under the name,
// unless another run holds it.
class PostNamesTest : public ::testing::Test {
 protected:
  // The callback holds `this` and reads heldElsewhere_ and failure_ when it is called, so a test
  // can change them between calls of newName. It must not outlive the fixture.
  PostNames::Take claim() {
    return [this](const std::string& name) {
      // A held name sends newName on to the next number, while another error ends the search. The
      // held name has no file in dir_, so only this answer can reveal the clash.
      if (heldElsewhere_.count(name)) return std::string(kNameTaken);
      if (!failure_.empty()) return failure_;
      const std::string entry = dir_ + "/" + entryOf(name, true);
      // A bundle's folder has to exist before its index.md can be written.
      if (name.ends_with("/index.md")) {
        EXPECT_EQ(makeDirectories(entry), "");
      }
      // The file makes the name count as taken on the disk for later threads, as a real post
      // would.
      support::writeFile(dir_ + "/" + name, "post");
      return std::string();
    };
  }
  // Gives each title its own thread, with ids counting up from `firstId`. Calls on the same
  // PostNames use separate id ranges so that no thread comes twice. Failures become "error: ..."
  // entries, which lets one vector comparison cover names and errors.
  std::vector<std::string> namesFor(PostNames& names, const std::vector<std::string>& titles, int firstId = 1) {
    std::vector<std::string> got;
    for (const std::string& title : titles) {
      const std::string url = threadUrl(firstId++);
      dom::Result<std::string> name = names.newName(url, ThreadKey::of(url), title, claim());
      got.push_back(name.ok() ? name.value : "error: " + name.error);
    }
    return got;
  }

  // Declared before dir_, which is initialised from its path: members are built in the order of
  // their declaration.
  support::TempDir temp_;
  const std::string dir_ = temp_.path();
  // Empty, so its lookups find nothing. PostNames keeps a reference to it, which is why it lives
  // in the fixture.
  ResumeState noLogs_;
  std::set<std::string> heldElsewhere_;
  std::string failure_;
};

TEST_F(PostNamesTest, ClashesTakeTheNextFreeNumber) {
  support::writeFile(dir_ + "/help.md", "on the disk before");
  support::writeFile(dir_ + "/help-3.md", "on the disk before");
  heldElsewhere_ = {"help-5.md"};
  PostNames names(dir_, NameRules{}, noLogs_);
  // The first "Help" passes over help.md, the second help-3.md, both on the disk, and the third
  // help-5.md, held elsewhere. "Help 2" has the base name "help-2", whose plain name the first
  // thread took, so it becomes help-2-2.md. The last "Help" goes on after 7.
  EXPECT_EQ(namesFor(names, {"Help", "Help", "Help", "Help", "Help 2", "Other", "Help"}),
            (std::vector<std::string>{"help-2.md", "help-4.md", "help-6.md", "help-7.md", "help-2-2.md", "other.md",
                                      "help-8.md"}));
  // The numbers passed over are of one base name: another one whose name
  // is free takes it.
  ASSERT_EQ(::unlink((dir_ + "/help-3.md").c_str()), 0);
  EXPECT_EQ(namesFor(names, {"Help 3", "Help 3"}, 100), (std::vector<std::string>{"help-3.md", "help-3-2.md"}));
  // Unlike a held name, this error must come back to the caller and not lead to another number.
  failure_ = "link: No space left on device";
  EXPECT_EQ(namesFor(names, {"Help"}, 200), std::vector<std::string>{"error: link: No space left on device"});
}

TEST_F(PostNamesTest, BundlesAndIdsNumberTheirFolders) {
  PostNames bundles(dir_, NameRules{.bundle = true}, noLogs_);
  // The number goes on the folder, and the file inside stays index.md.
  EXPECT_EQ(namesFor(bundles, {"Help", "Help", "Help"}),
            (std::vector<std::string>{"help/index.md", "help-2/index.md", "help-3/index.md"}));
  PostNames byId(dir_, NameRules{.byId = true}, noLogs_);
  // Equal titles do not clash here, since the base names come from the ids 7 and 8.
  EXPECT_EQ(namesFor(byId, {"Help", "Help"}, 7), (std::vector<std::string>{"thread-7.md", "thread-8.md"}));
}

// The logs' names: a new name passes over those they give other threads,
// whether or not the file is still there; a thread keeps its own name
// unless a later record gives it to another thread.
TEST_F(PostNamesTest, NamesTheLogsGiveOtherThreads) {
  ResumeState logs;
  // `order` stands for the record's place over all logs and decides between records of the same
  // time.
  auto add = [&logs](int id, const char* file, const char* time, uint32_t order) {
    LogRecord r;
    r.url = threadUrl(id);
    r.status = "written";
    r.file = file;
    r.time = time;
    logs.add(r, order);
  };
  add(50, "help.md", "2026-01-01T00:00:00Z", 0);    // deleted since
  add(51, "help-3.md", "2026-01-01T00:00:00Z", 1);  // deleted since
  add(60, "same.md", "2026-01-01T00:00:00Z", 2);
  add(61, "same.md", "2026-01-02T00:00:00Z", 3);  // named later
  add(62, "tie.md", "2026-01-01T00:00:00Z", 4);
  add(63, "tie.md", "2026-01-01T00:00:00Z", 5);  // later in the logs
  // Sorts the records, without which the binary searches behind the names would not work.
  logs.finish();
  PostNames names(dir_, NameRules{}, logs);
  // Threads 1 and 2 are in no log. help.md and help-3.md are not on the disk either, so only the
  // logs can make them pass over these two.
  EXPECT_EQ(namesFor(names, {"Help", "Help"}), (std::vector<std::string>{"help-2.md", "help-4.md"}));
  const struct {
    int id;
    const char* kept;
  } cases[] = {{50, "help.md"}, {51, "help-3.md"}, {60, ""}, {61, "same.md"}, {62, ""}, {63, "tie.md"}, {70, ""}};
  PostNames kept(dir_, NameRules{}, logs);
  // 60 is asked before 61 and 62 before 63, so their refusal comes from the later records in the
  // logs and not from a name this run has already given away.
  for (const auto& c : cases) EXPECT_EQ(kept.keptName(ThreadKey::of(threadUrl(c.id))), c.kept) << c.id;
}

// No post is written here: the answer depends on the name, address, title and rules alone.
// "hello-02.md" does not fit because numbers are written without leading zeros, and a bundle name
// needs its "/index.md".
TEST_F(PostNamesTest, NamesUnderOtherRulesDoNotFit) {
  const std::string url = "https://forum.example.com/thread-7-1-1.html";
  PostNames byTitle(dir_, NameRules{}, noLogs_);
  PostNames byTranslit(dir_, NameRules{.byTranslit = true}, noLogs_);
  PostNames bundles(dir_, NameRules{.byTranslit = true, .bundle = true}, noLogs_);
  const struct {
    PostNames* names;
    const char* title;
    const char* name;
    bool fits;
  } cases[] = {
      {&byTitle, "Hello, World", "hello-world.md", true},
      {&byTitle, "Hello, World", "hello-world-12.md", true},
      {&byTitle, "Hello", "hello-world.md", false},     // another title's
      {&byTitle, "Hello", "hello-02.md", false},
      {&byTitle, "上海币安", "thread-7.md", true},       // no ASCII: the id
      {&byTranslit, "上海币安", "thread-7.md", false},  // given under -name title
      {&byTranslit, "上海币安", "shang-hai-bi-an.md", true},
      {&byTranslit, "上海币安", "shang-hai-bi-an-2.md", true},
      {&bundles, "上海币安", "shang-hai-bi-an/index.md", true},
      {&bundles, "上海币安", "shang-hai-bi-an.md", false},
      {&bundles, "上海币安", "thread-7/index.md", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.names->fitsRules(c.name, url, c.title), c.fits) << c.name;
}

}  // namespace
}  // namespace forum2md
