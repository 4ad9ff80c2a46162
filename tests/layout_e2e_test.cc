// Runs the built forum2md against the fixture pages of the forum's page
// layouts (older, without author column, classic in GBK, mobile), served on
// 127.0.0.1, with and without the layout flags, and checks the usage errors
// of those flags.
#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/run.h"

namespace {

using namespace forum2md::support;

// Both paths are macros the build must define, so neither the binary nor the fixtures depend on
// the directory the tests are started in.
const std::string kBinary = FORUM2MD_BINARY;
const std::string kSource = FORUM2MD_SOURCE_DIR;

// Runs forum2md with `args` in `cwd`, standard output and error captured.
ToolRun runTool(const std::vector<std::string>& args, const std::string& cwd) {
  RunOptions options;
  options.cwd = cwd;
  // The result is passed on unjudged: a status of 1 or 2 is what some tests want, so each checks
  // status, out and err itself.
  return runProgram(kBinary, args, options);
}

// Serves named pages from memory on 127.0.0.1.
class PageServer {
 public:
  // The handler captures `this` and looks pages up only when a request arrives, so `add` still
  // works after the server has started. The pattern captures the path without its leading slash,
  // which is the key `add` stored; `url` puts the slash back.
  PageServer()
      : server_([this](httplib::Server& s) {
          s.Get(R"(/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            auto it = pages_.find(req.matches[1]);
            if (it == pages_.end()) {
              res.status = 404;
              return;
            }
            res.set_content(it->second.first, it->second.second);
          });
        }) {}
  // Pages are added before the first request.
  void add(const std::string& name, std::string body, std::string contentType = "text/html") {
    // A second `add` under the same name replaces the first. The map has no lock although the
    // handler reads it while serving, hence the rule about adding before requests.
    pages_[name] = {std::move(body), std::move(contentType)};
  }
  std::string url(const std::string& name) const { return server_.url("/" + name); }

 private:
  std::map<std::string, std::pair<std::string, std::string>> pages_;
  LoopbackServer server_;  // last: stops before the pages go
};

// Each name serves three times: as the page's path on the server, as the fixture's file name and
// as the stem of two golden files. A new entry "x" needs layouts/x.html, x.md and x.auto-clean.md.
const char* const kFixtures[] = {"older", "no-author-column", "classic-gbk", "mobile"};

// A page of a theme of its own that no built-in layout knows.
const std::string kCustomTheme =
    "<!DOCTYPE html><html><head><meta charset=utf-8><title>x</title></head><body>"
    "<header class=site><h1>Site name</h1></header>"
    "<main><h1 class=topic-title>Own theme title</h1>"
    "<article class=post id=p-1><div class=post-meta><a class=user href='u/4'>owner</a></div>"
    "<div class=post-text><p>Own theme body.</p><img src='https://img.forum.example.com/a.png' zoomfile='https://img.forum.example.com/a.png'></div>"
    "</article><article class=post id=p-2><div class=post-meta><a class=user href='u/5'>replier</a></div>"
    "<div class=post-text><p>A reply.</p></div></article></main></body></html>";

// The server is static and shared by the suite, as its pages don't change once set up. `cwd_` is
// an ordinary member, and gtest builds a new fixture object for each test, so no test sees a
// post.md left by another.
class LayoutEndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new PageServer();
    for (const char* name : kFixtures)
      server_->add(name, readFile(kSource + "/tests/fixtures/layouts/" + name + ".html"));
    server_->add("custom", kCustomTheme);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  static PageServer* server_;
  TempDir cwd_;
};

PageServer* LayoutEndToEndTest::server_ = nullptr;

TEST_F(LayoutEndToEndTest, FixturePagesWithAndWithoutTheFlags) {
  for (const char* name : kFixtures) {
    const std::string golden = kSource + "/tests/golden/layouts/" + name;
    // Two golden files cover four runs. The first pair pins that leaving out -layout equals
    // `-layout default`; the second pins that a flag's value may follow a space or an equals sign
    // and that a bare -clean means true.
    const struct {
      std::vector<std::string> flags;
      std::string expected;
    } runs[] = {
        {{}, golden + ".md"},
        {{"-layout", "default"}, golden + ".md"},
        {{"-layout", "auto", "-clean"}, golden + ".auto-clean.md"},
        {{"-layout=auto", "-clean=true"}, golden + ".auto-clean.md"},
    };
    for (const auto& r : runs) {
      std::vector<std::string> args = r.flags;
      args.insert(args.end(), {"-url", server_->url(name), "-out", "post.md"});
      ToolRun run = runTool(args, cwd_.path());
      EXPECT_EQ(run.status, 0) << name << "\n" << run.err;
      // A single-page run that succeeds is silent on both streams, so a stray warning fails here
      // even when the file is right.
      EXPECT_EQ(run.out + run.err, "") << name;
      // The comparison is of the whole file, front matter included. All 16 runs write the same
      // post.md, so it has to be read before the next run replaces it.
      EXPECT_EQ(readFile(cwd_ / "post.md"), readFile(r.expected)) << name << " against " << r.expected;
    }
  }
}

