// Throughput of the page pipeline on the benchmark corpus (bench/gen_corpus.py):
// for every page the stages are timed one by one, each reporting the page's
// bytes per second so the stages compare directly:
//
//   gumbo/<page>     the HTML5 parser alone (gumbo_parse, gumbo's tree only),
//                    with the process's malloc
//   gumbo-arena/<page>  the same with the parse arena parseHtml gives it
//   parse/<page>     parseHtml: gumbo plus our document tree
//   convert/<page>   NewConverter + Convert of the first post body, on a
//                    freshly parsed document (parsing not timed)
//   pipeline/<page>  parse, select the post body, convert, free the document
//   shared/<page>/threads:N  N threads converting the first post body through
//                    one converter, each on its own copy of the page (the
//                    converter writes attributes into the document it
//                    converts); real time, so N = 4 against N = 1 shows how
//                    conversions on a pool of threads scale
//
// The post body is what forum2md converts ("#postlist div table", then
// "tr .plc .pcb .t_fsz table .t_f"); pages without one convert their <body>.
//
// Usage: pipeline_bench [benchmark flags] [CORPUS_DIR]
// The corpus directory is the first non-flag argument, else $FORUM2MD_CORPUS,
// else bench/corpus. Every *.html file in it becomes one case per stage.
#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <quillform/converter.h>
#include <quillform/dom.h>

#include "dom/parse_arena.h"

namespace dom = quillform::dom;

namespace {

struct Page {
  std::string name;  // file name without ".html"
  std::string html;
};

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

// The nodes forum2md converts for this page: the first post body, else the
// page's <body>.
dom::NodeSet postBody(const dom::NodeSet& document) {
  dom::NodeSet body =
      document.select("#postlist div table").select("tr .plc .pcb .t_fsz table .t_f").at(0);
  if (body.empty()) body = document.select("body").at(0);
  return body;
}

dom::NodeSet mustParse(benchmark::State& state, const std::string& html) {
  dom::Result<dom::NodeSet> doc = dom::parseHtml(html);
  if (!doc.ok()) state.SkipWithError(("parseHtml failed: " + doc.error).c_str());
  return doc.value;
}

void setThroughput(benchmark::State& state, const Page& page) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(page.html.size()));
  state.counters["page_bytes"] = static_cast<double>(page.html.size());
}

void benchGumbo(benchmark::State& state, const Page* page) {
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;  // as parseHtml: no error records
  for (auto _ : state) {
    GumboOutput* out = gumbo_parse_with_options(&options, page->html.data(), page->html.size());
    benchmark::DoNotOptimize(out);
    gumbo_destroy_output(&options, out);
  }
  setThroughput(state, *page);
}

// The parser alone with the allocator the tool gives it: every allocation
// in one arena, released at once.
void benchGumboArena(benchmark::State& state, const Page* page) {
  for (auto _ : state) {
    dom::ParseArena arena;
    GumboOptions options = arena.options();
    options.max_errors = 0;  // as parseHtml
    GumboOutput* out = gumbo_parse_with_options(&options, page->html.data(), page->html.size());
    benchmark::DoNotOptimize(out);
  }
  setThroughput(state, *page);
}

void benchParse(benchmark::State& state, const Page* page) {
  for (auto _ : state) {
    dom::NodeSet doc = mustParse(state, page->html);
    benchmark::DoNotOptimize(doc.first());
    state.PauseTiming();  // freeing the document is not parsing
    doc = dom::NodeSet();
    state.ResumeTiming();
  }
  setThroughput(state, *page);
}

void benchConvert(benchmark::State& state, const Page* page) {
  size_t markdownBytes = 0;
  for (auto _ : state) {
    // A fresh document each time, as the tool converts a page once.
    state.PauseTiming();
    dom::NodeSet doc = mustParse(state, page->html);
    dom::NodeSet body = postBody(doc);
    state.ResumeTiming();

    std::unique_ptr<quillform::Converter> conv = quillform::NewConverter("", true, nullptr);
    std::string markdown = conv->Convert(body);
    benchmark::DoNotOptimize(markdown.data());

    state.PauseTiming();
    markdownBytes = markdown.size();
    markdown = std::string();
    body = dom::NodeSet();
    doc = dom::NodeSet();
    state.ResumeTiming();
  }
  setThroughput(state, *page);
  state.counters["markdown_bytes"] = static_cast<double>(markdownBytes);
}

void benchPipeline(benchmark::State& state, const Page* page) {
  for (auto _ : state) {
    dom::NodeSet doc = mustParse(state, page->html);
    std::unique_ptr<quillform::Converter> conv = quillform::NewConverter("", true, nullptr);
    std::string markdown = conv->Convert(postBody(doc));
    benchmark::DoNotOptimize(markdown.data());
  }
  setThroughput(state, *page);
}

// One converter for every thread of the shared/ cases.
quillform::Converter& sharedConverter() {
  static const std::unique_ptr<quillform::Converter> conv = quillform::NewConverter("", true, nullptr);
  return *conv;
}

void benchShared(benchmark::State& state, const Page* page) {
  // Each thread parses its own copy before the timed loop.
  dom::NodeSet doc = mustParse(state, page->html);
  dom::NodeSet body = postBody(doc);
  quillform::Converter& conv = sharedConverter();
  for (auto _ : state) {
    std::string markdown = conv.Convert(body);
    benchmark::DoNotOptimize(markdown.data());
  }
  setThroughput(state, *page);
}

// Realistic pages first (by size), then the hostile shapes by name.
bool pageOrder(const Page& a, const Page& b) {
  bool aReal = a.name.rfind("page-", 0) == 0;
  bool bReal = b.name.rfind("page-", 0) == 0;
  if (aReal != bReal) return aReal;
  if (aReal) return a.html.size() < b.html.size();
  return a.name < b.name;
}

std::vector<Page> loadCorpus(const std::filesystem::path& dir) {
  std::vector<Page> pages;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (entry.path().extension() != ".html") continue;
    pages.push_back({entry.path().stem().string(), readFile(entry.path())});
  }
  std::sort(pages.begin(), pages.end(), pageOrder);
  return pages;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '-') {
      dir = argv[i];
      break;
    }
  }
  if (dir.empty()) {
    const char* env = std::getenv("FORUM2MD_CORPUS");
    dir = env != nullptr && *env != '\0' ? env : "bench/corpus";
  }

  // Pages live until the benchmarks have run; the cases point into them.
  static std::vector<Page> pages = loadCorpus(dir);
  if (pages.empty()) {
    std::cerr << "pipeline_bench: no *.html pages in " << dir
              << " (run bench/gen_corpus.py first)\n";
    return 1;
  }

  const struct {
    const char* stage;
    void (*fn)(benchmark::State&, const Page*);
  } stages[] = {
      {"gumbo", benchGumbo},
      {"gumbo-arena", benchGumboArena},
      {"parse", benchParse},
      {"convert", benchConvert},
      {"pipeline", benchPipeline},
  };
  for (const Page& page : pages) {
    for (const auto& s : stages) {
      benchmark::RegisterBenchmark((std::string(s.stage) + "/" + page.name).c_str(), s.fn, &page)
          ->Unit(benchmark::kMillisecond);
    }
  }
  for (const Page& page : pages) {
    if (page.name.rfind("page-", 0) != 0) continue;
    benchmark::RegisterBenchmark(("shared/" + page.name).c_str(), benchShared, &page)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Threads(1)
        ->Threads(4);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
