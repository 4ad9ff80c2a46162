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
#include <unordered_map>
#include <unordered_set>
#include <utility>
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

// One post's pass over its attachment links, over all its pages. The first
// maxAttachments addresses are downloaded (a repeated address is one), and
// only until the deadline; the others keep the forum's address. Not shared
// between threads.
class PostAttachments {
 public:
  // `settings.attachments` and `settings.cache` must be set. `pageUrl` is
  // the address of the post's first page; `deadline` is the post's (see
  // PostImages::deadline).
  PostAttachments(const PostImageOptions& settings, std::string pageUrl, std::string pageEncoding,
                  ImageClock::time_point deadline = ImageClock::time_point::max())
      : settings_(settings), pageUrl_(std::move(pageUrl)), pageEncoding_(std::move(pageEncoding)),
        deadline_(deadline), budget_(settings.maxAttachments) {}

  // The page the next bodies come from (see PostImages::setPage).
  void setPage(std::string pageUrl) { pageUrl_ = std::move(pageUrl); }

  // Fetches every attachment link of `body` (resolved against the page's
  // address) and points each link at its saved copy (a picture's too; the
  // image cache is told of it, so that a body image of the same address is
  // not fetched again). A link that cannot be had, or is not fetched, is
  // made the absolute address it was resolved to.
  void rewriteLinks(const dom::NodeSet& body);

  // Files saved for this post (each once).
  const std::vector<SavedImage>& saved() const { return saved_.list(); }

  // One warning for each link not had: "attachment needs login: <address>"
  // for a web page, "attachment not kept: <address>: <error>" otherwise;
  // then one line for those past maxAttachments ("3 attachments past
  // -max-attachments 500 (left at their forum addresses)") and one for
  // those the deadline left out ("2 attachments not downloaded within 600 s
  // (left at their forum addresses)"), when there are any.
  std::vector<std::string> warnings() const;

  // Whether a download of the post failed because the run was stopping.
  bool interrupted() const { return interrupted_; }

 private:
  // What became of an address this post asked for.
  const PostImageOptions& settings_;
  std::string pageUrl_;
  std::string pageEncoding_;
  ImageClock::time_point deadline_;
  DownloadBudget budget_;
  bool interrupted_ = false;
  SavedFiles saved_;
  std::vector<std::string> warnings_;
  std::unordered_set<std::string> warned_;      // of warnings_
};

// Whether a warning of a post is one of PostAttachments' (the rest are
// "<address>: <error>" of images and the images' limit lines).
bool isAttachmentWarning(std::string_view warning);

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_PAGE_ATTACHMENTS_H_