TEST_F(LayoutEndToEndTest, UserSelectors) {
  // The page has two h1 elements, two .user links and two .post-text blocks. "main h1" passes over
  // the site's header, while the other two selectors match both posts and the first match has to
  // win: "owner", not "replier", and a body without "A reply."
  ToolRun run = runTool({"-title-selector", "main h1", "-author-selector", ".post .user", "-body-selector",
                         "article.post .post-text", "-url", server_->url("custom"), "-out", "post.md"},
                        cwd_.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string file = readFile(cwd_ / "post.md");
  PostFile post = readPost(file);
  ASSERT_EQ(post.shape, "") << file;
  EXPECT_EQ(post.fields["title"], "Own theme title") << file;
  EXPECT_EQ(post.fields["author"], "owner") << file;
  EXPECT_EQ(post.fields["coverImg"], "https://img.blog.example.com/a.png") << file;
  EXPECT_EQ(post.body, "Own theme body.\n\n![](https://img.forum.example.com/a.png)\n") << file;

  // A selector that finds nothing leaves its field empty, with no fallback
  // to the built-in lookup.
  run = runTool({"-layout", "auto", "-title-selector", "h1.none", "-url", server_->url("older"), "-out", "post.md"},
                cwd_.path());
  ASSERT_EQ(run.status, 0) << run.err;
  post = readPost(readFile(cwd_ / "post.md"));
  ASSERT_EQ(post.shape, "");
  // The count comes before the lookup because operator[] of a standard map adds a missing key,
  // after which an absent title could not be told from an empty one.
  EXPECT_EQ(post.fields.count("title"), 1u);
  EXPECT_EQ(post.fields["title"], "");
  EXPECT_EQ(post.fields["linkTitle"], "");
  // Only the title had a selector, so the author still comes from the built-in lookup.
  EXPECT_EQ(post.fields["author"], "manual_focus");
}

TEST_F(LayoutEndToEndTest, BatchRunsJudgeThePageAfterTheFallbacks) {
  const std::string list = cwd_ / "urls.txt";
  // The stream is a temporary, closed at the end of this statement, so the list is on disk before
  // the tool reads it.
  std::ofstream(list) << server_->url("mobile") << "\n" << server_->url("classic-gbk") << "\n";

  // The current layout finds no post body on these pages.
  ToolRun plain = runTool({"-urls", list, "-dir", "plain", "-rate", "0"}, cwd_.path());
  EXPECT_EQ(plain.status, 1) << plain.err;
  EXPECT_NE(plain.err.find("no thread on the page"), std::string::npos) << plain.err;
  EXPECT_NE(plain.err.find("2 threads: 0 written, 0 skipped, 2 failed"), std::string::npos) << plain.err;

  // The same list goes to a directory of its own, so files found there can only come from this
  // run.
  ToolRun layout = runTool({"-urls", list, "-dir", "auto", "-rate", "0", "-layout", "auto", "-clean"}, cwd_.path());
  EXPECT_EQ(layout.status, 0) << layout.err;
  EXPECT_NE(layout.err.find("2 threads: 2 written, 0 skipped, 0 failed"), std::string::npos) << layout.err;
  // These golden files also serve the single-page test, so a batch run must write the same bytes
  // as a run with -url. The file names follow from the threads' titles.
  EXPECT_EQ(readFile(cwd_ / "auto/sunset-at-the-harbour.md"),
            readFile(kSource + "/tests/golden/layouts/mobile.auto-clean.md"));
  EXPECT_EQ(readFile(cwd_ / "auto/building-a-workbench.md"),
            readFile(kSource + "/tests/golden/layouts/classic-gbk.auto-clean.md"));
}

TEST_F(LayoutEndToEndTest, BadValuesAreUsageErrors) {
  // Where a message ends in a colon and a space, the reason after it is left open, since only the
  // start of standard error is compared.
  const struct {
    std::vector<std::string> args;
    std::string message;  // the first line of standard error
  } cases[] = {
      {{"-layout", "mobile"}, "invalid value \"mobile\" for flag -layout: not default or auto"},
      {{"-layout", ""}, "invalid value \"\" for flag -layout: not default or auto"},
      {{"-title-selector", "h1:first-child"}, "invalid value \"h1:first-child\" for flag -title-selector: "},
      {{"-author-selector", "td >"}, "invalid value \"td >\" for flag -author-selector: "},
      {{"-body-selector", ""}, "invalid value \"\" for flag -body-selector: empty selector"},
      {{"-body-selector", "div[id|=post]"}, "invalid value \"div[id|=post]\" for flag -body-selector: "},
      {{"-clean=maybe"}, "invalid value \"maybe\" for flag -clean: not a boolean"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    // A valid address and output file complete the command line, so the value under test is the
    // only thing to object to. Status 2 sets this apart from the 1 of a run with failed threads.
    args.insert(args.end(), {"-url", server_->url("older"), "-out", "post.md"});
    ToolRun run = runTool(args, cwd_.path());
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_EQ(run.out, "") << c.message;
    EXPECT_TRUE(run.err.starts_with(c.message)) << run.err;
    EXPECT_NE(run.err.find("\nUsage of "), std::string::npos) << c.message;
    EXPECT_FALSE(std::ifstream(cwd_ / "post.md").good()) << c.message << ": nothing fetched or written";
  }
}

}  // namespace
