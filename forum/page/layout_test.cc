/*
 * Feeds small HTML strings, and later whole fixture pages, to the thread lookup and the furniture
 * removal, and compares the fields, Markdown or outer HTML that come out with expected text. Most
 * tests are a table of cases and one loop: a case's HTML becomes a tree in parse, the tree goes to
 * findThread or withoutFurniture, and the resulting body is turned into comparable text by
 * markdownOf or outerHtml. The page pieces are joined in different mixes, and each carries its own
 * words, so a result such as "older" or "plc" tells which layout's lookup supplied it.
 */
#include "forum/page/layout.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <quillform/converter.h>
#include <quillform/dom.h>

#include "tests/support/run.h"

namespace forum2md {
namespace {

// A parse error is recorded but does not stop the test, which then runs on with whatever value the
// result holds.
dom::NodeSet parse(const std::string& html) {
  dom::Result<dom::NodeSet> doc = dom::parseHtml(html);
  EXPECT_TRUE(doc.ok()) << doc.error;
  return doc.value;
}

// The text is the serializer's form, not the source's: attribute values come out quoted and images
// end in "/>", so `<img src=none.gif>` in a case is expected back as `<img src="none.gif"/>`.
std::string outerHtml(const dom::NodeSet& set) {
  dom::Result<std::string> html = set.renderHtml();
  EXPECT_TRUE(html.ok()) << html.error;
  return html.value;
}

// The converter is used without the forum's markup rules. An empty set gives "", the same as a
// body with no content, so a test that must tell the two apart has to look at the set's size.
std::string markdownOf(const dom::NodeSet& body) {
  return quillform::NewConverter("", true, nullptr)->Convert(body);
}

// A post of the current layout in #postlist, with the given author column
// and body.
std::string currentPost(const std::string& authorColumn, const std::string& body) {
  // The div between #postlist and the outer table is needed, because the current layout's
  // selectors start with `#postlist div table`. No div here has an id of "post_" and digits, so
  // there is no first post to hold the body against and the selector's first match stands.
  return "<div id=postlist><div><table><tr><td class=pls>" + authorColumn +
         "</td><td class=plc><div class=pcb><div class=t_fsz><table><tr><td class=t_f>" + body +
         "</td></tr></table></div></div></td></tr></table></div></div>";
}

// The inner div.pls is what makes this the current layout: placed in currentPost's td.pls it gives
// the two nested levels that `td.pls .pls` asks for. It also breaks the older layout's child chain
// `td.pls > div.pi`.
const std::string kCurrentAuthor = "<div class=pls><div class=pi><div class=authi><a>now</a></div></div></div>";
// Without the inner div.pls the current layout's selector finds nothing, while `td.pls > div.pi >
// div.authi > a` matches once this is put in the author column.
const std::string kOlderAuthor = "<div class=pi><div class=authi><a class=xw1>older</a></div></div>";
// Brings its own table and td.plc, so it can be appended after a post, outside #postlist. It has
// no td.pls, which keeps the current and older author lookups from matching it.
const std::string kPlcAuthor =
    "<table><tr><td class=plc><div class=pi><div class=authi><a>plc</a></div></div></td></tr></table>";
// Has neither #thread_subject nor #postlist, so the current layout leaves all three fields empty.
// The body is found by its id's prefix "postmessage_", whatever number follows.
const std::string kClassic =
    "<div class='mainbox viewthread'><h1>classic title</h1></div>"
    "<table><tr><td class=postauthor><cite><a>classic</a></cite></td>"
    "<td><div class=t_msgfont id=postmessage_9><p>classic body</p></div></td></tr></table>";
// The first link in .authi has no "uid" in its address. An author lookup that took the first link
// there would return "menu" instead of "mobile".
const std::string kMobile =
    "<div class=view_tit>mobile title</div><ul class=authi><li><a href='javascript:;'>menu</a>"
    "<a href='home.php?mod=space&uid=3'>mobile</a></li></ul><div class=message><p>mobile body</p></div>";

// Fallback works per field, so one page may draw on several layouts: with an empty author column,
// kPlcAuthor and kMobile, the author is "plc" and the title "mobile title". A title of only white
// space, such as " \n", counts as empty and is looked up again.
TEST(FindThreadTest, FieldsOfEachLayout) {
  const struct {
    const char* name;
    std::string html;
    Layout layout;
    const char* title;
    const char* author;
    const char* markdown;  // "" also when no body was found
  } cases[] = {
      {"current layout, title joined from every #thread_subject",
       "<span id=thread_subject>A</span><b id=thread_subject> B</b>" + currentPost(kCurrentAuthor, "<p>x</p>"),
       Layout::kDefault, "A B", "now", "x"},
      {"default layout ignores the older ones", "<p id=thread_subject>T</p>" + currentPost(kOlderAuthor, "<p>x</p>") + kMobile,
       Layout::kDefault, "T", "", "x"},
      {"auto keeps what the current layout found",
       "<p id=thread_subject>T</p>" + currentPost(kCurrentAuthor, "<p>x</p>") + kClassic + kMobile, Layout::kAuto,
       "T", "now", "x"},
      {"older layout: author without div.pls", "<p id=thread_subject>T</p>" + currentPost(kOlderAuthor, "<p>x</p>"),
       Layout::kAuto, "T", "older", "x"},
      {"the older layout comes before the theme without author column",
       currentPost(kOlderAuthor, "<p>x</p>") + kPlcAuthor, Layout::kAuto, "", "older", "x"},
      {"theme without author column", currentPost("", "<p>x</p>") + kPlcAuthor + kMobile, Layout::kAuto, "mobile title",
       "plc", "x"},
      {"classic layout", kClassic, Layout::kAuto, "classic title", "classic", "classic body"},
      {"classic before mobile, field by field", kClassic + kMobile, Layout::kAuto, "classic title", "classic",
       "classic body"},
      {"mobile template, author link to a profile", kMobile, Layout::kAuto, "mobile title", "mobile", "mobile body"},
      {"a blank title is looked up again", "<p id=thread_subject> \n</p>" + kMobile, Layout::kAuto, "mobile title",
       "mobile", "mobile body"},
      {"nothing anywhere", "<p>login first</p>", Layout::kAuto, "", "", ""},
  };
  // The checks in the loop do not abort, so one wrong field still lets the remaining fields and
  // cases be reported, each under its case's name.
  for (const auto& c : cases) {
    LayoutOptions options;
    options.layout = c.layout;
    ThreadFields got = findThread(parse(c.html), options);
    EXPECT_EQ(got.title, c.title) << c.name;
    EXPECT_EQ(got.author, c.author) << c.name;
    EXPECT_EQ(markdownOf(got.body), c.markdown) << c.name;
  }
}

// A body element that exists but holds nothing is a found body. Here td.t_f is empty and kMobile
// offers "mobile body", yet auto must keep the empty one; otherwise an empty post would be filled
// with text from elsewhere on the page.
TEST(FindThreadTest, BodyFoundButEmptyIsNotLookedUpAgain) {
  LayoutOptions options;
  options.layout = Layout::kAuto;
  ThreadFields got = findThread(parse(currentPost(kCurrentAuthor, "") + kMobile), options);
  // Stops the test when no body was found, since the Markdown check below would also pass for an
  // empty set.
  ASSERT_EQ(got.body.size(), 1u);
  EXPECT_EQ(markdownOf(got.body), "");
  EXPECT_TRUE(findThread(parse("<p>no post</p>"), options).body.empty());
}

// The current layout's author and body are the first matches, in document
// order, below a table of the post list ("#postlist div table"), wherever
// the post lists and their tables sit.
TEST(FindThreadTest, CurrentLayoutTakesTheFirstMatchBelowAPostListTable) {
  // Same shape as kCurrentAuthor, with the name as a parameter so that several authors on one page
  // can be told apart.
  const auto author = [](const std::string& name) {
    return "<div class=pls><div class=pi><div class=authi><a>" + name + "</a></div></div></div>";
  };
  // Holds the whole `td.pls .pls .pi .authi a` chain and lacks only the post list around it, so it
  // shows that the #postlist part of the selector counts.
  const std::string outside = "<table><tr><td class=pls>" + author("outside") + "</td></tr></table>";
  // Some pages repeat the id postlist. The selector is matched over the whole document rather than
  // inside the first element with that id, so an empty first list does not hide the post in the
  // second. In the "bare" case the table is a direct child of the list with no div between them,
  // so that author is passed over and "now" is taken.
  const struct {
    const char* name;
    std::string html;
    const char* author;
    const char* markdown;
  } cases[] = {
      {"the same markup outside the post list is not read", outside + currentPost(author("now"), "b"), "now", "b"},
      {"a post list without a table around its author",
       "<div id=postlist><table><tr><td class=pls>" + author("bare") + "</td></tr></table></div>" +
           currentPost(author("now"), "b"),
       "now", "b"},
      {"an empty post list before the one with the post", "<div id=postlist></div>" + currentPost(author("now"), "b"),
       "now", "b"},
      {"the first post's fields, not the second's",
       currentPost(author("first"), "one") + currentPost(author("second"), "two"), "first", "one"},
      {"the author column's table nested in the post list's table",
       "<div id=postlist><div><table><tr><td><table><tr><td class=pls>" + author("deep") +
           "</td></tr></table></td></tr></table></div></div>",
       "deep", ""},
      {"a post list inside a post list", "<div id=postlist><p>x</p>" + currentPost(author("inner"), "b") + "</div>",
       "inner", "b"},
      {"no post list", outside, "", ""},
  };
  for (const auto& c : cases) {
    // Default options search the current layout only, so a wrong miss cannot be covered up by an
    // older layout's match.
    ThreadFields got = findThread(parse(c.html), LayoutOptions{});
    EXPECT_EQ(got.author, c.author) << c.name;
    EXPECT_EQ(markdownOf(got.body), c.markdown) << c.name;
  }
}

TEST(FindThreadTest, CoverComesFromTheChosenBody) {
  const std::string lazy = "<img src=smile.gif><img data-src=''><img data-src=https://cdn/a.jpg><img data-src=b.jpg>";
  // What decides whether data-src counts is the layout that supplied the body, not the option:
  // under auto, a body from the current layout still gives no cover for the lazy images. In the
  // mobile case with both, the zoomfile image comes last in the body and still wins, so every
  // image is tried for zoomfile before data-src is considered.
  const struct {
    const char* name;
    std::string html;
    Layout layout;
    const char* cover;
  } cases[] = {
      {"first non-empty zoomfile", currentPost("", "<img><img zoomfile=''><img zoomfile=z1><img zoomfile=z2>"),
       Layout::kDefault, "z1"},
      {"data-src is not read on the current layout", currentPost("", lazy), Layout::kAuto, ""},
      {"mobile: first non-empty data-src", "<div class=message>" + lazy + "</div>", Layout::kAuto, "https://cdn/a.jpg"},
      {"mobile: a zoomfile wins over data-src", "<div class=message>" + lazy + "<img zoomfile=z></div>",
       Layout::kAuto, "z"},
      {"not from an image outside the body",
       "<div class=message><p>text</p></div><div class=message><img data-src=later.jpg></div>", Layout::kAuto, ""},
      {"classic layout: zoomfile only", "<div id=postmessage_1><img data-src=a.jpg><img zoomfile=c.jpg></div>",
       Layout::kAuto, "c.jpg"},
  };
  for (const auto& c : cases) {
    LayoutOptions options;
    options.layout = c.layout;
    EXPECT_EQ(findThread(parse(c.html), options).coverImg, c.cover) << c.name;
  }
}

// Each selector replaces the lookup of its own field only. With just a title selector the title is
// "first", while the author "now" and the body "built-in" still come from the built-in lookup.
TEST(FindThreadTest, UserSelectorsReplaceTheLookupWithoutFallback) {
  // The page also holds everything the built-in lookup needs, so a fallback after a failed
  // selector would show up as "built-in" or "now" instead of an empty field. Two h2.t elements
  // check that only the first match is used, unlike #thread_subject, whose matches are joined.
  const std::string page = "<h2 class=t>first</h2><h2 class=t>second</h2><span class=who>me</span>"
                           "<article id=post-1><p>mine</p><img zoomfile=z.jpg><img data-src=d.jpg></article>"
                           "<article id=post-2><p>reply</p></article>" +
                           currentPost(kCurrentAuthor, "<p>built-in</p>") + "<p id=thread_subject>built-in</p>";
  const struct {
    const char* name;
    std::string title, author, body;
    Layout layout;
    const char* wantTitle;
    const char* wantAuthor;
    const char* wantMarkdown;
    const char* wantCover;
  } cases[] = {
      {"all three, first match", "h2.t", ".who", "article[id^=post-]", Layout::kDefault, "first", "me", "mine", "z.jpg"},
      {"only the title", "h2.t", "", "", Layout::kDefault, "first", "now", "built-in", ""},
      {"no match: empty, even with auto", "h3", "b.who", "main", Layout::kAuto, "", "", "", ""},
  };
  for (const auto& c : cases) {
    LayoutOptions options;
    options.layout = c.layout;
    options.titleSelector = c.title;
    options.authorSelector = c.author;
    options.bodySelector = c.body;
    ThreadFields got = findThread(parse(page), options);
    EXPECT_EQ(got.title, c.wantTitle) << c.name;
    EXPECT_EQ(got.author, c.wantAuthor) << c.name;
    EXPECT_EQ(markdownOf(got.body), c.wantMarkdown) << c.name;
    EXPECT_EQ(got.coverImg, c.wantCover) << c.name;
  }
}

// Layout names are matched exactly: "Auto" is refused because of its capital, and an empty name
// does not stand for the default.
TEST(LayoutFlagsTest, NamesAndSelectors) {
  EXPECT_EQ(parseLayout("default"), Layout::kDefault);
  EXPECT_EQ(parseLayout("auto"), Layout::kAuto);
  EXPECT_EQ(parseLayout("Auto"), std::nullopt);
  EXPECT_EQ(parseLayout(""), std::nullopt);

  // Shapes a user may pass: classes, descendants, attribute tests by prefix and by substring,
  // quoted values, and comma lists.
  for (const char* ok : {"div.message", "#postlist td.t_f", "div[id^=postmessage_]", "a[href*='uid=']", "h1, h2"})
    EXPECT_EQ(selectorError(ok), "") << ok;
  // Refused are blank text, a combinator with nothing after it, a pseudo-class, the `~=` operator
  // and an attribute test without a value.
  for (const char* bad : {"", "  ", "div >", "p:first-child", "a[href~=x]", "[id^=]"})
    EXPECT_NE(selectorError(bad), "") << "'" << bad << "'";
  // The built-in furniture list is held to the same check as a user's selector, so an entry in a
  // form the tool cannot match fails here.
  for (std::string_view s : furnitureSelectors()) EXPECT_EQ(selectorError(s), "") << s;
}

// Removal takes a furniture element with its subtree but rescues the post's own attachment links
// and pictures. In the image tip the file name, size, date and save link go, and the
// `mod=attachment` link remains in a new paragraph where the tip stood. A link outside furniture,
// as in the dl.tattl case, keeps its place and gets no paragraph, and the p around the removed
// size stays, now empty.
TEST(WithoutFurnitureTest, RemovesFurnitureKeepsThePost) {
  // Hiding styles are compared as whole property and value, ignoring case and spaces: "display :
  // NONE" is hidden, while "display:none-ish" and "x-display:none" are not. A script link loses
  // its tag and keeps its text, so "see the big one here" survives, but button labels such as 下载附件
  // go with the link.
  const struct {
    const char* name;
    const char* body;
    const char* want;  // outer HTML of the cleaned body
  } cases[] = {
      {"notices and edit note",
       "<i class=pstatus>edited</i>a<div class=locked>reply to see</div>b<div class='attach_nopermission x'><p>log "
       "in</p></div>",
       "<div id=\"b\">ab</div>"},
      {"image tip: only the download link stays, in a paragraph",
       "<ignore_js_op><img src=none.gif zoomfile=z><div class='tip aimg_tip'><p><strong>a.jpg</strong> <em>(1 "
       "KB)</em></p><p><a href='forum.php?mod=attachment&amp;aid=X'>dl</a> <a id=savephoto_1>save</a></p>"
       "<p class=xg1>2019-2-20 22:54</p></div></ignore_js_op>",
       "<div id=\"b\"><ignore_js_op><img src=\"none.gif\" zoomfile=\"z\"/><p><a "
       "href=\"forum.php?mod=attachment&amp;aid=X\">dl</a></p></ignore_js_op></div>"},
      {"attachment facts beside the link, file-type icon",
       "<ignore_js_op><dl class=tattl><dt><img src='static/image/filetype/zip.gif'></dt><dd><a "
       "href='forum.php?mod=attachment&amp;aid=Y'>f.zip</a><p><em class=xg1>(3 KB)</em></p><p class=xg2>my "
       "notes</p></dd></dl></ignore_js_op>",
       "<div id=\"b\"><ignore_js_op><dl class=\"tattl\"><dt></dt><dd><a "
       "href=\"forum.php?mod=attachment&amp;aid=Y\">f.zip</a><p></p><p class=\"xg2\">my "
       "notes</p></dd></dl></ignore_js_op></div>"},
      {"plugin blocks, nested furniture",
       "<table class=plugin_ad><tr><td>ad</td></tr></table><p>text <em>own</em></p><div class=tip><div "
       "class=tip><a href='forum.php?mod=attachment&amp;aid=Z'><i class=pstatus>x</i>f</a></div></div>",
       "<div id=\"b\"><p>text <em>own</em></p><p><a href=\"forum.php?mod=attachment&amp;aid=Z\">f</a></p></div>"},
      {"inside furniture only the post's own pictures stay",
       "<ul><li><a href='javascript:;'><img src=p.jpg><img src='data/attachment/forum/p2.jpg'></a></li></ul>"
       "<div class=t_attach><img src='images/attachicons/image_s.gif'>a.jpg (9 KB)<img aid=7 src=none.gif></div>"
       "<i class=pstatus><img src=q.jpg><img file=f.jpg><img zoomfile=z.jpg></i>",
       "<div id=\"b\"><ul><li><img src=\"data/attachment/forum/p2.jpg\"/></li></ul><img aid=\"7\" "
       "src=\"none.gif\"/><img file=\"f.jpg\"/><img zoomfile=\"z.jpg\"/></div>"},
      {"guest notice with its log-in buttons",
       "<div class=attach_nopermission attach_tips><div><h3><strong>本帖子中包含更多资源</strong></h3>"
       "<p>您需要 <a href='member.php?mod=logging&amp;action=login'>登录</a> 才可以下载或查看，没有账号？"
       "<a href='member.php?mod=register'>立即注册</a></p>"
       "<a href='connect.php?mod=login&amp;op=init&amp;referer=forum.php' target=_top rel=nofollow>"
       "<img src='static/image/common/qq_login.gif' class=vm></a></div></div>text",
       "<div id=\"b\">text</div>"},
      {"log-in and sign-up links in the post's text",
       "<p>先<a href='member.php?mod=register'>注册</a>再看 <a href='member.php?mod=logging&amp;action=login'>"
       "<img src='static/image/common/login.gif'></a><a href='home.php?mod=space&amp;uid=3'>主页</a></p>",
       "<div id=\"b\"><p>先再看 <a href=\"home.php?mod=space&amp;uid=3\">主页</a></p></div>"},
      {"script links: their text stays, a button's goes with it",
       "<p>see <a href='javascript:;' onclick='zoom()'>the <b>big</b> one</a> here</p>"
       "<p><a href=' JavaScript:void(0)'>upper</a><a href='javascript:;'> 下载附件 </a>"
       "<a href='javascript:;' id=savephoto_2>保存到相册</a></p>"
       "<span id=attach_5><a href='javascript:;' class=xw1>下载附件</a></span>"
       "<a href='javascript:;'><img src=icon.gif><img data-src=pic.jpg></a>",
       "<div id=\"b\"><p>see the big one here</p><p>upper</p><span id=\"attach_5\"></span>"
       "<img data-src=\"pic.jpg\"/></div>"},
      {"older attachment links stay",
       "<div class=t_attach><a href='attachment.php?aid=12'>old.rar</a> (1 KB)</div>",
       "<div id=\"b\"><p><a href=\"attachment.php?aid=12\">old.rar</a></p></div>"},
      {"hidden filler and labels",
       "<p>a<font class=jammer>xx</font>b<span style='color:red; display : NONE'>yy</span>c"
       "<span style='visibility:hidden !important'>zz</span><em class='z display_none'>作者</em>"
       "<span style='display:none-ish'>d</span><span style='x-display:none'>e</span></p>"
       "<div style='display:none'>hover tip <a href='forum.php?mod=attachment&amp;aid=H'>h</a></div>",
       "<div id=\"b\"><p>abc<span style=\"display:none-ish\">d</span><span style=\"x-display:none\">e</span></p><p><a "
       "href=\"forum.php?mod=attachment&amp;aid=H\">h</a></p></div>"},
      {"the post's own markup with similar names stays",
       "<p class=tips>tips</p><em>em</em><i>i</i><img src='pic/attach.png'><span class=lockedx>x</span>",
       "<div id=\"b\"><p class=\"tips\">tips</p><em>em</em><i>i</i><img src=\"pic/attach.png\"/><span "
       "class=\"lockedx\">x</span></div>"},
  };
  for (const auto& c : cases) {
    // The body under test is #b. Its sibling #a holds a .locked notice, which would be furniture
    // inside the body and must survive outside it.
    dom::NodeSet doc = parse(std::string("<div id=a><p class=locked>outside</p></div><div id=b>") + c.body + "</div>");
    dom::NodeSet body = doc.select("#b");
    // Taken before the call, so that the later comparison shows whether cleaning changed the tree
    // it was given instead of a copy.
    const std::string before = outerHtml(doc);
    dom::NodeSet clean = withoutFurniture(body);
    // The checks below need exactly one element. A failure here ends the whole test, so the cases
    // after it do not run.
    ASSERT_EQ(clean.size(), 1u) << c.name;
    EXPECT_EQ(outerHtml(clean), c.want) << c.name;
    EXPECT_EQ(outerHtml(doc), before) << c.name << ": the page itself is unchanged";
    // The body keeps its place in the copied page; what is outside the body
    // is copied as it was.
    EXPECT_EQ(dom::NodeSet(clean.document(), clean.document()->root()).select("#b").first(), clean.first())
        << c.name;
    // The returned set holds only the body, so the rest of the copied page is reached through a
    // new set made from the copy's root.
    EXPECT_EQ(outerHtml(dom::NodeSet(clean.document(), clean.document()->root()).select("#a")),
              "<div id=\"a\"><p class=\"locked\">outside</p></div>")
        << c.name;
  }
  // An empty set has no body to clean, and the call must hand back an empty set rather than fail.
  EXPECT_TRUE(withoutFurniture(dom::NodeSet()).empty());
}

// The link mixes a label hidden by class, a comment and a span hidden by inline style around the
// name. visibleText must leave out all three.
TEST(FieldTextTest, VisibleTextAndWhiteSpace) {
  dom::NodeSet doc = parse(
      "<a id=author href='space-uid-9.html'><em class=display_none>作者：</em>何一<!-- c -->妹妹"
      "<span style='display:none'>x</span></a><h1 id=t>\t Two \u3000 words\n\t\t</h1>");
  EXPECT_EQ(visibleText(doc.select("#author")), "何一妹妹");
  // The plain text content keeps hidden text, here the label in front and the "x" behind, which is
  // why fields need visibleText when clean is on.
  EXPECT_EQ(doc.select("#author").textContent(), "作者：何一妹妹x");
  // The texts of several nodes are joined with nothing between them, and white space is left as it
  // is; making it tidy is collapseWhiteSpace's work.
  EXPECT_EQ(visibleText(doc.select("#author, #t")), "何一妹妹\t Two \u3000 words\n\t\t");
  const struct { const char* in; const char* want; } cases[] = {
      {"\t Two \u3000 words\n\t\t", "Two words"}, {"", ""}, {" \t\n", ""}, {"a", "a"}, {"a\u00a0\u00a0b", "a b"},
  };
  for (const auto& c : cases) EXPECT_EQ(collapseWhiteSpace(c.in), c.want) << "'" << c.in << "'";
}

TEST(FindThreadTest, FallbackAndSelectorFieldsTidiedHiddenDroppedWithClean) {
  // A theme's author link with a hidden label, an older title ending in
  // tabs, and anti-copy filler in the post.
  const std::string page =
      "<div class='mainbox viewthread'><h1>\n  自制 \t 工作台\t\t</h1></div>"
      "<table><tr><td class=postauthor><cite><a href='space.php?uid=1'><em class=display_none>作者：</em>"
      "何一妹妹 </a></cite></td></tr></table>"
      "<div id=postmessage_1>一<font class=jammer>filler</font>二<span style='display:none'>x</span></div>";
  // Tidying and hiding are separate. Without clean the author still loses its trailing space but
  // keeps the hidden label, and the filler stays in the body; with clean both go. The selector
  // "cite  a" has two spaces, which must mean the same as one. The title comes from the classic
  // layout in all three cases, because an author selector leaves the other fields to auto.
  const struct {
    const char* name;
    bool clean;
    std::string selector;  // -author-selector
    const char* title;
    const char* author;
    const char* body;
  } cases[] = {
      {"auto", false, "", "自制 工作台", "作者：何一妹妹", "一filler二x"},
      {"auto, clean", true, "", "自制 工作台", "何一妹妹", "一二"},
      {"selector, clean", true, "cite  a", "自制 工作台", "何一妹妹", "一二"},
  };
  for (const auto& c : cases) {
    LayoutOptions options;
    options.layout = Layout::kAuto;
    options.clean = c.clean;
    options.authorSelector = c.selector;
    ThreadFields got = findThread(parse(page), options);
    EXPECT_EQ(got.title, c.title) << c.name;
    EXPECT_EQ(got.author, c.author) << c.name;
    // Text content includes hidden text, so "一二" shows that the filler and the hidden span are
    // really gone from the returned tree, not just skipped when it is read.
    EXPECT_EQ(got.body.textContent(), c.body) << c.name;
  }
  // The current layout's fields stay as the page has them.
  ThreadFields current = findThread(
      parse("<span id=thread_subject> a  b\t</span><div id=postlist><div><table><tr><td class=pls><div "
            "class=pls><div class=pi><div class=authi><a> me </a></div></div></div></td></tr></table></div></div>"),
      LayoutOptions{});
  // The doubled space and the ending tab must survive, since white space is collapsed only for
  // older layouts and user selectors.
  EXPECT_EQ(current.title, " a  b\t");
  EXPECT_EQ(current.author, " me ");
}

// 20000 nested elements guard against a walk that calls itself once per level, which could run out
// of stack on such a page.
TEST(WithoutFurnitureTest, DeepBodies) {
  constexpr int kDepth = 20000;
  std::string html = "<div id=b>";
  // Even levels are furniture, so the outermost element already is and the whole nest below it
  // goes. The spans between make furniture and ordinary elements alternate on the way down to the
  // link.
  for (int i = 0; i < kDepth; ++i) html += i % 2 == 0 ? "<div class=tip>" : "<span>";
  html += "<a href='forum.php?mod=attachment&amp;aid=1'>kept</a>";
  dom::NodeSet clean = withoutFurniture(parse(html).select("#b"));
  // Only the rescued link is left, at the top of the body. Its address shows "&" because the
  // parser has decoded the "&amp;" of the source.
  EXPECT_EQ(markdownOf(clean), "[kept](forum.php?mod=attachment&aid=1)");
}

// The fixture pages of each layout, with -layout auto and -clean: what a
// reader of the page sees as the first post.
std::string fixture(const std::string& name) {
  // Returns the file's bytes undecoded; the caller has to convert them before parsing.
  std::string page = support::readFile(std::string(FORUM2MD_FIXTURES) + "/layouts/" + name);
  // An empty page is reported here under its file name, ahead of the field mismatches that would
  // follow from it.
  EXPECT_FALSE(page.empty()) << name;
  return page;
}

// The texts in kept and dropped are searched for anywhere in the Markdown, so a word that also
// occurs in the post's own text cannot be listed as dropped. The classic page expects an empty
// cover although its Markdown has a picture, because that layout's cover comes from zoomfile
// alone.
TEST(FindThreadTest, FixturePages) {
  const struct {
    const char* file;
    const char* title;
    const char* author;
    const char* cover;
    std::vector<std::string> kept;     // in the Markdown
    std::vector<std::string> dropped;  // not in the Markdown
  } cases[] = {
      {"older.html", "老镜头转接笔记 Adapting old lenses", "manual_focus",
       "https://img.forum.example.com/forum/201203/04/100244_adapter.jpg",
       {"这几年一直在用转接环玩老镜头", "**2\\. 对焦 Focusing**", "[下载附件](forum.php?mod=attachment&aid="},
       {"编辑", "上传", "下载次数", "保存到相册", "登录", "隐藏", "M42"}},
      {"no-author-column.html", "Home server build log 家用服务器装机记录", "quiet_fans",
       "https://img.forum.example.com/forum/202311/18/214502_rack.jpg",
       {"配置如下", "[configs.zip](forum.php?mod=attachment&aid=", "配置文件 / config files", "[下载附件]("},
       {"编辑", "特惠", "下载次数", "上传", "保存到相册", "zip.gif", "RAID-Z2 重建"}},
      {"classic-gbk.html", "自制木工工作台全过程 Building a workbench", "木匠阿强", "",
       {"花了两个周末", "![](attachments/month_0905/20090512_bench.jpg)", "刷了两遍木蜡油"},
       {"编辑", "attachimg", "96.3 KB", "下载次数", "登录", "台面"}},
      {"mobile.html", "港口看日落 Sunset at the harbour", "harbour_cat",
       "https://img.forum.example.com/forum/202008/01/190133_sunset.jpg",
       {"昨天傍晚在港口拍的", "光圈 f/8"},
       {"编辑", "分享", "游客", "颜色很正"}},
  };
  for (const auto& c : cases) {
    // The expected strings are UTF-8, so each page is converted first. The content type passed in
    // names no charset, which leaves the encoding to be found from the page itself.
    std::string html = dom::decodeToUtf8(fixture(c.file), "text/html");
    LayoutOptions options;
    options.layout = Layout::kAuto;
    options.clean = true;
    ThreadFields got = findThread(parse(html), options);
    EXPECT_EQ(got.title, c.title) << c.file;
    EXPECT_EQ(got.author, c.author) << c.file;
    EXPECT_EQ(got.coverImg, c.cover) << c.file;
    std::string md = markdownOf(got.body);
    // These are substring searches, so the order and number of occurrences are not checked. A
    // failure prints the whole Markdown, since the missing text alone would not show what went
    // wrong.
    for (const std::string& s : c.kept) EXPECT_NE(md.find(s), std::string::npos) << c.file << ": " << s << "\n" << md;
    for (const std::string& s : c.dropped) EXPECT_EQ(md.find(s), std::string::npos) << c.file << ": " << s << "\n" << md;
  }
}

}  // namespace
}  // namespace forum2md
