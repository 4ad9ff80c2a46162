// A post body made Markdown: the one pass every post of a thread goes
// through, the first post and each reply alike.
//
// A body goes through five steps, in this order:
//
//   1. its attachment links are fetched and pointed at their saved copies
//      (-attachments; see forum/page/attachments.h);
//   2. its pictures are given their real addresses and, when downloading,
//      their local links (see PostImages in forum/page/images.h);
//   3. it is converted by the post converter (newBodyConverter);
//   4. the Markdown is cleaned (correctMarkdown in forum/page/post.h), which may
//      fail on a line over the length limit;
//   5. the lines of attachment pictures are pointed at their local copies.
//
// What the steps save and could not have is gathered per post, over all its
// pages (PostDownloads: one count of pictures, one of attachments and one
// deadline), and handed to the post's list (SavedFiles), which lists each
// file once. A picture or attachment that cannot be had never fails the
// body: it keeps a remote address and gives a warning.
#ifndef FORUM2MD_FORUM_PAGE_BODY_H_
#define FORUM2MD_FORUM_PAGE_BODY_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <quillform/converter.h>
#include <quillform/dom.h>

#include "forum/page/attachments.h"
#include "forum/page/images.h"

namespace forum2md {

namespace dom = quillform::dom;

// How the bodies of a thread are made Markdown. The defaults are the
// build's settings.
struct BodyOptions {
  std::string baseUrl = FORUM2MD_BASE_URL;  // put before relative attachment links by the clean-up
  // Swapped in the cover's address when no images are kept.
  std::string oldImageHost = FORUM2MD_OLD_IMAGE_HOST;
  std::string newImageHost = FORUM2MD_NEW_IMAGE_HOST;
  bool faithful = false;  // faithful rules on the converter, before the GFM rules
  bool gfm = false;       // GFM rules (strikethrough, tables, task items)
  // The forum's markup rules (forum/page/markup.h) after the others; each
  // post's parts beside its body (a poll, a paid post's notice, the
  // attachment list) go through steps 1 to 3 with it, and what the post
  // holds that its Markdown cannot say is a warning.
  bool markup = false;
  // Pictures, the cover and attachments kept as these settings say; null
  // leaves pictures at the page's addresses (and attachments alone).
  const PostImageOptions* images = nullptr;
};

// The converter of step 3 with the rules `options` asks for, the same for
// every post of a thread. Rule sets of the tool's own go on here; a
// caller's `own` rules go on after the faithful and GFM rules and before
// the markup rules (AddRules: the later rule wins).
std::unique_ptr<quillform::Converter> newBodyConverter(const BodyOptions& options,
                                                       const std::vector<quillform::Rule>& own = {});

// What the bodies of one post download, over all its pages (the first post
// and its replies alike): the pictures and attachments saved and those not
// had, under one count of pictures (maxImages), one of attachments
// (maxAttachments) and one deadline that starts when the object is made.
// Not shared between threads; `options` must outlive it.
class PostDownloads {
 public:
  // `pageUrl` is the post's first page; `pageEncoding` the page's charset,
  // in which attachment names are read ("UTF-8" when unknown).
  PostDownloads(const BodyOptions& options, std::string pageUrl, std::string pageEncoding = "UTF-8");
  PostDownloads(const PostDownloads&) = delete;
  PostDownloads& operator=(const PostDownloads&) = delete;

  // The page the next bodies come from (see PostImages::setPage).
  void setPage(const std::string& pageUrl);

  // Adds what the post's bodies saved to `files` (the pictures, then the
  // attachments) and what they could not have to `warnings` (the
  // pictures' warnings, then the attachments'; see PostImages::warnings and
  // PostAttachments::warnings), then, with markup, the bodies' findings
  // (inspectPost in forum/page/markup.h), each once.
  void addTo(SavedFiles& files, std::vector<std::string>& warnings) const;

  // Whether a download failed because the run was stopping: the post lacks
  // files a later run would have.
  bool interrupted() const;

 private:
  friend class PageBodies;
  // Notes a finding of the markup rules, unless it is noted already.
  void addFinding(std::string finding);

  std::optional<PostImages> images_;
  std::optional<PostAttachments> attachments_;
  std::vector<std::string> findings_;  // with markup: the bodies' warnings, each once
};

// The bodies of one page of a thread, all fetched from `pageUrl` (the
// address pictures and attachments are resolved against and sent as
// Referer). Not shared between threads; `options` and `converter` (and
// `post`) must outlive it.
class PageBodies {
 public:
  // The page's bodies as a post of their own: the pictures' limit and
  // deadline are those of this page's bodies together; the deadline starts
  // when the object is made. `pageEncoding` is the page's charset, in which
  // attachment names are read ("UTF-8" when unknown).
  PageBodies(const BodyOptions& options, const quillform::Converter& converter, std::string pageUrl,
             std::string pageEncoding = "UTF-8");
  // The page's bodies as part of `post`, under its limits and deadline.
  PageBodies(const BodyOptions& options, const quillform::Converter& converter, PostDownloads& post,
             const std::string& pageUrl);
  PageBodies(const PageBodies&) = delete;
  PageBodies& operator=(const PageBodies&) = delete;

  // Steps 1 to 3 on `body` (with markup, on the parts beside it too, whose
  // Markdown follows the body's): the uncleaned Markdown, "" for an empty set.
  // With `cover` (the first post's raw `zoomfile` value, "" for none), the
  // cover is made the address the front matter shows, between steps 1 and
  // 2, so that it counts first among the pictures.
  std::string convert(const dom::NodeSet& body, std::string* cover = nullptr);

  // Steps 4 and 5 on what convert gave. Fails with the clean-up's error.
  [[nodiscard]] dom::Result<std::string> finish(std::string_view converted);

  // All five steps on `body`.
  [[nodiscard]] dom::Result<std::string> markdown(const dom::NodeSet& body) { return finish(convert(body)); }

  // What its post's bodies saved and could not have so far, as
  // PostDownloads::addTo gives them.
  void addTo(SavedFiles& files, std::vector<std::string>& warnings) const { post_.addTo(files, warnings); }

 private:
  const BodyOptions& options_;
  const quillform::Converter& converter_;
  std::optional<PostDownloads> own_;  // the page's own post, when it is not part of another
  PostDownloads& post_;
};

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_PAGE_BODY_H_
