#include "forum/page/body.h"

#include <memory>
#include <string>
#include <utility>

#include <quillform/faithful.h>
#include <quillform/gfm.h>

#include "forum/page/post.h"

namespace forum2md {

std::unique_ptr<quillform::Converter> newBodyConverter(const BodyOptions& options) {
  std::unique_ptr<quillform::Converter> converter = quillform::NewConverter("", true, nullptr);
  // The GFM table rules must come after the faithful ones, which also give
  // tables a rule of their own.
  if (options.faithful) converter->AddRules(quillform::faithfulRules());
  if (options.gfm) converter->AddRules(quillform::gfmRules());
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
  if (attachments_ && !body.empty()) attachments_->rewriteLinks(body);
  if (cover != nullptr) {
    *cover = images_ ? images_->cover(*cover) : swapImageHost(std::move(*cover), options_.oldImageHost,
                                                                options_.newImageHost);
  }
  if (body.empty()) return "";
  if (images_) images_->rewriteBody(body);
  return converter_.Convert(body);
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
}

}  // namespace forum2md
