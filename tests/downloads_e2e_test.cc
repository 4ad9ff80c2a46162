// A whole thread's downloads (-replies with -images and -attachments)
// through the built forum2md against a forum on 127.0.0.1: the limits of a
// post count its pictures and attachments over all its pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run.h"

namespace {

using namespace forum2md::support;

const std::string kBinary = FORUM2MD_BINARY;

// A post of the forum's layout, number `pid`, holding `body`.
std::string post(int pid, const std::string& body) {
  const std::string id = std::to_string(pid);
  return "<div id=\"post_" + id + "\"><table><tr><td class=\"pls\"><div class=\"pls\"><div class=\"pi\">"
         "<div class=\"authi\"><a>user" + id + "</a></div></div></div></td><td class=\"plc\"><div class=\"pcb\">"
         "<div class=\"t_fsz\"><table><tr><td class=\"t_f\" id=\"postmessage_" + id + "\">" + body +
         "</td></tr></table></div></div></td></tr></table></div>\n";
}

// Page `page` of 3 of thread 1, its posts `posts`, linking on to the next.
std::string page(int page, const std::string& posts) {
  std::string pager = "<div class=\"pg\"><label><span title=\"共 3 页\"> / 3 页</span></label>";
  if (page < 3) pager += "<a href=\"thread-1-" + std::to_string(page + 1) + "-1.html\" class=\"nxt\">下一页</a>";
  pager += "</div>";
  return "<html><head><meta charset=\"utf-8\"></head><body>" + pager +
         "<h1><span id=\"thread_subject\">Many files</span></h1><div id=\"postlist\">" + posts + "</div>" + pager +
         "</body></html>";
}

// -max-images and -max-attachments count a whole thread's pictures and
// attachments, over all its pages: each limit is one line of its own.
TEST(DownloadsTest, LimitsAreThePostsOverAllItsPages) {
  TableServer forum;
  std::vector<std::string> pictures, attachments;
  std::string bodies[3];
  for (int p = 0; p < 3; ++p) {
    for (const char* n : {"a", "b"}) {
      const std::string name = std::to_string(p + 1) + n;
      pictures.push_back("/data/attachment/forum/" + name + ".png");
      attachments.push_back("/forum.php?mod=attachment&aid=" + name);
      forum.answer(pictures.back(), "image/png", std::string("\x89PNG\r\n\x1a\n", 8) + name);
      forum.answer(attachments.back(), "application/zip", "PK\x03\x04 " + name);
      bodies[p] += "<img src=\"" + pictures.back().substr(1) + "\" /> <a href=\"" +
                   attachments.back().substr(1) + "\">" + name + ".zip</a> ";
    }
  }
  forum.answer("/thread-1-1-1.html", "text/html; charset=utf-8",
               page(1, post(1, bodies[0]) + post(2, "Reply 2.")));
  forum.answer("/thread-1-2-1.html", "text/html; charset=utf-8", page(2, post(3, bodies[1])));
  forum.answer("/thread-1-3-1.html", "text/html; charset=utf-8", page(3, post(4, bodies[2])));
  const struct {
    std::vector<std::string> limits;
    std::vector<std::string> lines;
    int pictures, attachments;
  } cases[] = {
      {{"-max-images", "3"},
       {"image not kept: 3 images past -max-images 3 (left at their remote addresses)"}, 3, 6},
      {{"-max-images", "3", "-max-attachments", "2"},
       {"image not kept: 3 images past -max-images 3 (left at their remote addresses)",
        "4 attachments past -max-attachments 2 (left at their forum addresses)"}, 3, 2},
  };
  int picturesBefore = 0, attachmentsBefore = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limits.back());
    TempDir dir;
    std::vector<std::string> args = {"-url", forum.url("/thread-1-1-1.html"), "-out", "post.md", "-replies",
                                     "-images", "pictures", "-attachments"};
    args.insert(args.end(), c.limits.begin(), c.limits.end());
    RunOptions options;
    options.cwd = dir.path();
    ToolRun r = runProgram(kBinary, args, options);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(logMessages(r.err), c.lines);
    int picturesAsked = -picturesBefore, attachmentsAsked = -attachmentsBefore;
    for (const std::string& target : pictures) picturesAsked += forum.requests(target);
    for (const std::string& target : attachments) attachmentsAsked += forum.requests(target);
    picturesBefore += picturesAsked;
    attachmentsBefore += attachmentsAsked;
    EXPECT_EQ(picturesAsked, c.pictures);
    EXPECT_EQ(attachmentsAsked, c.attachments);
    // Those past the limits keep the forum's addresses.
    const std::string text = readFile(dir / "post.md");
    EXPECT_NE(text.find("](" + forum.url(pictures.back()) + ")"), std::string::npos) << text;
    if (c.attachments == 2) {
      EXPECT_NE(text.find("](" + forum.url(attachments[2]) + ")"), std::string::npos) << text;
    }
  }
}

}  // namespace
