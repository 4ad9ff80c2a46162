/*
 * Builds the converter for a thread's posts and runs each body through download, conversion and
 * clean-up. A PageBodies either owns a PostDownloads or borrows the one that spans all pages of a
 * post, and that object holds the counts, the deadline and the warnings. convert edits links and
 * pictures in the parsed page before the converter reads it, and finish works on the text that
 * comes out. addTo is called after the bodies it should report on, since it gives what has been
 * gathered so far.
 */
#include "forum/page/body.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include <quillform/faithful.h>
#include <quillform/gfm.h>

#include "forum/page/markup.h"
#include "forum/page/post.h"

namespace forum2md {

std::unique_ptr<quillform::Converter> newBodyConverter(const BodyOptions& options,
                                                       const std::vector<quillform::Rule>& own) {
  std::unique_ptr<quillform::Converter> converter = quillform::NewConverter("", true, nullptr);
  // The GFM table rules must come after the faithful ones, which also give
  // tables a rule of their own.
  if (options.faithful) converter->AddRules(quillform::faithfulRules());
  if (options.gfm) converter->AddRules(quillform::gfmRules());
  if (!own.empty()) converter->AddRules(own);
  // Last: they hand what they do not know to the rules before them.
  if (options.markup) AddForumMarkupRules(*converter);
  return converter;
}

// With null images both optionals stay empty, and the other methods test them before use. The
// pictures come first because the attachments take over their deadline, and because pageUrl is
// copied for the pictures before it is moved away.
PostDownloads::PostDownloads(const BodyOptions& options, std::string pageUrl, std::string pageEncoding) {
  if (options.images == nullptr) return;
  images_.emplace(*options.images, pageUrl);
  if (options.images->attachments != nullptr)
    attachments_.emplace(*options.images, std::move(pageUrl), std::move(pageEncoding), images_->deadline());
}

void PostDownloads::setPage(const std::string& pageUrl) {
  if (images_) images_->setPage(pageUrl);
  if (attachments_) attachments_->setPage(pageUrl);
}

void PostDownloads::addTo(SavedFiles& files, std::vector<std::string>& warnings) const {
  // warnings() builds a new list: each taken once.
  if (images_) {
    files.add(images_->saved());
    const std::vector<std::string> pictures = images_->warnings();
    warnings.insert(warnings.end(), pictures.begin(), pictures.end());
  }
  if (attachments_) {
    files.add(attachments_->saved());
    const std::vector<std::string> attachments = attachments_->warnings();
    warnings.insert(warnings.end(), attachments.begin(), attachments.end());
  }
  warnings.insert(warnings.end(), findings_.begin(), findings_.end());
}

// Keeps the order in which findings were first met; a repeat from a later body or page is dropped.
void PostDownloads::addFinding(std::string finding) {
  if (std::find(findings_.begin(), findings_.end(), finding) == findings_.end()) findings_.push_back(std::move(finding));
}

bool PostDownloads::interrupted() const {
  return (images_ && images_->interrupted()) || (attachments_ && attachments_->interrupted());
}

// post_ refers into own_, so own_ has to stay declared before post_: members are built in the
// order of their declaration.
PageBodies::PageBodies(const BodyOptions& options, const quillform::Converter& converter, std::string pageUrl,
                       std::string pageEncoding)
    : options_(options), converter_(converter), own_(std::in_place, options, std::move(pageUrl),
                                                     std::move(pageEncoding)),
      post_(*own_) {}

// Moves the shared post on to this page. Finish the bodies of one page before making the next
// PageBodies on the same post, or their relative addresses resolve against the wrong page.
PageBodies::PageBodies(const BodyOptions& options, const quillform::Converter& converter, PostDownloads& post,
                       const std::string& pageUrl)
    : options_(options), converter_(converter), post_(post) {
  post_.setPage(pageUrl);
}

std::string PageBodies::convert(const dom::NodeSet& body, std::string* cover) {
  std::optional<PostImages>& images = post_.images_;
  std::optional<PostAttachments>& attachments = post_.attachments_;
  const std::vector<dom::NodeSet> parts = options_.markup ? partsBesideBody(body) : std::vector<dom::NodeSet>();
  if (attachments && !body.empty()) attachments->rewriteLinks(body);
  if (attachments)
    for (const dom::NodeSet& part : parts) attachments->rewriteLinks(part);
  // Comes before the test for an empty body, so a post without one still gets its cover. With
  // maxImages 1 the cover uses up the count and a different picture in the body stays remote.
  if (cover != nullptr) {
    *cover = images ? images->cover(*cover) : swapImageHost(std::move(*cover), options_.oldImageHost,
                                                              options_.newImageHost);
  }
  if (body.empty()) return "";
  if (images) images->rewriteBody(body);
  if (images)
    for (const dom::NodeSet& part : parts)
      for (const dom::NodeSet& img : partPictures(part)) images->rewriteImage(img);
  if (!options_.markup) return converter_.Convert(body);
  std::string markdown = convertPost(converter_, body);
  for (std::string& warning : inspectPost(body, markdown).warnings) post_.addFinding(std::move(warning));
  return markdown;
}

// Attachment lines are rewritten only after the clean-up has made their addresses absolute, as
// localLink turns down anything that is not an http address. After a failed clean-up nothing more
// is fetched.
dom::Result<std::string> PageBodies::finish(std::string_view converted) {
  dom::Result<std::string> markdown = correctMarkdown(converted, options_.baseUrl);
  if (markdown.ok() && post_.images_) markdown.value = post_.images_->rewriteAttachments(std::move(markdown.value));
  return markdown;
}

}  // namespace forum2md
