// Per-page steps of forum2md whose work grows with a list on the page, timed
// at 1x, 2x and 4x the list so that the growth shows (the benchmark library
// fits a complexity to the times):
//
//   meta_tags/<n>     extractMeta on a thread page with n tag links under
//                     .ptg (half of them repeats): the -meta front matter
//   image_fails/<n>   PostImages::rewriteBody on a post body of n images
//                     whose downloads all fail (one warning each, repeats
//                     of an address left out)
//   image_saved/<n>   the same with every address saved by an earlier run
//                     under a name of its own (the saved list, repeats of
//                     a name left out)
//
// Usage: page_lists_bench [benchmark flags]
#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <quillform/dom.h>

#include "forum/page/images.h"
#include "forum/page/meta.h"

namespace dom = quillform::dom;
using namespace forum2md;

namespace {

std::string tagPage(int64_t n) {
  std::string html = "<html><body><div class=\"ptg\">";
  for (int64_t i = 0; i < n; ++i)
    html += "<a href=\"misc.php?mod=tag&id=" + std::to_string(i) + "\">tag " + std::to_string(i / 2) + "</a>";
  return html + "</div></body></html>";
}

std::string imageBody(int64_t n) {
  std::string html = "<html><body><div id=\"b\">";
  for (int64_t i = 0; i < n; ++i)
    html += "<img src=\"https://img.example.com/a/" + std::to_string(i) + ".png\">";
  return html + "</div></body></html>";
}

void metaTags(benchmark::State& state) {
  dom::Result<dom::NodeSet> doc = dom::parseHtml(tagPage(state.range(0)));
  for (auto _ : state) {
    PageMeta meta = extractMeta(doc.value, "https://forum.example.com/thread-1-1-1.html", 480);
    benchmark::DoNotOptimize(meta.tags.size());
  }
  state.SetComplexityN(state.range(0));
}

// A scratch store holding a file for each address of the page, removed at
// the end.
struct ScratchStore {
  explicit ScratchStore(int64_t n) {
    char path[] = "/tmp/forum2md-bench-XXXXXX";
    root = ::mkdtemp(path);
    std::filesystem::create_directories(root + "/00");
    for (int64_t i = 0; i < n; ++i) std::ofstream(root + "/00/" + std::to_string(i) + ".png") << "x";
  }
  ~ScratchStore() { std::filesystem::remove_all(root); }
  std::string root;
};

// The fetches fail, or every address was saved by an earlier run (the
// cache is told so, and nothing is fetched).
void imageRun(benchmark::State& state, bool succeed) {
  const std::string page = imageBody(state.range(0));
  ScratchStore scratch(succeed ? state.range(0) : 0);
  ImageStore store(scratch.root);
  ImageFetch fetch = [](const std::string&, const std::string&, ImageClock::time_point) {
    ImageResponse r;
    r.error = "status code error:404";
    return r;
  };
  for (auto _ : state) {
    state.PauseTiming();
    dom::Result<dom::NodeSet> doc = dom::parseHtml(page);
    dom::NodeSet body = doc.value.select("#b");
    ImageCache cache(store, fetch);
    if (succeed) {
      for (int64_t i = 0; i < state.range(0); ++i)
        cache.remember("https://img.example.com/a/" + std::to_string(i) + ".png", "00/" + std::to_string(i) + ".png");
    }
    PostImageOptions settings;
    settings.keep = true;
    settings.cache = &cache;
    settings.maxImages = static_cast<size_t>(state.range(0));
    state.ResumeTiming();
    PostImages images(settings, "https://forum.example.com/thread-1-1-1.html");
    images.rewriteBody(body);
    benchmark::DoNotOptimize(images.warnings().size() + images.saved().size());
  }
  state.SetComplexityN(state.range(0));
}

void imageFails(benchmark::State& state) { imageRun(state, false); }
void imageSaved(benchmark::State& state) { imageRun(state, true); }

}  // namespace

BENCHMARK(metaTags)->Name("meta_tags")->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(imageFails)->Name("image_fails")->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(imageSaved)->Name("image_saved")->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)
    ->Complexity();

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
