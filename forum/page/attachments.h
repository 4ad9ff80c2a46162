// Keeping a post's attachments when the forum goes away (-attachments).
//
// Each attachment link of a post body ("forum.php?mod=attachment&aid=…", the
// older "attachment.php?aid=…") is fetched once per run through an
// ImageCache of its own (the run's client: pacing, retries, Referer) and
// saved in the image store as "<h2>/<h16>/<name>": the hash of its bytes as
// for pictures, the name from the response's Content-Disposition (else the
// link's text) made safe for a path. An attachment that is a picture is kept
// as the image pass keeps pictures ("<h2>/<h16>.<ext>"). A web page where a
// file was expected (the forum's log-in wall or "no permission" page) is
// reported and the link keeps pointing at the forum.
#ifndef FORUM2MD_FORUM_PAGE_ATTACHMENTS_H_
#define FORUM2MD_FORUM_PAGE_ATTACHMENTS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <quillform/dom.h>

#include "forum/page/images.h"
#include "forum/output/store.h"

namespace forum2md {

namespace dom = quillform::dom;

// The file name a Content-Disposition header value gives, as UTF-8: the
// `filename*` parameter (RFC 8187: "UTF-8''%E4%B8%AD.zip"; other charsets
// iconv knows are converted), else `filename` (quoted or not). The forum
// sends `filename` as raw bytes of the page's charset: the value is read in
// `pageEncoding` (a canonical name as dom::encodingForLabel gives; "" or
// "UTF-8" for UTF-8, invalid bytes becoming U+FFFD). "" when the header
// names no file. Not yet safe for a path: see safeFileName (forum/output/store.h).
std::string dispositionFileName(std::string_view header, std::string_view pageEncoding);

// Whether a link's address is one of the forum's attachment downloads.
bool isAttachmentAddress(std::string_view href);

// How an attachment response is kept: a picture as keepPicture keeps it;
// a web page (an HTML Content-Type or body, without a file name in its
// Content-Disposition) is refused with webPage set; anything else is saved
// with ImageStore::saveFile under the name dispositionFileName and
// safeFileName give, else safeFileName(`linkText`), else "attachment".
ImageOutcome keepAttachment(const ImageStore& store, const ImageResponse& response,
                            std::string_view pageEncoding, std::string_view linkText);

// One post's pass over its attachment links. Not shared between threads.
class PostAttachments {
 public:
  // `settings.attachments` and `settings.cache` must be set.
  PostAttachments(const PostImageOptions& settings, std::string pageUrl, std::string pageEncoding)
      : settings_(settings), pageUrl_(std::move(pageUrl)), pageEncoding_(std::move(pageEncoding)) {}

  // Fetches every attachment link of `body` (resolved against the page's
  // address) and points each link at its saved copy (a picture's too; the
  // image cache is told of it, so that a body image of the same address is
  // not fetched again). A link that cannot be had is reported and made the
  // absolute address it was resolved to.
  void rewriteLinks(const dom::NodeSet& body);

  // Files saved for this post (each once), and one warning for each link
  // not had: "attachment needs login: <address>" for a web page,
  // "attachment not kept: <address>: <error>" otherwise.
  const std::vector<SavedImage>& saved() const { return saved_.list(); }
  const std::vector<std::string>& warnings() const { return warnings_; }

 private:
  const PostImageOptions& settings_;
  std::string pageUrl_;
  std::string pageEncoding_;
  SavedFiles saved_;
  std::vector<std::string> warnings_;
  std::unordered_set<std::string> warned_;      // of warnings_
};

// Whether a warning of a post is one of PostAttachments' (the rest are
// "<address>: <error>" of images).
bool isAttachmentWarning(std::string_view warning);

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_PAGE_ATTACHMENTS_H_
