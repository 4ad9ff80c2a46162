// Keeping a post's pictures when the forum goes away.
//
// - The real address of a lazily loaded body image (the page's `src` is a
//   placeholder; the picture is in `zoomfile`, `file`, `data-src` or
//   `data-original`), made absolute against the thread page's address.
// - Which responses are pictures to keep: JPEG, PNG, GIF, WebP and BMP
//   pictures of at most 50 MB, saved in the store (forum/output/store.h) under
//   their content name; SVG is refused (it can carry script).
// - ImageCache: per run, each address is fetched once, by an injected
//   fetch function (the run's HTTP client: its pacing, retries and
//   time-outs); addresses saved by earlier runs can be handed in.
// - PostImages: one post's pass over its body images, cover and attachment
//   links, which rewrites each to where the picture now is and collects
//   what was saved and what could not be had. A picture that cannot be had
//   keeps its remote address and is reported, never failing the post. A
//   post downloads at most a set number of pictures, all within one
//   deadline; the rest keep their remote address too.
#ifndef FORUM2MD_FORUM_PAGE_IMAGES_H_
#define FORUM2MD_FORUM_PAGE_IMAGES_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <quillform/dom.h>

#include "forum/output/store.h"

namespace forum2md {

namespace dom = quillform::dom;

// Larger responses are not images worth keeping; reading stops there.
constexpr size_t kMaxImageBytes = 50u * 1024 * 1024;

// Pictures downloaded for one post unless the run says otherwise.
constexpr size_t kDefaultMaxImages = 500;

// Attachments downloaded for one post unless the run says otherwise.
constexpr size_t kDefaultMaxAttachments = 500;

// A post's downloads share a deadline of this many request time limits.
constexpr long kImageDeadlineTimeouts = 5;

using ImageClock = std::chrono::steady_clock;

// True when `src` stands in for a picture loaded later: any "none.gif"
// (the forum's and its themes' placeholders), relative or absolute, with or
// without a query, and any `data:` image.
bool isPlaceholderImage(std::string_view src);

// The address of the picture an `img` element stands for: a non-empty
// `zoomfile`, else `file` (the full-size picture, whatever `src` shows);
// else its `src`, unless that is missing, empty or a placeholder; then the
// first non-empty `data-src` or `data-original`. Resolved against
// `pageUrl`. "" when the element names no address at all.
std::string realImageAddress(const dom::NodeSet& img, const std::string& pageUrl);

// `url` with its first occurrence of `oldHost` replaced by `newHost`;
// unchanged when `oldHost` is empty or not in it.
std::string swapImageHost(std::string url, std::string_view oldHost, std::string_view newHost);

// The file extension (".jpg", ".png", ".gif", ".webp", ".bmp") to keep a
// response under. Its bytes must start like one of these formats; the
// extension is the one its Content-Type names, failing that the one of its
// bytes. Fails with a reason for SVG and for anything else that is not one
// of these pictures.
[[nodiscard]] dom::Result<std::string> imageExtension(std::string_view contentType,
                                                      std::string_view bytes);

// One image response as the fetch function gives it: status 200 with its
// body, or an error ("" when none).
struct ImageResponse {
  long status = 0;
  std::string contentType;
  std::string body;
  std::string error;
  std::string contentDisposition = "";  // "" when none
  bool late = false;  // the deadline ended the fetch, or kept it from starting
  bool interrupted = false;  // it failed after the run was told to stop
};

// Fetches `url` sending `referer` as Referer, stopping past kMaxImageBytes
// with an error and at `deadline` (max() for none) with `late` set; a fetch
// that fails once the run is stopping has `interrupted` set. Called from
// several threads at once.
using ImageFetch = std::function<ImageResponse(const std::string& url, const std::string& referer,
                                               ImageClock::time_point deadline)>;

class Client;

// The fetch function of a run's client: the same per-host pacing, retries
// and time-outs as pages, the Referer given, and reading stopped past
// kMaxImageBytes ("image larger than 50 MB"). The client must outlive it.
ImageFetch clientImageFetch(Client& client);

// The same with another limit of the body and its error text.
ImageFetch clientFetch(Client& client, size_t maxBytes, std::string tooLargeError);

// What became of one address: the store name it was saved under, or why
// there is none.
struct ImageOutcome {
  std::string name;
  std::string error;
  bool notImage = false;  // the response came but was not a picture to keep
  bool late = false;      // the asker's deadline ended the fetch
  bool webPage = false;   // a web page came where a file was expected (a log-in wall)
  bool interrupted = false;  // the run's stop ended the fetch
  bool ok() const { return error.empty(); }
};

// The warning of an attachment or picture that the forum's log-in or "no
// permission" page answered, before its address.
inline constexpr std::string_view kNeedsLoginWarning = "attachment needs login: ";

// Whether a response is a web page (an HTML Content-Type, or a body that
// starts as HTML does) rather than a file.
bool isWebPage(std::string_view contentType, std::string_view body);

// What a fetched response (status 200) becomes in the store: the name it
// was saved under, or why it was not kept.
using ImageKeep = std::function<ImageOutcome(const ImageStore& store, const ImageResponse& response)>;

// The keeping of images: pictures of our formats up to kMaxImageBytes,
// saved as contentName gives. A web page is refused with webPage set too.
ImageOutcome keepPicture(const ImageStore& store, const ImageResponse& response);

// The images of one run: each address is fetched and saved once, however
// many posts and jobs ask for it (a second caller waits for the first);
// failures are remembered too, except those of a fetch its asker's deadline
// or the run's stop ended: the next asker tries again. Safe from any number of threads.
class ImageCache {
 public:
  ImageCache(const ImageStore& store, ImageFetch fetch) : store_(store), fetch_(std::move(fetch)) {}

