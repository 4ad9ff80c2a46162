#include "forum/page/replies.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <quillform/escape.h>

#include "dom/unicode.h"
#include "forum/page/layout.h"
#include "forum/page/markup.h"
#include "forum/page/post.h"

namespace forum2md {
namespace {


// The digits after `prefix` in `id`, when that is all there is after it.
std::optional<std::string> idDigits(std::string_view id, std::string_view prefix) {
  if (!id.starts_with(prefix) || id.size() == prefix.size()) return std::nullopt;
  id.remove_prefix(prefix.size());
  for (char c : id)
    if (c < '0' || c > '9') return std::nullopt;
  return std::string(id);
}

std::string formatTime(const LocalTime& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
  return buf;
}

// Sets the time of `post` from the texts that may hold it, best first: the
// first date found, else the first non-empty one of the first `shownCount` texts
// without the label before the time ("发表于", "Posted on": the words before
// the first space, when they hold no digit).
void setTime(PagePost& post, const std::vector<std::string>& texts, size_t shownCount) {
  for (const std::string& text : texts) {
    if (std::optional<LocalTime> when = findPostTime(text)) {
      post.when = when;
      post.time = formatTime(*when);
      return;
    }
  }
  for (size_t i = 0; i < shownCount && i < texts.size(); ++i) {
    std::string shown = collapseWhiteSpace(texts[i]);
    if (shown.empty()) continue;
    if (size_t space = shown.find(' '); space != std::string::npos &&
        shown.find_first_of("0123456789") > space)
      shown.erase(0, space + 1);
    post.time = std::move(shown);
    return;
  }
}

// The element of `scope` whose id is `id`; empty when there is none.
dom::NodeSet byId(const dom::NodeSet& scope, const std::string& id) {
  static const dom::Selector kWithId("[id]");
  dom::NodeSet found;
  scope.select(kWithId).forEach([&found, &id](int, const dom::NodeSet& element) {
    if (found.empty() && element.attrOr("id", "") == id) found = element;
  });
  return found;
}

// The post whose element (its div or table) is `scope`, of either layout.
PagePost postIn(const dom::NodeSet& scope, std::string id) {
  static const dom::Selector kNewerAuthor(".pls .authi a"), kAnyAuthor(".authi a"),
      kOlderAuthor("td.postauthor cite a"), kSpan("span"), kOlderInfo(".postcontent .postinfo"),
      kInfo(".postinfo"), kNewerBody("td.t_f"), kOlderBody("div[id^=postmessage_]");
  PagePost post;
  post.id = std::move(id);
  dom::NodeSet author = scope.select(kNewerAuthor).at(0);
  if (author.empty()) author = scope.select(kAnyAuthor).at(0);
  if (author.empty()) author = scope.select(kOlderAuthor).at(0);
  post.author = collapseWhiteSpace(author.textContent());
  dom::NodeSet em = byId(scope, "authorposton" + post.id);
  // The older layout's author column may have an info line of its own.
  setTime(post,
          {em.select(kSpan).attrOr("title", ""), em.textContent(), scope.select(kOlderInfo).textContent(),
           scope.select(kInfo).textContent()},
          2);
  post.floor = collapseWhiteSpace(byId(scope, "postnum" + post.id).textContent());
  post.body = byId(scope, "postmessage_" + post.id);
  if (post.body.empty()) post.body = scope.select(kNewerBody).at(0);
  if (post.body.empty()) post.body = scope.select(kOlderBody).at(0);
  return post;
}

// The posts of the elements `selector` finds whose id is `prefix` and
// digits.
std::vector<PagePost> postsOf(const dom::NodeSet& document, const dom::Selector& selector, std::string_view prefix) {
  std::vector<PagePost> posts;
  document.select(selector).forEach([&posts, prefix](int, const dom::NodeSet& element) {
    if (std::optional<std::string> pid = idDigits(element.attrOr("id", ""), prefix))
      posts.push_back(postIn(element, std::move(*pid)));
  });
  return posts;
}

// The document node of the copy of `document` that clean makes, with the
// furniture below its body element left out (with `markup`, as
// withoutFurniture leaves it for the markup rules).
dom::NodeSet cleanedPage(const dom::NodeSet& document, bool markup) {
  static const dom::Selector kBody("body");
  dom::NodeSet copy = withoutFurniture(document.select(kBody).at(0), markup);
  if (copy.empty()) return copy;
  return dom::NodeSet(copy.document(), copy.document()->root());
}

// The replies' converter. A quote's "X 发表于 T" line keeps its link to
// the quoted post, which the link pass points at the post's new address:
// the link rules write it, and with markup the linked form of its line
// replaces the markup rules' own.
std::unique_ptr<quillform::Converter> replyConverter(const BodyOptions& body) {
  std::unique_ptr<quillform::Converter> converter = newBodyConverter(body);
  if (body.markup) converter->AddRules(linkedQuoteSourceRules());
  return converter;
}

}  // namespace

std::vector<PagePost> findPosts(const dom::NodeSet& document) {
  // The newer layout wraps each post's table in a div; so do some older
  // themes.
  static const dom::Selector kNewerPosts("#postlist div[id^=post_]"), kOlderPosts("table[id^=pid]");
  std::vector<PagePost> posts = postsOf(document, kNewerPosts, "post_");
  if (posts.empty()) posts = postsOf(document, kOlderPosts, "pid");
  return posts;
}

int floorNumber(std::string_view floor) {
  static const std::string_view kWords[] = {"楼主", "沙发", "板凳", "地板"};
  for (size_t i = 0; i < std::size(kWords); ++i)
    if (floor == kWords[i]) return static_cast<int>(i) + 1;
  const size_t at = floor.find_first_of("0123456789");
  if (at == std::string_view::npos) return 0;
  long value = 0;
  for (size_t i = at; i < floor.size() && floor[i] >= '0' && floor[i] <= '9'; ++i) {
    value = value * 10 + (floor[i] - '0');
    if (value > 1000000000) return 0;
  }
  return static_cast<int>(value);
}

std::string replyHeading(const PagePost& post) {
  std::string line;
  auto add = [&line](const std::string& field, bool strong) {
    if (field.empty()) return;
    if (!line.empty()) line += " · ";
    std::string escaped = quillform::escape::MarkdownCharacters(field);
    line += strong ? "**" + escaped + "**" : escaped;
  };
  add(post.author, true);
  add(post.time, false);
  add(post.floor, false);
  // A heading with an id attribute, so that links to the reply can land on
  // it (the attribute's "{" starts no text: it is the heading's last word).
  if (post.id.empty()) return line;
  return "#### " + (line.empty() ? line : line + " ") + "{#pid" + post.id + "}";
}

ReplyWriter::ReplyWriter(BodyOptions body, bool clean, std::string pageEncoding, PostDownloads* post)
    : body_(std::move(body)), clean_(clean),
      converter_(replyConverter(body_)),
      pageEncoding_(std::move(pageEncoding)), post_(post) {}

ReplyWriter::~ReplyWriter() = default;

FloorRange ReplyWriter::gapBefore(const dom::NodeSet& document) const {
  if (highestFloor_ == 0) return {};
  int lowest = 0;
  for (const PagePost& post : findPosts(document)) {
    const int floor = floorNumber(post.floor);
    if (floor > highestFloor_ && (lowest == 0 || floor < lowest)) lowest = floor;
  }
  if (lowest <= highestFloor_ + 1) return {};
  return {highestFloor_ + 1, lowest - 1};
}

std::string ReplyWriter::addPage(const dom::NodeSet& document, const std::string& pageUrl, int page) {
  std::vector<PagePost> posts = findPosts(document);
  pageIds_.clear();
  for (const PagePost& post : posts) {
    pageIds_.push_back(post.id);
    highestFloor_ = std::max(highestFloor_, floorNumber(post.floor));
  }
  if (posts.empty()) return page > 1 ? std::string(kNoPostsError) : "";

  // Clean copies the page once; the fields are read from the page itself,
  // whose furniture (script links) may hold them.
  std::unordered_map<std::string, dom::NodeSet> cleanBodies;
  if (clean_) {
    dom::NodeSet copy = cleanedPage(document, body_.markup);
    if (!copy.empty())
      for (PagePost& post : findPosts(copy)) cleanBodies.emplace(post.id, std::move(post.body));
  }
  std::optional<PageBodies> bodies;
  if (post_ != nullptr) {
    bodies.emplace(body_, *converter_, *post_, pageUrl);
  } else {
    bodies.emplace(body_, *converter_, pageUrl, pageEncoding_);
  }

  for (size_t i = 0; i < posts.size(); ++i) {
    const PagePost& post = posts[i];
    if (!seen_.insert(post.id).second || (page == 1 && i == 0)) continue;
    dom::NodeSet body = post.body;
    if (clean_) {
      auto it = cleanBodies.find(post.id);
      body = it == cleanBodies.end() ? dom::NodeSet() : it->second;
    }
    dom::Result<std::string> markdown = bodies->markdown(body);
    if (!markdown.ok()) return markdown.error;

    markdown_ += "\n" + converter_->options().HorizontalRule + "\n\n";
    if (std::string heading = replyHeading(post); !heading.empty()) {
      markdown_ += heading;
      markdown_ += markdown.value.empty() ? "\n" : "\n\n";
    }
    markdown_ += markdown.value;
    ++count_;
    if (post.when) lastTime_ = post.when;
  }
  if (post_ == nullptr) bodies->addTo(files_, warnings_);
  return "";
}

}  // namespace forum2md
