/*
 * Finds the real address of each picture in a post, downloads it at most as often as the limits
 * allow, checks that the bytes are an image and gives back a link to the saved copy. ImageRun sets
 * up the store and the caches for a run, and PostImages uses them for one post. An address passes
 * from PostImages through its DownloadBudget to ImageCache, which fetches it and has keepPicture
 * save it. Where no local copy results, the picture keeps its remote address with the image host
 * swapped. The table of outcomes in ImageCache is guarded by a mutex, so that several threads can
 * ask for the same address.
 */
#include "forum/page/images.h"

#include <re2/re2.h>

#include "base/ascii.h"
#include "base/pattern.h"
#include "forum/net/address.h"
#include "forum/net/client.h"
#include "forum/output/files.h"
#include "forum/net/address.h"

namespace forum2md {
namespace {

namespace fs = std::filesystem;

// A line of the cleaned Markdown that shows an attachment as an image:
// "![下载附件](https://forum.example.com/forum.php?mod=attachment&aid=…) a.png".
struct ImagePatterns {
  // The group captures the address alone, up to the first space or closing parenthesis;
  // rewriteAttachments uses its position to replace just that part of the line.
  quillform::base::Pattern attachmentImageLine{
      R"(^!\[[^\]]*\]\(([^)\s]*forum\.php\?mod=attachment[^)\s]*))"};
};

using quillform::base::trimAscii;

// The extension a Content-Type names, "" when it names none of ours.
std::string extensionOfType(std::string_view contentType) {
  // Parameters are cut off before the lookup: "Image/PNG; charset=x" becomes "image/png" and gives
  // ".png". Without a semicolon, find gives npos and the whole value is kept.
  std::string type = quillform::base::asciiLower(trimAscii(contentType.substr(0, contentType.find(';'))));
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {"image/jpeg", ".jpg"}, {"image/jpg", ".jpg"},      {"image/pjpeg", ".jpg"},
      {"image/png", ".png"},  {"image/x-png", ".png"},    {"image/gif", ".gif"},
      {"image/webp", ".webp"}, {"image/bmp", ".bmp"},     {"image/x-bmp", ".bmp"},
      {"image/x-ms-bmp", ".bmp"},
  };
  for (const auto& [name, ext] : kTypes)
    if (type == name) return std::string(ext);
  return "";
}

bool isSvgType(std::string_view contentType) {
  return quillform::base::asciiLower(trimAscii(contentType.substr(0, contentType.find(';')))) == "image/svg+xml";
}

// The extension of the format the bytes start with, "" when none of ours.
std::string extensionOfBytes(std::string_view b) {
  if (b.starts_with("\xFF\xD8\xFF")) return ".jpg";
  if (b.starts_with(std::string_view("\x89PNG\r\n\x1A\n", 8))) return ".png";
  if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) return ".gif";
  // Bytes 4 to 7 hold the length of the RIFF data, which differs per file, so they are skipped;
  // other RIFF formats fail on the name at byte 8.
  if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return ".webp";
  // The size is read from bytes 14 to 17, lowest byte first: 28 00 00 00 in hex gives 40, a known
  // header size. Four printable letters there give a number in the hundreds of millions, so plain
  // text fails. The length test keeps these reads within the data.
  if (b.size() >= 26 && b.starts_with("BM")) {
    // The size of the header after the file header tells a real bitmap from
    // text that happens to start with "BM".
    uint32_t header = static_cast<unsigned char>(b[14]) | static_cast<unsigned char>(b[15]) << 8 |
                      static_cast<unsigned char>(b[16]) << 16 |
                      static_cast<uint32_t>(static_cast<unsigned char>(b[17])) << 24;
    if (header == 12 || header == 40 || header == 52 || header == 56 || header == 64 ||
        header == 108 || header == 124)
      return ".bmp";
  }
  return "";
}

// A leading byte order mark and white space are skipped. An XML or doctype opening alone is not
// enough, as other XML starts that way too: "<svg" must also appear within the first 4096 bytes.
bool looksLikeSvg(std::string_view b) {
  if (b.starts_with("\xEF\xBB\xBF")) b.remove_prefix(3);
  b = trimAscii(b.substr(0, 4096));
  std::string head = quillform::base::asciiLower(b);
  return head.starts_with("<svg") ||
         ((head.starts_with("<?xml") || head.starts_with("<!doctype svg")) &&
          head.find("<svg") != std::string::npos);
}


