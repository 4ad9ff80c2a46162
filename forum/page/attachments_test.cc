/*
 * Tests the way of an attachment from response to store. The name is read from the
 * Content-Disposition header, made fit for a path, and used by keepAttachment to save the bytes
 * under their hash in a temporary store. Tables cover each step, and a last test covers which
 * links count as attachments at all.
 */
#include "forum/page/attachments.h"

#include <gtest/gtest.h>

#include <string>

#include "dom/unicode.h"
#include "tests/support/run.h"

namespace forum2md {
namespace {

using support::TempDir;

TEST(DispositionFileNameTest, ParametersAndCharsets) {
  // A usable `filename*` wins wherever it stands; `bogus` has no quote marks, so the plain name is
  // taken instead. With encoding "" the GBK bytes are read as UTF-8: B5 and E7 each become U+FFFD,
  // while C2 B7 and CD BC are valid pairs and stay.
  const struct {
    std::string header;
    const char* encoding;  // the page's
    std::string want;
  } cases[] = {
      {"attachment; filename=\"report.pdf\"", "UTF-8", "report.pdf"},
      {"attachment; filename*=UTF-8''%E4%B8%AD%E6%96%87.zip; filename=\"fallback.zip\"", "UTF-8", "中文.zip"},
      {"attachment; filename=\"fallback.zip\"; filename*=utf-8'zh'%E4%B8%AD.zip", "GBK", "中.zip"},
      {"attachment; filename*=ISO-8859-1''caf%E9.txt", "UTF-8", "café.txt"},
      // The forum's own form: the name's raw bytes in the page's charset.
      {"attachment; filename=\"电路图.png\"", "UTF-8", "电路图.png"},
      {"attachment; filename=\"\xb5\xe7\xc2\xb7\xcd\xbc.png\"", "GBK", "电路图.png"},
      {"attachment; filename=\"\xb5\xe7\xc2\xb7\xcd\xbc.png\"", "", "\xEF\xBF\xBD\xEF\xBF\xBD\xC2\xB7\xCD\xBC.png"},
      // A GBK trail byte that is a backslash is no escape once decoded.
      {"attachment; filename=\"\x9c\x5c.txt\"", "GBK", "淺.txt"},
      {"inline; filename=plain name.txt ; size=3", "UTF-8", "plain name.txt"},
      {"attachment; FILENAME=\"a\\\"b;c.txt\"", "UTF-8", "a\"b;c.txt"},
      {"attachment; filename*=bogus; filename=\"ok.txt\"", "UTF-8", "ok.txt"},
      {"attachment; filename*=UTF-8''%zz%41", "UTF-8", "%zzA"},
      {"attachment", "UTF-8", ""},
      {"attachment; filename", "UTF-8", ""},
      {"attachment; filename=\"unterminated", "UTF-8", "unterminated"},
      {"", "UTF-8", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dispositionFileName(c.header, c.encoding), c.want) << c.header << " in " << c.encoding;
}

TEST(SafeFileNameTest, NoPathNoHiddenFileBounded) {
  // Separators and control characters become "_", a run of dots shrinks to one, and dots at the
  // ends go. So "../../etc/passwd" keeps one inner dot, in "_._etc_passwd".
  const struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"电路图.png", "电路图.png"},
      {"../../etc/passwd", "_._etc_passwd"},
      {"..\\..\\boot.ini", "_._boot.ini"},
      {".htaccess", "htaccess"},
      {"  ..  ", ""},
      {"a..b...c", "a.b.c"},
      {"name. ", "name"},
      {"tab\there\x01\x7f\xc2\x85.txt", "tab_here___.txt"},
      {"bad\xff.txt", "bad\xEF\xBF\xBD.txt"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(safeFileName(c.in), c.want) << c.in;

  // Cut on a character boundary within the limit.
  std::string longName;
  for (int i = 0; i < 100; ++i) longName += "图";
  std::string cut = safeFileName(longName + ".zip");
  EXPECT_LE(cut.size(), kMaxFileNameBytes);
  // Each character takes three bytes, so 198 is 66 whole ones; a 67th would make 201.
  EXPECT_EQ(cut.size(), 198u);
  EXPECT_TRUE(dom::isValidUtf8(cut));
  // The input has 211 bytes, but its 60 dots count as one: 150 + 1 + 1 = 152. Cutting before
  // shrinking the dots would lose the "b".
  EXPECT_EQ(safeFileName(std::string(150, 'a') + std::string(60, '.') + "b").size(), 152u);
}

TEST(KeepAttachmentTest, FilesPicturesAndLogInWalls) {
  TempDir dir;
  ImageStore store(dir.path());
  const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + "pixels";
  const std::string zip = "PK\x03\x04 zip bytes";
  // 19 characters are two of hash, the slash and sixteen more, the directory part shared by all
  // files with these bytes.
  const std::string hash = contentName(zip, "").substr(0, 19);  // "<h2>/<h16>"
  // Still starts with the PNG signature, so only its size keeps it from being stored as a picture.
  const std::string hugePng = png + std::string(kMaxImageBytes, 'x');
  // Only a name from the header lets a web page through: the log-in page is refused although its
  // link text is "a.zip", while page.html is saved.
  const struct {
    const char* name;
    ImageResponse response;
    const char* linkText;
    std::string want;  // the store name, or the error
    bool webPage;
  } cases[] = {
      {"named by the header", {200, "application/zip", zip, "", "attachment; filename=\"src.zip\""}, "下载附件",
       hash + "/src.zip", false},
      {"named by the link", {200, "application/octet-stream", zip, "", ""}, " 工程.zip ", hash + "/工程.zip", false},
      {"no name at all", {200, "application/octet-stream", zip, "", ""}, "", hash + "/attachment", false},
      {"a picture is kept as pictures are", {200, "image/png", png, "", "attachment; filename=\"a.png\""}, "",
       contentName(png, ".png"), false},
      {"a picture past the pictures' limit is kept as a file",
       {200, "image/png", hugePng, "", "attachment; filename=\"scan.png\""}, "",
       contentName(hugePng, "").substr(0, 19) + "/scan.png", false},
      {"log-in page", {200, "text/html; charset=gbk", "<html>请先登录</html>", "", ""}, "a.zip",
       "a web page came instead of the file", true},
      {"page without a type", {200, "", "\n <!DOCTYPE html><html>", "", ""}, "a.zip",
       "a web page came instead of the file", true},
      {"an attached web page", {200, "text/html", "<html>mine</html>", "", "attachment; filename=\"page.html\""}, "",
       contentName("<html>mine</html>", "").substr(0, 19) + "/page.html", false},
  };
  for (const auto& c : cases) {
    ImageOutcome got = keepAttachment(store, c.response, "UTF-8", c.linkText);
    // `want` holds a store name or an error text, so a row that wrongly succeeds or fails shows
    // the other one here.
    EXPECT_EQ(got.ok() ? got.name : got.error, c.want) << c.name;
    EXPECT_EQ(got.webPage, c.webPage) << c.name;
    if (got.ok()) {
      EXPECT_EQ(support::readFile(store.pathOf(got.name)), c.response.body) << c.name;
    }
  }
}

TEST(AttachmentAddressTest, ForumDownloadsOnly) {
  EXPECT_TRUE(isAttachmentAddress("forum.php?mod=attachment&aid=MTIz"));
  EXPECT_TRUE(isAttachmentAddress("http://bbs.example.org/attachment.php?aid=12&k=1"));
  // A direct path to a stored file has "attachment" in it, but neither "mod=attachment" nor
  // "attachment.php?aid=".
  EXPECT_FALSE(isAttachmentAddress("data/attachment/forum/a.jpg"));
  EXPECT_FALSE(isAttachmentAddress("forum.php?mod=viewthread&tid=1"));
}

}  // namespace
}  // namespace forum2md
