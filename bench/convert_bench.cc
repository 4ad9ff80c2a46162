// Conversion cost on hostile document shapes. Each shape runs at n and 10·n;
// a linear walk shows about ten times the time per iteration at 10·n.
// Then the cost of a selector query on a small document, by text and
// compiled, and of converting a small post through one shared converter,
// each from one thread and from four at once.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <quillform/converter.h>
#include <quillform/dom.h>
#include <quillform/faithful.h>
#include <quillform/gfm.h>

namespace {

using quillform::ConvertHtml;

std::string repeat(std::string_view piece, int n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

void runShape(benchmark::State& state, const std::string& html) {
  for (auto _ : state) benchmark::DoNotOptimize(ConvertHtml(html));
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(html.size()));
}

// Bold words separated by blank text: every spacing lookup passes a blank
// sibling, and every text node counts the preceding elements with text.
void BM_SiblingsWithBlankText(benchmark::State& state) {
  runShape(state, "<p>" + repeat("<b>w</b> \n ", int(state.range(0))) + "</p>");
}

// Empty inline code spans: each asks for the neighbouring text on both sides
// and finds only blank siblings.
void BM_EmptyCodeSiblings(benchmark::State& state) {
  runShape(state, "<p>a" + repeat("<code></code>", int(state.range(0))) + "b</p>");
}

// Text nodes after a long run of elements without text.
void BM_TextAfterManyElements(benchmark::State& state) {
  runShape(state, "<ul><li>" + repeat("<img src=a>", int(state.range(0))) + " caption" +
                      repeat("<i></i>t", 1000) + "</li></ul>");
}

// Many short paragraphs with Markdown characters to escape.
void BM_Paragraphs(benchmark::State& state) {
  runShape(state, repeat("<p>1. *item* - a_b | c</p><blockquote>q</blockquote>", int(state.range(0))));
}

// A deep chain of inline elements converted with an explicit stack.
void BM_DeepSpans(benchmark::State& state) {
  int n = int(state.range(0));
  runShape(state, repeat("<span>", n) + "x" + repeat("</span>", n));
}

BENCHMARK(BM_SiblingsWithBlankText)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_EmptyCodeSiblings)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_TextAfterManyElements)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_Paragraphs)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_DeepSpans)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

// A small page: ten posts of a paragraph with a link.
const quillform::dom::NodeSet& smallPage() {
  static const quillform::dom::NodeSet page =
      quillform::dom::parseHtml(repeat("<div class=post><p>text <a href=/x>link</a></p></div>", 10)).value;
  return page;
}

// Queries by text, as a caller passing the same text on every call does.
void BM_QueryByText(benchmark::State& state) {
  const quillform::dom::NodeSet& page = smallPage();
  for (auto _ : state) benchmark::DoNotOptimize(page.select("div.post > p a").size());
}

// The same query with a selector compiled once.
void BM_QueryCompiled(benchmark::State& state) {
  const quillform::dom::NodeSet& page = smallPage();
  static const quillform::dom::Selector selector("div.post > p a");
  for (auto _ : state) benchmark::DoNotOptimize(page.select(selector).size());
}

BENCHMARK(BM_QueryByText)->UseRealTime()->Threads(1)->Threads(4);
BENCHMARK(BM_QueryCompiled)->UseRealTime()->Threads(1)->Threads(4);

// One converter with the GFM and faithful rules for every thread.
const quillform::Converter& sharedConverter() {
  static const std::unique_ptr<quillform::Converter> conv = [] {
    std::unique_ptr<quillform::Converter> c = quillform::NewConverter(quillform::DefaultOptions());
    c->AddRules(quillform::faithfulRules()).AddRules(quillform::gfmRules());
    return c;
  }();
  return *conv;
}

// A short post converted again and again through the shared converter, each
// thread on its own copy: what a conversion costs beyond its nodes (taking
// the rules, the hooks) shows here, and four threads scale only as far as
// nothing is shared per conversion or per node.
void BM_SharedConverterSmallPost(benchmark::State& state) {
  const quillform::dom::NodeSet page =
      quillform::dom::parseHtml("<div class=post><p>Hi <b>there</b>, see <a href=/x>this</a>:</p>"
                                "<ul><li>one<li>two</ul><table><tr><th>a<th>b<tr><td>1<td>2</table></div>")
          .value;
  const quillform::dom::NodeSet post = page.select("div.post");
  const quillform::Converter& conv = sharedConverter();
  for (auto _ : state) benchmark::DoNotOptimize(conv.Convert(post));
}

BENCHMARK(BM_SharedConverterSmallPost)->UseRealTime()->Threads(1)->Threads(4);

}  // namespace

BENCHMARK_MAIN();
