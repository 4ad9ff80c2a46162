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

PageBodies::PageBodies(const BodyOptions& options, const quillform::Converter& converter, std::string pageUrl,
                       std::string pageEncoding)
    : options_(options), converter_(converter) {
  if (options.images == nullptr) return;
  if (options.images->attachments != nullptr) attachments_.emplace(*options.images, pageUrl, std::move(pageEncoding));
  images_.emplace(*options.images, std::move(pageUrl));
}

std::string PageBodies::convert(const dom::NodeSet& body, std::string* cover) {
  const std::vector<dom::NodeSet> parts = options_.markup ? partsBesideBody(body) : std::vector<dom::NodeSet>();
  if (attachments_ && !body.empty()) attachments_->rewriteLinks(body);
  if (attachments_)
    for (const dom::NodeSet& part : parts) attachments_->rewriteLinks(part);
  if (cover != nullptr) {
    *cover = images_ ? images_->cover(*cover) : swapImageHost(std::move(*cover), options_.oldImageHost,
                                                                options_.newImageHost);
  }
  if (body.empty()) return "";
  if (images_) images_->rewriteBody(body);
  if (images_)
    for (const dom::NodeSet& part : parts)
      for (const dom::NodeSet& img : partPictures(part)) images_->rewriteImage(img);
  if (!options_.markup) return converter_.Convert(body);
  std::string markdown = convertPost(converter_, body);
  for (std::string& warning : inspectPost(body, markdown).warnings)
    if (std::find(findings_.begin(), findings_.end(), warning) == findings_.end())
      findings_.push_back(std::move(warning));
  return markdown;
}

dom::Result<std::string> PageBodies::finish(std::string_view converted) {
  dom::Result<std::string> markdown = correctMarkdown(converted, options_.baseUrl);
  if (markdown.ok() && images_) markdown.value = images_->rewriteAttachments(std::move(markdown.value));
  return markdown;
}

void PageBodies::addTo(SavedFiles& files, std::vector<std::string>& warnings) const {
  if (images_) {
    files.add(images_->saved());
    // warnings() builds a new list: taken once.
    const std::vector<std::string> pictures = images_->warnings();
    warnings.insert(warnings.end(), pictures.begin(), pictures.end());
  }
  if (attachments_) {
    files.add(attachments_->saved());
    warnings.insert(warnings.end(), attachments_->warnings().begin(), attachments_->warnings().end());
  }
  warnings.insert(warnings.end(), findings_.begin(), findings_.end());
}

}  // namespace forum2md