  // Takes `url` as saved under `name` by an earlier run, so it is not
  // fetched again; ignored when that file is gone or `name` is not a store
  // name (isStoreName).
  void remember(const std::string& url, const std::string& name);

  // The outcome for `url`, fetching it (with `referer`, by `deadline`) on
  // first use and keeping the response as `keep` says (keepPicture when
  // empty).
  ImageOutcome get(const std::string& url, const std::string& referer,
                   ImageClock::time_point deadline = ImageClock::time_point::max(), const ImageKeep& keep = {});

  const ImageStore& store() const { return store_; }

 private:
  ImageOutcome download(const std::string& url, const std::string& referer, ImageClock::time_point deadline,
                        const ImageKeep& keep);

  const ImageStore& store_;
  ImageFetch fetch_;
  std::mutex mutex_;
  std::map<std::string, std::shared_future<ImageOutcome>> outcomes_;
};

// How a run's flags ask for images to be kept.
struct ImageOptions {
  bool keep = false;         // -keep-images
  std::string dir;           // -images DIR: downloads go there; "" for none
  bool prefixGiven = false;  // -image-url given
  std::string prefix;        // -image-url
  bool bundle = false;       // -bundle: downloads go beside each post
  size_t maxImages = kDefaultMaxImages;  // -max-images
  long deadlineSeconds = 0;  // for one post's downloads; 0 for none
  bool attachments = false;  // -attachments: attachment links downloaded too
  bool loginWall = false;    // -markup: see PostImageOptions::loginWall
  size_t maxAttachmentBytes = 200u << 20;  // -max-attachment-mb
  size_t maxAttachments = kDefaultMaxAttachments;  // -max-attachments
  bool any() const { return keep || !dir.empty() || bundle; }
  bool download() const { return !dir.empty() || bundle; }
};

// How a run keeps images.
struct PostImageOptions {
  bool keep = false;      // -keep-images: real addresses, resolved, host swapped
  std::string oldHost;    // image host swapped in addresses that stay remote
  std::string newHost;
  ImageCache* cache = nullptr;  // downloads when set
  bool bundle = false;          // links "./<h16>.<ext>" beside the post
  std::string linkPrefix;       // else links prefix + "<h2>/<h16>.<ext>"
  size_t maxImages = kDefaultMaxImages;  // addresses downloaded for one post
  long deadlineSeconds = 0;  // for one post's downloads, from its start; 0 for none
  ImageCache* attachments = nullptr;  // attachment links downloaded through it when set
  size_t maxAttachments = kDefaultMaxAttachments;  // attachment addresses downloaded for one post
  // A picture that a web page answered (the forum's log-in wall) is warned
  // as kNeedsLoginWarning + its address, also where others that are no
  // picture are not.
  bool loginWall = false;
};

// The link from a post to the store's file `name` as `settings` ask
// (see the storeLink of forum/output/store.h).
std::string storeLink(const PostImageOptions& settings, std::string_view name);

// How many of one post's addresses are downloaded: the first `max`
// addresses met are asked for, later ones are past the limit; an address
// keeps its fate. Counts what became of them for the post's warnings. Not
// shared between threads.
class DownloadBudget {
 public:
  enum class Fate { kAsked, kPastMax, kLate };