// Callers add the flags late, interrupted and webPage themselves where they apply; the outcome
// carries no stored name.
ImageOutcome failed(std::string error, bool notImage = false) {
  ImageOutcome outcome;
  outcome.error = std::move(error);
  outcome.notImage = notImage;
  return outcome;
}

// The figure is fixed text, not worked out from kMaxImageBytes, so change the two together.
constexpr const char* kTooLarge = "image larger than 50 MB";

}  // namespace

ImageFetch clientImageFetch(Client& client) { return clientFetch(client, kMaxImageBytes, kTooLarge); }

// The returned function holds client by reference, so the client must outlive it; the limit and
// the error text are copied in.
ImageFetch clientFetch(Client& client, size_t maxBytes, std::string tooLargeError) {
  return [&client, maxBytes, tooLargeError](const std::string& url, const std::string& referer,
                                            ImageClock::time_point deadline) {
    // A copy for each request, so that the referer and deadline of one download do not leak into
    // the client's settings.
    RequestOptions options = client.settings().request;
    options.referer = referer;
    options.maxBodyBytes = maxBytes;
    options.tooLargeError = tooLargeError;
    options.deadline = deadline;
    FetchResult got = client.get(url, options);
    ImageResponse response;
    response.status = got.http.response.status;
    response.contentType = std::move(got.http.response.contentType);
    response.contentDisposition = std::move(got.http.response.contentDisposition);
    response.body = std::move(got.http.response.body);
    response.error = std::move(got.http.error);
    // Both flags need an error: a body that arrived in full counts as a success even if time ran
    // out or the run was stopped meanwhile. They read response.error, so it has to be filled in
    // first.
    response.late = got.outOfTime && !response.error.empty();
    response.interrupted = !response.error.empty() && client.cancelled();
    return response;
  };
}

// Believes an HTML Content-Type at once, and otherwise looks at how the text begins, past a byte
// order mark and white space. This catches a page sent under an image type. An empty or blank body
// is not a page.
bool isWebPage(std::string_view contentType, std::string_view body) {
  const std::string type = quillform::base::asciiLower(trimAscii(contentType.substr(0, contentType.find(';'))));
  if (type == "text/html" || type == "application/xhtml+xml") return true;
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  const size_t start = body.find_first_not_of(" \t\r\n\f");
  if (start == std::string_view::npos) return false;
  const std::string head = quillform::base::asciiLower(body.substr(start, 32));
  for (std::string_view tag : {"<!doctype html", "<html", "<head", "<body", "<script", "<meta"})
    if (head.starts_with(tag)) return true;
  return false;
}

// The query and fragment are cut first, so "static/none.gif?x=1" is a placeholder. The character
// before the name must be a slash, so "xnone.gif" is not; the size test before it keeps the index
// from running below zero when the name stands alone.
bool isPlaceholderImage(std::string_view src) {
  src = trimAscii(src);
  src = src.substr(0, src.find_first_of("?#"));
  if (quillform::base::startsWithNoCase(src, "data:")) return true;
  constexpr std::string_view kName = "none.gif";
  return src.ends_with(kName) && (src.size() == kName.size() || src[src.size() - kName.size() - 1] == '/');
}

// Tries zoomfile, then file, then src, and resolves the first that is not blank against the page.
// Gives "" when the tag names no usable address, which rewriteImage takes as a sign to leave the
// tag alone.
std::string realImageAddress(const dom::NodeSet& img, const std::string& pageUrl) {
  // The full-size picture, when the page names one, whatever `src` shows.
  std::string address;
  for (const char* key : {"zoomfile", "file"}) {
    address = img.attrOr(key, "");
    if (!trimAscii(address).empty()) return resolveAddress(pageUrl, address);
  }
  address = img.attrOr("src", "");
  // A placeholder is cleared, so it is not returned even when no lazy-loading attribute follows.
  // For src "static/none.gif" with data-src "a/b.png" the result is "a/b.png", resolved.
  if (trimAscii(address).empty() || isPlaceholderImage(address)) {
    address.clear();
    for (const char* key : {"data-src", "data-original"}) {
      std::string value = img.attrOr(key, "");
      if (!trimAscii(value).empty()) {
        address = std::move(value);
        break;
      }
    }
  }
  if (trimAscii(address).empty()) return "";
  return resolveAddress(pageUrl, address);
}

