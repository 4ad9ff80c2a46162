#include "forum/net/site.h"

#include <gtest/gtest.h>

namespace forum2md {
namespace {

TEST(SiteTest, OtherSchemeAndWwwNameAreOneSite) {
  const struct {
    const char* url;
    const char* site;
  } cases[] = {
      {"http://bbs.example.test/forum.php", "bbs.example.test"},
      {"https://WWW.bbs.example.test/forum-2-1.html", "bbs.example.test"},
      {"https://bbs.example.test:443/x", "bbs.example.test"},
      {"http://bbs.example.test:80/x", "bbs.example.test"},
      {"http://bbs.example.test:8080/x", "bbs.example.test:8080"},
      {"https://www.bbs.example.test:8080/x", "bbs.example.test:8080"},
      {"http://127.0.0.1:5000/", "127.0.0.1:5000"},
      {"http://www./", "www."},
      {"http://wwwx.example.test/", "wwwx.example.test"},
      {"forum.php", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(siteOf(c.url), c.site) << c.url;
  EXPECT_TRUE(sameSite("http://bbs.example.test/a", "https://www.bbs.example.test/b"));
  EXPECT_FALSE(sameSite("http://bbs.example.test/a", "http://other.example.test/a"));
  // Port 80 is dropped for http, so "bbs.example.test:8080" is compared with "bbs.example.test".
  EXPECT_FALSE(sameSite("http://bbs.example.test:8080/a", "http://bbs.example.test/a"));
  // Equal text is not enough when neither address is readable.
  EXPECT_FALSE(sameSite("a", "a"));
}

}  // namespace
}  // namespace forum2md