  explicit DownloadBudget(size_t max) : max_(max) {}

  // The fate of `url`, decided the first time it is met.
  Fate fateOf(const std::string& url);
  // `url`, asked for, came too late.
  void late(const std::string& url);

  size_t pastMax() const { return pastMax_; }
  size_t late() const { return late_; }

 private:
  size_t max_;
  std::unordered_map<std::string, Fate> fates_;
  size_t asked_ = 0;  // addresses with the fate kAsked
  size_t pastMax_ = 0;
  size_t late_ = 0;
};

// One post's images, over all its pages, in the order of the pages. The
// first maxImages addresses are downloaded, and only until the deadline,
// which starts when the object is made; the others keep their remote
// address. Time and memory grow linearly with the images of the post. Not
// shared between threads.
class PostImages {
 public:
  // `pageUrl` is the address of the post's first page.
  PostImages(const PostImageOptions& settings, std::string pageUrl);

  // The page the next bodies come from: their addresses are resolved
  // against it and it is sent as Referer.
  void setPage(std::string pageUrl) { pageUrl_ = std::move(pageUrl); }

  // When the post's downloads must be done (max() for never).
  ImageClock::time_point deadline() const { return deadline_; }

  // Whether a download of the post failed because the run was stopping.
  bool interrupted() const { return interrupted_; }

  // Sets the `src` of every `img` of the post body to the address the
  // Markdown should show, before the body is converted: the local link when
  // the picture was saved, else its real address with the host swapped.
  // An image without any address is left alone.
  void rewriteBody(const dom::NodeSet& body);
  // The same for the one `img` element `img`.
  void rewriteImage(const dom::NodeSet& img);

  // The cover image for the front matter from the raw `zoomfile` value:
  // the local link when saved, else the resolved address with the host
  // swapped. "" stays "".
  std::string cover(std::string_view zoomfile);

  // The cleaned Markdown with each line that starts with an attachment
  // image "![<label>](<base>forum.php?mod=attachment…)" pointing at the
  // local copy when the attachment is a picture; other lines unchanged.
  // Only when downloading.
  std::string rewriteAttachments(std::string markdown);

  // Images saved for this post (each name once).
  const std::vector<SavedImage>& saved() const { return saved_.list(); }

  // "<url>: <error>" for each address that could not be had (each once),
  // then one line for those past maxImages ("3 images past -max-images 500
  // (left at their remote addresses)") and one for those the deadline left
  // out ("2 images not downloaded within 600 s (left at their remote
  // addresses)"), when there are any.
  std::vector<std::string> warnings() const;

 private:
  // The link for `url` when it was downloaded, recording the outcome;
  // nullopt when it stays remote.
  std::optional<std::string> localLink(const std::string& url, bool warnNotImage);
  std::string remote(const std::string& url) const;
  void warn(std::string warning);

  // What became of an address this post asked for.
  const PostImageOptions& settings_;
  std::string pageUrl_;
  ImageClock::time_point deadline_;
  DownloadBudget budget_;
  bool interrupted_ = false;
  SavedFiles saved_;
  std::vector<std::string> warnings_;
  std::unordered_set<std::string> warned_;
};

// The images of one run, set up from its flags: the settings every thread
// gets, and the store and cache behind them. `postDir` is the folder the
// posts are written in (for the default link prefix and the bundle store).
class ImageRun {
 public:
  ImageRun(const ImageOptions& flags, const std::string& postDir, const std::string& oldHost,
           const std::string& newHost, Client& client);
  ImageRun(const ImageRun&) = delete;
  ImageRun& operator=(const ImageRun&) = delete;

  // Null when the flags keep no images.
  const PostImageOptions* settings() const { return on_ ? &settings_ : nullptr; }
  // Null when nothing is downloaded.
  ImageCache* cache() { return cache_ ? &*cache_ : nullptr; }
  const ImageStore* store() const { return store_ ? &*store_ : nullptr; }

  // Takes in the images that a run log record gives as saved, so that
  // they are not fetched again. Gives the file names it refused, as not of
  // the store's form.
  std::vector<std::string> rememberLogged(const std::vector<SavedImage>& images);

 private:
  bool on_ = false;
  std::optional<ImageStore> store_;
  std::optional<ImageCache> cache_;
  std::optional<ImageCache> attachments_;
  PostImageOptions settings_;
};

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_PAGE_IMAGES_H_
