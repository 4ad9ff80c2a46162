/*
 * Checks the markup rules from single shapes up to whole posts by comparing exact Markdown. Small
 * fragments pass through postBody, which puts them in the table a post's body stands in, then
 * through a converter from markupConverter. Whole threads come from fixture pages, where
 * findThread picks the body and convertPost adds the parts beside it. inspectPost takes that same
 * body with its finished Markdown, so conversion comes before inspection. Other tests call
 * playerAddress on script text directly, run a converted code block through cmark-gfm, and check
 * what layout cleaning leaves for the rules.
 */
#include "forum/page/markup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <quillform/converter.h>
#include <quillform/dom.h>
#include <quillform/faithful.h>
#include <quillform/gfm.h>

#include "forum/page/layout.h"

namespace forum2md {
namespace {

// A parse error marks the test failed but does not end it; the caller goes on with whatever value
// the result holds.
dom::NodeSet parse(const std::string& html) {
  dom::Result<dom::NodeSet> doc = dom::parseHtml(html);
  EXPECT_TRUE(doc.ok()) << doc.error;
  return doc.value;
}

// Binary mode hands the page's bytes to the parser unchanged. A fixture that cannot be opened
// gives an empty string, and no read error is reported here.
std::string readFixture(const std::string& name) {
  std::ifstream in(std::string(FORUM2MD_FIXTURES) + "/markup/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The optional rule sets beneath the markup rules. With both off, the markup rules stand directly
// on what NewConverter sets up.
struct RuleSets {
  bool faithful = false;
  bool gfm = false;
};

// The markup rules are added last because they have to replace the table rules of the sets before
// them. Each call builds a fresh converter.
std::unique_ptr<quillform::Converter> markupConverter(RuleSets sets = {}) {
  std::unique_ptr<quillform::Converter> converter = quillform::NewConverter("", true, nullptr);
  if (sets.faithful) converter->AddRules(quillform::faithfulRules());
  if (sets.gfm) converter->AddRules(quillform::gfmRules());
  AddForumMarkupRules(*converter);
  return converter;
}

// A post body as the page has it: the body cell of the post's own table.
dom::NodeSet postBody(const std::string& fragment) {
  // The t_fsz box with the body's table is the shape in which partsBesideBody looks for further
  // parts. Nothing stands beside the table here, so convertPost on such a body gives the body
  // alone.
  return parse("<div class=t_fsz><table><tr><td class=t_f id=body>" + fragment + "</td></tr></table></div>")
      .select("#body");
}

// Calls Convert and not convertPost, so parts beside the body play no role in tests that use it.
std::string convertBody(const std::string& fragment, RuleSets sets = {}) {
  return markupConverter(sets)->Convert(postBody(fragment));
}

// The li elements are left open, so the parser has to end each one at the next. Two lines test the
// indent: one starts with no-break and plain spaces in turn, the other with eight no-break spaces.
// The copy button stands outside the list, and the backticks in the fourth line force a longer
// fence.
constexpr const char* kCode =
    "<div class=blockcode><div id=code_a1><ol>"
    "<li>#include &lt;iostream&gt;<br />"
    "<li>int main() {<br />"
    "<li>&nbsp; &nbsp; std::cout &lt;&lt; \"hi `x`\" &lt;&lt; std::endl;<br />"
    "<li>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;return 0; // ```<br />"
    "<li>}</ol></div><em onclick=\"copycode($('code_a1'));\">复制代码</em></div>";

// The longest backtick run in the code is 3, so the fence is max(3, 3 + 1) = 4 backticks. A br
// that ends a li adds no blank line, because lineText drops one trailing line break.
constexpr const char* kCodeMarkdown =
    "````\n#include <iostream>\nint main() {\n    std::cout << \"hi `x`\" << std::endl;\n"
    "        return 0; // ```\n}\n````";

// Some cases pin a detail beside the shape itself. The block without a list takes lineText's path
// over the whole block, where the copy button must be skipped. In the table, a pipe inside a cell
// is escaped and the cell with colspan=2 is followed by an empty one, so that row keeps two
// columns. The attachment entry keeps its size but not its download count, and brackets in its
// file name are escaped.
TEST(MarkupRulesTest, EachShapeOfAPost) {
  const struct {
    const char* what;
    const char* html;
    const char* want;
  } cases[] = {
      {"code block", kCode, kCodeMarkdown},
      {"code block without list", "<div class=blockcode>a &amp; b<em onclick=\"copycode(x)\">复制代码</em></div>",
       "```\na & b\n```"},
      {"table", "<table class=t_table style=\"width:80%\"><tr><td width=\"30%\">型号</td><td>价格</td></tr>"
                "<tr><td>A|1</td><td>1999<br>起</td></tr><tr><td colspan=2>合计</td></tr></table>",
       "| 型号 | 价格 |\n| --- | --- |\n| A\\|1 | 1999<br>起 |\n| 合计 |  |"},
      {"table holding a list", "<table class=t_table><tr><td>要点</td><td><ul><li>一</li><li>二</li></ul></td></tr>"
                               "</table>",
       "要点\n\n- 一\n- 二"},
      {"inline picture with its tip",
       "看图<ignore_js_op><img id=aimg_5 aid=5 src=\"static/image/common/none.gif\" "
       "zoomfile=\"data/attachment/forum/a.jpg\" file=\"data/attachment/forum/a.jpg\" alt=\"a.jpg\" />"
       "<div class=\"tip tip_4 aimg_tip\" id=aimg_5_menu style=\"display: none\"><div class=xs0>"
       "<p><strong>a.jpg</strong> <em class=xg1>(12 KB, 下载次数: 1)</em></p><p class=xg2>海边</p>"
       "<p><a href=\"forum.php?mod=attachment&amp;aid=NXwx\">下载附件</a></p>"
       "<p class=\"xg1 y\">2024-1-1 10:00 上传</p></div></div></ignore_js_op>",
       "看图![海边](data/attachment/forum/a.jpg)"},
      {"inline picture, tip without description",
       "<ignore_js_op><img aid=6 src=\"static/image/common/none.gif\" file=\"data/attachment/forum/b.png\" />"
       "<div class=\"tip aimg_tip\"><p><strong>b.png</strong></p></div></ignore_js_op>",
       "![b.png](data/attachment/forum/b.png)"},
      {"hidden content", "前言<div class=locked>本帖隐藏的内容需要回复才可以浏览</div>",
       "前言\n\n*本帖隐藏的内容需要回复才可以浏览*"},
      {"quote",
       "<div class=quote><blockquote><font size=2><a href=\"forum.php?mod=redirect&amp;goto=findpost&amp;pid=3\">"
       "<font color=#999999>张三 发表于 2024-1-2 10:00</font></a></font><br />\n原话在这里</blockquote></div>后文",
       "> **张三** 2024-1-2 10:00\n>\n> 原话在这里\n\n后文"},
      // (fuzz/regressions/markup_fuzz-quote-source-hidden.bin)
      {"quote whose source line hides its words",
       "<div class=quote><blockquote><font>张三 <span style=\"display:none\">发表于</span></font>原话</blockquote></div>",
       "> 张三 发表于原话"},
      {"player script",
       "<ignore_js_op><span id=swf_Ab1></span><script type=\"text/javascript\">"
       "detectPlayer('swf_Ab1', \"https:\\/\\/video.example.test\\/v\\/1.mp4\", '600', '400');</script></ignore_js_op>",
       "[视频](https://video.example.test/v/1.mp4)"},
      {"flash player", "<script>document.getElementById('swf_x').innerHTML=AC_FL_RunContent('width', '550', "
                       "'src', 'https://media.example.test/p.swf', 'quality', 'high');</script>",
       "[视频](https://media.example.test/p.swf)"},
      {"iframe and audio", "<iframe src=\"https://player.example.test/embed/9\"></iframe>"
                           "<audio src=\"https://media.example.test/s.mp3\"></audio>",
       "[视频](https://player.example.test/embed/9)\n\n[音频](https://media.example.test/s.mp3)"},
      {"other scripts write nothing", "a<script>var aimgcount = [1];</script>", "a"},
      {"attachment entry in a body",
       "<ignore_js_op><dl class=tattl><dd><p class=attnm><a href=\"forum.php?mod=attachment&amp;aid=OQ\">a [1].pdf</a>"
       "</p><p>169 Bytes, 下载次数: 0</p></dd></dl></ignore_js_op>",
       "[a \\[1\\].pdf](forum.php?mod=attachment&aid=OQ) (169 Bytes)"},
      {"plain divs stay paragraphs", "<div>one</div><div><div>two</div></div>", "one\n\ntwo"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every failing shape by its
  // name.
  for (const auto& c : cases) EXPECT_EQ(convertBody(c.html), c.want) << c.what;
}

TEST(MarkupRulesTest, WorksOverFaithfulAndGfmRules) {
  // Both sets off is left out, since that is convertBody's default and the test above covers it.
  const RuleSets sets[] = {{false, true}, {true, false}, {true, true}};
  for (const RuleSets& s : sets) {
    const std::string what = std::string("faithful ") + (s.faithful ? "on" : "off") + ", gfm " + (s.gfm ? "on" : "off");
    EXPECT_EQ(convertBody(kCode, s), kCodeMarkdown) << what;
    EXPECT_EQ(convertBody("<table class=t_table><tr><td>a</td><td>b</td></tr><tr><td>1</td><td>2</td></tr></table>", s),
              "| a | b |\n| --- | --- |\n| 1 | 2 |")
        << what;
  }
}

// Each node is converted once however deep links nest (a table cell opens
// a new scope for links, so the parser keeps them nested): a rule that
// skipped would have every level's subtree converted anew.
TEST(MarkupRulesTest, NestedLinksAreConvertedOnce) {
  std::string html = "<b>x</b>";
  // Wraps from the inside out: the first pass, depth 12, puts the innermost link around the b, and
  // the link of depth 1 ends up outermost.
  for (int depth = 12; depth > 0; --depth)
    html = "<a href=\"forum.php?mod=viewthread&amp;tid=" + std::to_string(depth) + "\"><table><tr><td>" + html +
           "</td></tr></table></a>";
  const dom::NodeSet body = postBody(html);
  std::string unlinked;
  for (const bool linked : {false, true}) {
    // Declared before the converter because the counting rule holds a reference to it. The page
    // has a single b, so the count tells how often the deepest subtree was converted; two
    // conversions at each of the 12 levels would already make it 4096.
    int calls = 0;
    std::unique_ptr<quillform::Converter> converter = quillform::NewConverter("", true, nullptr);
    converter->AddRules({{{"b"}, [&calls](std::string_view content, const dom::NodeSet&, const quillform::Options&) {
                            ++calls;
                            return std::optional<std::string>("**" + std::string(content) + "**");
                          },
                          nullptr}});
    AddForumMarkupRules(*converter);
    // These go after the markup rules, whose source line they replace.
    if (linked) converter->AddRules(linkedQuoteSourceRules());
    const std::string markdown = converter->Convert(body);
    EXPECT_NE(markdown.find("[**x**](forum.php?mod=viewthread&tid=12)"), std::string::npos) << markdown;
    EXPECT_EQ(calls, 1) << "linked " << linked;
    // The pass without the linked rules runs first and leaves its Markdown for the second to
    // match: on a page without quotes the extra rules must change nothing.
    if (!linked) unlinked = markdown;
    else EXPECT_EQ(markdown, unlinked);
  }
}

// The code block as cmark-gfm renders it: the same text inside a pre.
TEST(MarkupRulesTest, CodeBlockRendersBackToItsText) {
  // The shell's lookup fails when the program is missing; the test is then skipped and not failed.
  if (std::system("command -v cmark-gfm >/dev/null 2>&1") != 0) GTEST_SKIP() << "cmark-gfm is not installed";
  const std::string markdown = convertBody(kCode);
  char path[] = "/tmp/markup_testXXXXXX";
  // mkstemp fills in the X characters of path in place, so path names the real file from here on.
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  FILE* out = fdopen(fd, "w");
  std::fputs(markdown.c_str(), out);
  // Closing flushes the text to disk before cmark-gfm reads it, and closes fd too, which the
  // stream took over.
  std::fclose(out);
  FILE* pipe = popen(("cmark-gfm " + std::string(path)).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string html;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) html.append(buf, n);
  pclose(pipe);
  std::remove(path);
  // The backticks inside the code must come back as text; a fence of three could be closed too
  // early by a run in the code.
  EXPECT_EQ(html,
            "<pre><code>#include &lt;iostream&gt;\nint main() {\n    std::cout &lt;&lt; &quot;hi `x`&quot; &lt;&lt; "
            "std::endl;\n        return 0; // ```\n}\n</code></pre>\n");
}

TEST(MarkupLayoutTest, FindsTheFirstPostOfSpecialAndPaidThreads) {
  const struct {
    const char* fixture;
    const char* bodyId;
  } cases[] = {{"poll-thread.html", "postmessage_101"}, {"paid-thread.html", "postmessage_201"}};
  for (const auto& c : cases) {
    const dom::NodeSet page = parse(readFixture(c.fixture));
    for (Layout layout : {Layout::kDefault, Layout::kAuto}) {
      // Each fixture is searched in four ways, two layouts with cleaning on and off, and the same
      // body has to be found each time.
      for (bool clean : {false, true}) {
        LayoutOptions options;
        options.layout = layout;
        options.clean = clean;
        ThreadFields fields = findThread(page, options);
        EXPECT_EQ(fields.body.attrOr("id", ""), c.bodyId) << c.fixture << " clean " << clean;
      }
    }
  }
}

TEST(MarkupPostTest, PollThreadWritesBodyPollAndAttachments) {
  const dom::NodeSet page = parse(readFixture("poll-thread.html"));
  const std::unique_ptr<quillform::Converter> converter = markupConverter();
  const dom::NodeSet first = findThread(page, {}).body;
  // The order is fixed: body, poll, attachment list, with a blank line between them. The votes 3,
  // 2 and 1 add up to the 6 voters, which gives 50.00%, 33.33% and 16.67%.
  EXPECT_EQ(convertPost(*converter, first),
            "大家投个票吧。\n\n"
            "单选投票, 共有 6 人参与投票\n\n"
            "- 面条 — 3 (50.00%)\n- 米饭 \\| 炒菜 — 2 (33.33%)\n- 不吃 — 1 (16.67%)\n\n"
            "[菜单.zip](forum.php?mod=attachment&aid=MTAxfDEyMw%3D%3D) (2.5 KB) — 附近的餐馆");
  // The reply is selected by its id, as findThread's body is the thread's first post.
  const dom::NodeSet reply = page.select("#postmessage_102");
  EXPECT_EQ(convertPost(*converter, reply), "我选面条。\n\n![牛肉面](data/attachment/forum/202403/05/noodles.jpg)");
  EXPECT_TRUE(inspectPost(first, convertPost(*converter, first)).warnings.empty());
}

TEST(MarkupPostTest, PaidThreadWritesTheFreePartAndTheNotice) {
  const dom::NodeSet page = parse(readFixture("paid-thread.html"));
  const dom::NodeSet body = findThread(page, {}).body;
  // The temporary converter lives until the end of this statement, which is enough because the
  // Markdown is returned as a string of its own.
  const std::string markdown = convertPost(*markupConverter(), body);
  EXPECT_EQ(markdown, "免费部分：第一章的目录。\n\n*记录 本帖隐藏的内容需要购买，售价 5 金钱，购买*");
  // The notice makes the Markdown non-blank, so only the hidden content is reported and not an
  // empty post.
  EXPECT_EQ(inspectPost(body, markdown).warnings, std::vector<std::string>{std::string(kHiddenContentWarning)});
}

// The script case warns because showPlayer is not among the names playerAddress looks for: no link
// is written, yet the page holds a script. A body of blanks and a br shows nothing, so its empty
// Markdown is no finding.
TEST(MarkupPostTest, Findings) {
  const struct {
    const char* what;
    const char* html;
    std::vector<std::string> want;
  } cases[] = {
      {"text", "你好", {}},
      {"nothing at all", " <br> ", {}},
      {"a script only", "<script>showPlayer(7)</script>", {std::string(kEmptyPostWarning)}},
      {"hidden content", "<div class=locked>需要登录</div>", {std::string(kHiddenContentWarning)}},
      {"an unknown block holding only a picture", "<div class=x><img src=a.png></div>", {}},
  };
  const std::unique_ptr<quillform::Converter> converter = markupConverter();
  for (const auto& c : cases) {
    const dom::NodeSet body = postBody(c.html);
    EXPECT_EQ(inspectPost(body, convertPost(*converter, body)).warnings, c.want) << c.what;
  }
  // The converter would write this picture, so the blank Markdown is passed by hand to show that a
  // picture alone counts as shown content.
  EXPECT_EQ(inspectPost(postBody("<img src=a.png>"), "").warnings,
            std::vector<std::string>{std::string(kEmptyPostWarning)});
}

// The first three addresses are found in three ways: as the first quoted address, as the argument
// after 'src', and inside the HTML of a written iframe. In the last case the open string is
// dropped, which leaves only 'p1', and that is no address.
TEST(MarkupPostTest, PlayerAddress) {
  const struct {
    const char* script;
    const char* want;
  } cases[] = {
      {"detectPlayer('p1', 'http://a.test/v.flv', 500, 375)", "http://a.test/v.flv"},
      {"AC_FL_RunContent('movie', 'x', 'src', '//a.test/p.swf')", "//a.test/p.swf"},
      {"document.write('<iframe src=\"https://a.test/e/1\" width=500></iframe>')", "https://a.test/e/1"},
      {"var u = 'https://a.test/'; zoom(u)", ""},           // no player
      {"detectPlayer('p1', 'not an address')", ""},
      {"detectPlayer('p1', 'https://a.test/x", ""},          // unterminated
  };
  for (const auto& c : cases) EXPECT_EQ(playerAddress(c.script), c.want) << c.script;
}

// With clean and markup, the rules get the notice and the picture's tip.
TEST(MarkupLayoutTest, CleanLeavesTheMarkupToTheRules) {
  // The img has no alt attribute, so the name a.jpg can only come from the tip, which is hidden by
  // its style.
  const std::string fragment =
      "<ignore_js_op><img aid=5 file=\"data/attachment/a.jpg\" /><div class=\"tip aimg_tip\" style=\"display:none\">"
      "<p><strong>a.jpg</strong></p><p><a href=\"forum.php?mod=attachment&amp;aid=NQ\">下载附件</a></p></div>"
      "</ignore_js_op><div class=locked>回复可见</div>";
  const dom::NodeSet body = postBody(fragment);
  const std::unique_ptr<quillform::Converter> converter = markupConverter();
  // Passing true keeps the tip and the notice in the body. The rules then read the alt text from
  // the tip, write nothing else of it, and set the notice in italics.
  EXPECT_EQ(converter->Convert(withoutFurniture(body, true)), "![a.jpg](data/attachment/a.jpg)\n\n*回复可见*");
  // Without, the tip goes but for its link, and the notice goes.
  EXPECT_EQ(converter->Convert(withoutFurniture(body)),
            "![](data/attachment/a.jpg)\n\n[下载附件](forum.php?mod=attachment&aid=NQ)");
}

}  // namespace
}  // namespace forum2md