// Replaces the first occurrence only. An empty oldHost has to return early: find would match it at
// position 0 and newHost would be put in front of the address.
std::string swapImageHost(std::string url, std::string_view oldHost, std::string_view newHost) {
  if (oldHost.empty()) return url;
  if (size_t at = url.find(oldHost); at != std::string::npos)
    url.replace(at, oldHost.size(), newHost);
  return url;
}

// The bytes decide whether it is an image at all, and the Content-Type then picks the extension if
// it names a known one. PNG bytes sent as "application/octet-stream" give ".png"; HTML sent as
// "image/png" fails. SVG is refused first, by type or by content.
dom::Result<std::string> imageExtension(std::string_view contentType, std::string_view bytes) {
  if (isSvgType(contentType) || looksLikeSvg(bytes))
    return dom::Result<std::string>::failure("SVG images are not kept");
  std::string fromBytes = extensionOfBytes(bytes);
  if (fromBytes.empty()) {
    std::string type(trimAscii(contentType));
    return dom::Result<std::string>::failure(
        "not an image (Content-Type: " + (type.empty() ? std::string("none") : type) + ")");
  }
  std::string fromType = extensionOfType(contentType);
  return dom::Result<std::string>::success(fromType.empty() ? fromBytes : fromType);
}

// Enters a file from an earlier run as an outcome already fulfilled, so get answers without a
// request. Names of another form, or whose file is gone, are ignored, and an outcome already in
// the table stays.
void ImageCache::remember(const std::string& url, const std::string& name) {
  if (!(isStoreName(name) || isAttachmentStoreName(name)) || !store_.has(name)) return;
  std::promise<ImageOutcome> saved;
  saved.set_value(ImageOutcome{name, "", false});
  std::lock_guard<std::mutex> lock(mutex_);
  outcomes_.emplace(url, saved.get_future().share());
}

// The first asker for an address puts a future in the table and downloads; later ones wait on that
// future and share its outcome. So one request serves all of them, made with the first asker's
// referer and keep.
ImageOutcome ImageCache::get(const std::string& url, const std::string& referer,
                             ImageClock::time_point deadline, const ImageKeep& keep) {
  std::promise<ImageOutcome> mine;
  std::shared_future<ImageOutcome> theirs;
  {
    // Lookup and insertion share one lock, or two threads could both find nothing and both
    // download. The lock is released before the download, so other addresses are not held up.
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = outcomes_.find(url);
    if (it != outcomes_.end()) {
      theirs = it->second;
    } else {
      outcomes_.emplace(url, mine.get_future().share());
    }
  }
  if (theirs.valid()) return theirs.get();
  ImageOutcome outcome = download(url, referer, deadline, keep);
  // Fulfilled before the entry may be erased: threads already waiting hold their own copy of the
  // shared future and still get this outcome.
  mine.set_value(outcome);
  if (outcome.late || outcome.interrupted) {
    // Says nothing about the image: the next asker, with time left, tries.
    std::lock_guard<std::mutex> lock(mutex_);
    outcomes_.erase(url);
  }
  return outcome;
}

ImageOutcome ImageCache::download(const std::string& url, const std::string& referer,
                                  ImageClock::time_point deadline, const ImageKeep& keep) {
  // Once the deadline has passed no request is sent at all, which is how a slow picture on one
  // page stops the downloads of the pages after it.
  if (ImageClock::now() >= deadline) {
    ImageOutcome late = failed("out of time");
    late.late = true;
    return late;
  }
  ImageResponse response = fetch_(url, referer, deadline);
  if (!response.error.empty()) {
    ImageOutcome outcome = failed(response.error);
    outcome.late = response.late;
    outcome.interrupted = response.interrupted;
    return outcome;
  }
  // Neither late nor interrupted, so get keeps this outcome and a 404 is not asked for again
  // during the run.
  if (response.status != 200) return failed("status code error:" + std::to_string(response.status));
  // An empty keep means a picture; a caller that stores other kinds of file passes its own
  // function.
  return keep ? keep(store_, response) : keepPicture(store_, response);
}

// Checks the size itself, since the fetch function is supplied from outside and need not enforce
// the limit. Content that is no image sets notImage, and webPage too if it is HTML, so that
// localLink can tell these cases apart; a failed save sets neither.
ImageOutcome keepPicture(const ImageStore& store, const ImageResponse& response) {
  if (response.body.size() > kMaxImageBytes) return failed(kTooLarge);
  dom::Result<std::string> ext = imageExtension(response.contentType, response.body);
  if (!ext.ok()) {
    ImageOutcome outcome = failed(ext.error, true);
    outcome.webPage = isWebPage(response.contentType, response.body);
    return outcome;
  }
  dom::Result<std::string> name = store.save(response.body, ext.value);
  if (!name.ok()) return failed(name.error);
  return ImageOutcome{name.value, "", false};
}

// The deadline is fixed here, not at the first download. Zero or fewer seconds means no limit,
// stored as the latest time point there is.
PostImages::PostImages(const PostImageOptions& settings, std::string pageUrl)
    : settings_(settings), pageUrl_(std::move(pageUrl)),
      deadline_(settings.deadlineSeconds > 0 ? ImageClock::now() + std::chrono::seconds(settings.deadlineSeconds)
                                             : ImageClock::time_point::max()),
      budget_(settings.maxImages) {}

void PostImages::warn(std::string warning) {
  if (warned_.insert(warning).second) warnings_.push_back(std::move(warning));
}

std::string storeLink(const PostImageOptions& settings, std::string_view name) {
  return storeLink(settings.bundle, settings.linkPrefix, name);
}

// An address is counted when first met, and its fate then holds for repeats. With a maximum of 2,
// asking for a, b, a, c allows a and b, lets the second a through uncounted and puts c past the
// maximum, so pastMax is 1.
DownloadBudget::Fate DownloadBudget::fateOf(const std::string& url) {
  auto [fate, added] = fates_.try_emplace(url, Fate::kAsked);
  if (added) {
    if (asked_ >= max_) {
      fate->second = Fate::kPastMax;
      ++pastMax_;
    } else {
      ++asked_;
    }
  }
  return fate->second;
}

// Changing the fate makes localLink skip the address from now on, and testing the old one counts
// it once however often it recurs.
void DownloadBudget::late(const std::string& url) {
  Fate& fate = fates_[url];
  if (fate != Fate::kLate) ++late_;
  fate = Fate::kLate;
}

// Gives the link to the saved copy, or nullopt when the caller should use the remote address. The
// budget is asked before the cache, so an address past the maximum costs no request. Late
// downloads are only counted, for the summary line in warnings; other failures get a warning of
// their own.
std::optional<std::string> PostImages::localLink(const std::string& url, bool warnNotImage) {
  if (settings_.cache == nullptr || !isHttpAddress(url)) return std::nullopt;
  if (budget_.fateOf(url) != DownloadBudget::Fate::kAsked) return std::nullopt;
  ImageOutcome outcome = settings_.cache->get(url, pageUrl_, deadline_);
  if (outcome.late) {
    budget_.late(url);
    return std::nullopt;
  }
  if (outcome.interrupted) interrupted_ = true;
  if (!outcome.ok()) {
    // Tested before warnNotImage, so a login page is reported even for attachment lines, where
    // content that is no image is otherwise passed over silently.
    if (outcome.webPage && settings_.loginWall) {
      warn(std::string(kNeedsLoginWarning) + url);
      return std::nullopt;
    }
    if (outcome.notImage && !warnNotImage) return std::nullopt;
    warn(url + ": " + outcome.error);
    return std::nullopt;
  }
  saved_.add(SavedImage{url, outcome.name});
  return storeLink(settings_, outcome.name);
}

// The summary lines are worked out from the budget at each call and not stored, so they match the
// counts of that moment and do not pile up in warnings_.
std::vector<std::string> PostImages::warnings() const {
  std::vector<std::string> all = warnings_;
  auto images = [](size_t n) { return std::to_string(n) + (n == 1 ? " image " : " images "); };
  constexpr const char* kLeft = " (left at their remote addresses)";
  if (budget_.pastMax() > 0)
    all.push_back(images(budget_.pastMax()) + "past -max-images " + std::to_string(settings_.maxImages) + kLeft);
  if (budget_.late() > 0) {
    all.push_back(images(budget_.late()) + "not downloaded within " + std::to_string(settings_.deadlineSeconds) + " s" +
                  kLeft);
  }
  return all;
}

// The swap applies only to addresses that stay remote; localLink downloads from the address as the
// page gives it.
std::string PostImages::remote(const std::string& url) const {
  return swapImageHost(url, settings_.oldHost, settings_.newHost);
}

void PostImages::rewriteBody(const dom::NodeSet& body) {
  static const dom::Selector kImages("img");
  body.select(kImages).forEach([this](int, const dom::NodeSet& img) { rewriteImage(img); });
}

// src is set even when nothing was downloaded, so that an address found in zoomfile, file or
// data-src replaces the placeholder shown there.
void PostImages::rewriteImage(const dom::NodeSet& img) {
  std::string address = realImageAddress(img, pageUrl_);
  if (address.empty()) return;
  std::optional<std::string> link = localLink(address, true);
  img.setAttr("src", link ? *link : remote(address));
}

std::string PostImages::cover(std::string_view zoomfile) {
  if (trimAscii(zoomfile).empty()) return std::string(zoomfile);
  std::string address = resolveAddress(pageUrl_, zoomfile);
  std::optional<std::string> link = localLink(address, true);
  return link ? *link : remote(address);
}

// Copies the text line by line, each with its newline, and changes only the address in matching
// lines. Without a cache nothing can be local, so the text goes back as it came.
std::string PostImages::rewriteAttachments(std::string markdown) {
  if (settings_.cache == nullptr) return markdown;
  std::string out;
  out.reserve(markdown.size());
  size_t start = 0;
  while (start < markdown.size()) {
    size_t nl = markdown.find('\n', start);
    size_t end = nl == std::string::npos ? markdown.size() : nl + 1;
    std::string_view line(markdown.data() + start, end - start);
    re2::StringPiece match;
    if (line.starts_with("![") && RE2::PartialMatch(line, quillform::base::patterns<ImagePatterns>().attachmentImageLine, &match)) {
      std::string_view address(match.data(), match.size());
      if (std::optional<std::string> link = localLink(std::string(address), false)) {
        size_t at = static_cast<size_t>(address.data() - line.data());
        out.append(line.substr(0, at)).append(*link).append(line.substr(at + address.size()));
        start = end;
        continue;
      }
    }
    out.append(line);
    start = end;
  }
  return out;
}

// settings_ holds pointers to the caches inside this object, so it must stay in place while they
// are in use.
ImageRun::ImageRun(const ImageOptions& flags, const std::string& postDir, const std::string& oldHost,
                   const std::string& newHost, Client& client)
    : on_(flags.any()) {
  settings_.keep = on_;
  settings_.oldHost = oldHost;
  settings_.newHost = newHost;
  settings_.loginWall = flags.loginWall;
  // The cache stays null here, which makes localLink refuse every address: pictures get their real
  // addresses and the host swap, but nothing is fetched.
  if (!flags.download()) return;
  const std::string base = postDir.empty() ? "." : postDir;
  store_.emplace(flags.bundle ? base + "/" + std::string(kBundleStoreName) : flags.dir);
  cache_.emplace(*store_, clientImageFetch(client));
  settings_.cache = &*cache_;
  settings_.maxImages = flags.maxImages;
  settings_.deadlineSeconds = flags.deadlineSeconds;
  settings_.maxAttachments = flags.maxAttachments;
  settings_.bundle = flags.bundle;
  if (flags.attachments) {
    // A cache of its own over the same store, because the size limit and error text differ from
    // those for pictures. The shift turns bytes into megabytes: 20971520 gives "attachment larger
    // than 20 MB".
    attachments_.emplace(*store_, clientFetch(client, flags.maxAttachmentBytes,
                                              "attachment larger than " +
                                                  std::to_string(flags.maxAttachmentBytes >> 20) + " MB"));
    settings_.attachments = &*attachments_;
  }
  if (flags.bundle) return;
  settings_.linkPrefix = flags.prefixGiven ? flags.prefix : relativeImagePrefix(base, flags.dir);
  // "img" becomes "img/", ready for a name to follow. An empty prefix stays empty, as a lone slash
  // would make the links start at the root.
  if (!settings_.linkPrefix.empty() && !settings_.linkPrefix.ends_with("/")) settings_.linkPrefix += "/";
}

// Offers each logged file to both caches, as the log entry may be asked for as either kind, and
// returns the names that do not have a store's form. A well-formed name whose file is gone is not
// returned; it is simply downloaded again when asked for.
std::vector<std::string> ImageRun::rememberLogged(const std::vector<SavedImage>& images) {
  std::vector<std::string> refused;
  if (!cache_) return refused;
  for (const SavedImage& image : images) {
    if (isStoreName(image.name) || isAttachmentStoreName(image.name)) {
      cache_->remember(image.url, image.name);
      if (attachments_) attachments_->remember(image.url, image.name);
    } else {
      refused.push_back(image.name);
    }
  }
  return refused;
}

}  // namespace forum2md
