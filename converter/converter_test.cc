/*
 * Checks converter set-up, option validation, rule lookup, conversion and the final clean-up
 * against exact expected strings. Most tests follow one path: NewConverter, then perhaps AddRules,
 * Keep or Remove, then Convert on a tree from parseBody. LogCapture redirects the diagnostic log
 * and must exist before the call whose messages are wanted. tagRule builds rules whose output
 * names the rule that ran, which makes lookup order visible in the result. Two tests share one
 * converter between threads; there each conversion parses its own tree, because the hooks write
 * attributes into the nodes.
 */
#include <quillform/converter.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <quillform/gfm.h>

#include "converter/log.h"
#include "converter/markdown.h"
#include "converter/options.h"
#include "converter/rules.h"
#include "converter/testing.h"

namespace quillform {
namespace {

// Captures the messages of the diagnostic log while it lives.
class LogCapture {
 public:
  LogCapture() {
    // The sink holds a pointer to this object, so the object must stay at its address while it is
    // installed.
    SetLogSink([this](std::string_view message) { messages.emplace_back(message); });
  }
  // The body runs before `messages` is destroyed, so the sink is replaced before its target goes
  // away.
  ~LogCapture() { SetLogSink(nullptr); }
  std::vector<std::string> messages;
};

// A simple rule writing `tag`(content), or skipping when `skip` is set.
simpleRuleFunc tagRule(std::string tag, bool skip = false) {
  // Captures by value because the rule outlives this call. The return type is spelled out since
  // nullopt and a string would not deduce to one type.
  return [tag, skip](std::string_view content, const NodeSet&, const Options&) -> std::optional<std::string> {
    if (skip) return std::nullopt;
    return tag + "(" + std::string(content) + ")";
  };
}

TEST(OptionsTest, DefaultsFillCallersRecordInPlace) {
  LogCapture log;
  Options o;
  // One field is set beforehand to show that completion fills empty fields and leaves others
  // alone.
  o.EmDelimiter = "*";
  // The converter keeps a pointer to `o`, so the record is declared first and outlives it.
  auto conv = NewConverter("example.com", true, &o);
  EXPECT_EQ(o.HeadingStyle, "atx");
  EXPECT_EQ(o.HorizontalRule, "* * *");
  EXPECT_EQ(o.BulletListMarker, "-");
  EXPECT_EQ(o.CodeBlockStyle, "indented");
  EXPECT_EQ(o.Fence, "```");
  EXPECT_EQ(o.EmDelimiter, "*");
  EXPECT_EQ(o.StrongDelimiter, "**");
  EXPECT_EQ(o.LinkStyle, "inlined");
  EXPECT_EQ(o.LinkReferenceStyle, "full");
  EXPECT_EQ(o.domain, "example.com");
  ASSERT_TRUE(o.GetAbsoluteURL);
  EXPECT_EQ(o.GetAbsoluteURL(NodeSet(), "/a.png", "d.org"), "http://d.org/a.png");
  EXPECT_EQ(conv->options().EmDelimiter, "*");
  EXPECT_EQ(conv->options().domain, "example.com");
  // An empty log shows that the defaults themselves pass validateOptions().
  EXPECT_TRUE(log.messages.empty());

  // Without a record the converter completes one of its own.
  auto own = NewConverter("", false, nullptr);
  EXPECT_EQ(own->options().HeadingStyle, "atx");
  EXPECT_EQ(own->options().domain, "");
}

// Compares two routes to the defaults: the record returned by DefaultOptions() and an empty one
// completed in place by NewConverter().
TEST(OptionsTest, DefaultOptionsAreWhatNewConverterCompletes) {
  Options empty;
  auto conv = NewConverter("", false, &empty);
  const Options d = DefaultOptions();
  // Member pointers let one loop compare the string fields. A new string option is covered once it
  // is added to this list; the URL function is checked by calling it.
  for (std::string Options::*field :
       {&Options::HeadingStyle, &Options::HorizontalRule, &Options::BulletListMarker, &Options::CodeBlockStyle,
        &Options::Fence, &Options::EmDelimiter, &Options::StrongDelimiter, &Options::LinkStyle,
        &Options::LinkReferenceStyle, &Options::domain})
    EXPECT_EQ(d.*field, empty.*field);
  ASSERT_TRUE(d.GetAbsoluteURL);
  EXPECT_EQ(d.GetAbsoluteURL(NodeSet(), "/a.png", "d.org"), "http://d.org/a.png");
  // An empty string is the validator's sign of success.
  EXPECT_EQ(validateOptions(d), "");
}

// The converter must not depend on the caller's record when options are passed by value, so that
// record is destroyed before Convert runs.
TEST(OptionsTest, ConverterOwningItsOptions) {
  std::unique_ptr<Converter> conv;
  {
    Options o;  // gone before the conversion
    o.BulletListMarker = "*";
    o.EmDelimiter = "*";
    o.domain = "example.com";
    // Passing `o` by value selects the overload that moves its copy into a record owned by the
    // converter.
    conv = NewConverter(o);
    EXPECT_EQ(o.HeadingStyle, "");  // the caller's record is left alone
  }
  EXPECT_EQ(conv->options().domain, "example.com");
  EXPECT_EQ(conv->options().HeadingStyle, "atx");
  // The leading "* " comes from the list hook through the owned record, "*x*" from the rules' copy
  // of the options, and the full address from the stored domain. A dangling pointer would show up
  // in the first.
  EXPECT_EQ(conv->Convert(parseBody("<ul><li><i>x</i> <a href=\"/y\">y</a></li></ul>")),
            "* *x* [y](http://example.com/y)");
}

TEST(ConvertHtmlTest, OptionsAndRuleSets) {
  Options setext = DefaultOptions();
  setext.HeadingStyle = "setext";
  // The fields are filter, simple rule and advanced rule, in that order; nullptr leaves the
  // advanced form unset.
  const std::vector<Rule> shout = {{{"b"}, tagRule("SHOUT"), nullptr}};
  // The default rules do not cover "del", so its text passes through bare until the strikethrough
  // set is added. The setext underline for "T" is a single '=' because its length follows the
  // text.
  const struct {
    const char* name;
    // Filled while the array is initialised, so the conversions have all run before the first
    // comparison.
    std::string got;
    const char* want;
  } cases[] = {
      {"defaults", ConvertHtml("<h1>T</h1><p><del>y</del> and <b>x</b></p>"), "# T\n\ny and **x**"},
      {"options", ConvertHtml("<h1>T</h1>", setext), "T\n="},
      {"empty options take defaults", ConvertHtml("<h2>T</h2>", {}), "## T"},
      {"extra set", ConvertHtml("<p><del>y</del></p>", DefaultOptions(), {gfmStrikethroughRules()}), "~~y~~"},
      {"later set wins", ConvertHtml("<b>x</b>", DefaultOptions(), {gfmRules(), shout}), "SHOUT(x)"},
      {"only the body", ConvertHtml("<title>no</title><p>yes</p>"), "yes"},
      {"empty page", ConvertHtml(""), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

// Convert is const and keeps its working state per call, so a single converter has to give the
// same text from several threads at once.
TEST(ConvertTest, OneConverterServesManyThreads) {
  auto conv = NewConverter("example.com", true, nullptr);
  conv->AddRules(gfmRules());
  std::string page;
  for (int i = 0; i < 200; ++i)
    page += "<p>w" + std::to_string(i) + " <b>b</b> <a href=\"/" + std::to_string(i) + "\">l</a></p>"
            "<ol><li>x</li><li><ul><li>y</li></ul></li></ol>";
  // The single-threaded result serves as the reference for the threads.
  const std::string want = conv->Convert(parseBody(page));
  // Sized before the threads start, so the references they hold stay valid and each thread writes
  // to a string of its own.
  std::vector<std::string> got(4);
  std::vector<std::thread> threads;
  for (std::string& out : got)
    threads.emplace_back([&conv, &page, &out] {
      // The tree is parsed afresh for each conversion because the hooks modify its nodes; sharing
      // one tree would be a data race.
      for (int i = 0; i < 5; ++i) out = conv->Convert(parseBody(page));
    });
  for (std::thread& t : threads) t.join();
  for (const std::string& out : got) EXPECT_EQ(out, want);
}

TEST(OptionsTest, ValidationMessages) {
  const struct {
    // A pointer to member lets each row name the single field it changes.
    std::string Options::*field;
    const char* value;
    const char* want;  // null: valid
  } cases[] = {
      {&Options::EmDelimiter, "~", "field must be one of [_ *] but got ~"},
      {&Options::HeadingStyle, "Setext", "field must be one of [setext atx] but got Setext"},
      {&Options::Fence, "'''", "field must be one of [``` ~~~] but got '''"},
      {&Options::HorizontalRule, "-*_",
       "HorizontalRule must be at least 3 characters of '*', '_' or '-' but got -*_"},
      {&Options::BulletListMarker, "x", "field must be one of [- + *] but got x"},
      {&Options::CodeBlockStyle, "none", "field must be one of [indented fenced] but got none"},
      {&Options::StrongDelimiter, "*", "field must be one of [** __] but got *"},
      {&Options::LinkStyle, "inline", "field must be one of [inlined referenced] but got inline"},
      {&Options::LinkReferenceStyle, "x", "field must be one of [full collapsed shortcut] but got x"},
      {&Options::HorizontalRule, "abc***", nullptr},
      {&Options::HorizontalRule, "_ _ _", nullptr},
      {&Options::Fence, "~~~", nullptr},
  };
  for (const auto& c : cases) {
    // A new capture per row keeps messages of earlier rows out of the count.
    LogCapture log;
    // Starting from an empty record leaves one field that can fail. Validation stops at the first
    // error, so a second bad field could go unnoticed.
    Options o;
    o.*c.field = c.value;
    auto conv = NewConverter("", true, &o);
    EXPECT_EQ(conv->options().*c.field, c.value) << c.value;  // kept, even when invalid
    if (c.want == nullptr) {
      EXPECT_TRUE(log.messages.empty()) << c.value;
      continue;
    }
    // A fatal check, because the next line reads the first message.
    ASSERT_EQ(log.messages.size(), 1u) << c.value;
    EXPECT_EQ(log.messages[0], std::string("markdown options is not valid: ") + c.want) << c.value;
  }
  // With no choices at all, the list is still written as an empty pair of brackets.
  EXPECT_EQ(validate("a", {}), "field must be one of [] but got a");
}

// Both fields are invalid, but HeadingStyle is checked before Fence, so just its message is
// logged.
TEST(OptionsTest, ValidationStopsAtFirstField) {
  Options o;
  o.HeadingStyle = "Setext";
  o.Fence = "'''";
  LogCapture log;
  (void)NewConverter("", true, &o);
  ASSERT_EQ(log.messages.size(), 1u);
  EXPECT_EQ(log.messages[0], "markdown options is not valid: field must be one of [setext atx] but got Setext");
}

TEST(RegistryTest, LaterRulesFirstAndSkipsFallBack) {
  auto conv = NewConverter("", false, nullptr);
  // Counts how often the children are converted, which the output alone does not show.
  int innerCalls = 0;
  // Without the CommonMark set there is no text rule, and text would write nothing, so the test
  // supplies one.
  conv->AddRules({{{"#text"}, [](std::string_view, const NodeSet& n, const Options&) { return n.textContent(); }, nullptr},
                  {{"i"}, [&innerCalls](std::string_view c, const NodeSet&, const Options&) -> std::optional<std::string> {
                     ++innerCalls;
                     return "i(" + std::string(c) + ")";
                   }, nullptr},
                  {{"b"}, tagRule("first"), nullptr}});
  // Added last and therefore tried first, but it skips, which sends the lookup back to "first".
  conv->AddRules({{{"b"}, tagRule("second", true), nullptr}});
  // The skipping rule ran first; the earlier one got the children converted
  // again, so the inner rule ran twice.
  EXPECT_EQ(conv->Convert(parseBody("<b>x<i>y</i></b>")), "first(xi(y))");
  EXPECT_EQ(innerCalls, 2);

  // "third" does not skip, so the older rules are not reached.
  conv->AddRules({{{"b"}, tagRule("third"), nullptr}});
  EXPECT_EQ(conv->Convert(parseBody("<b>x</b>")), "third(x)");

  // Everything skips: the node writes nothing.
  auto all = NewConverter("", false, nullptr);
  all->AddRules({{{"#text"}, [](std::string_view, const NodeSet& n, const Options&) { return n.textContent(); }, nullptr},
                 {{"b"}, tagRule("a", true), nullptr}});
  // The text inside "b" was converted as content, but no rule accepted it; its neighbours are
  // unaffected.
  EXPECT_EQ(all->Convert(parseBody("1<b>x</b>2")), "12");
}

TEST(RegistryTest, RulesAddedDuringAConversionServeLaterOnes) {
  auto conv = NewConverter("", false, nullptr);
  Converter* c = conv.get();
  bool added = false;
  // The first "b" rule registers a second one while the conversion runs: the
  // running conversion keeps the rules it looked up, the next one sees both.
  conv->AddRules({{{"#text"}, [](std::string_view, const NodeSet& n, const Options&) { return n.textContent(); }, nullptr},
                  {{"b"}, [c, &added](std::string_view content, const NodeSet&, const Options&) -> std::optional<std::string> {
                     // The flag keeps the registration to a single time, however often this rule
                     // runs.
                     if (!added) {
                       added = true;
                       // AddRules takes the converter's lock, so this works because Convert does
                       // not hold that lock while rules run.
                       c->AddRules({{{"b"}, tagRule("two"), nullptr}});
                     }
                     return "one(" + std::string(content) + ")";
                   }, nullptr}});
  // The first "b" was already looked up when "two" arrived. The second is looked up afterwards and
  // gets the newer rule within the same conversion.
  EXPECT_EQ(conv->Convert(parseBody("<b>x</b><b>y</b>")), "one(x)two(y)");
  EXPECT_EQ(conv->Convert(parseBody("<b>z</b>")), "two(z)");
}

// Conversions in several threads while another thread keeps adding rules:
// each node is written by the rule that stood at its lookup, so within one
// conversion the rules only move on (later "b"s never take an older rule).
TEST(RegistryTest, ConversionsSeeRulesAddedMeanwhileInOrder) {
  auto conv = NewConverter("", true, nullptr);
  std::string page;
  for (int i = 0; i < 300; ++i) page += "<p><b>w</b> " + std::to_string(i) + "</p>";
  // Set after the last rule is added and read by the converting threads, hence atomic.
  std::atomic<bool> done{false};
  std::thread adder([&conv, &done] {
    for (int k = 1; k <= 200; ++k) {
      const std::string tag = "r" + std::to_string(k);
      conv->AddRules({{{"b"}, [tag](std::string_view content, const NodeSet&, const Options&) {
                         // Each rule carries its own copy of `tag`, which lives for just one turn
                         // of the loop.
                         return tag + "(" + std::string(content) + ")";
                       }, nullptr}});
    }
    done = true;
  });
  std::vector<std::string> failures(3);
  std::vector<std::thread> converters;
  for (std::string& failure : failures)
    converters.emplace_back([&conv, &page, &done, &failure] {
      // The check comes at the end, so each thread converts at least once even if all rules were
      // added before it started.
      do {
        const std::string md = conv->Convert(parseBody(page));
        // Each "b" is "**w**" (no rule added yet) or "r<k>(w)"; k never falls.
        int last = 0;
        size_t count = 0;
        // The letter 'w' occurs in the page just inside the "b" elements, so each hit marks one of
        // them.
        for (size_t at = md.find('w'); at != std::string::npos; at = md.find('w', at + 1), ++count) {
          int k = 0;
          if (at >= 2 && md[at - 1] == '(') {
            const size_t r = md.rfind('r', at);
            // In "r12(w)" at the start of the text, r is 0 and at is 4, so the call is substr(1,
            // 2) and yields "12".
            k = std::stoi(md.substr(r + 1, at - 1 - r - 1));
          }
          // Keeps the first failure, which later rounds must not overwrite. The main thread
          // reports it after joining.
          if (k < last && failure.empty()) failure = "an older rule after a newer one: " + md.substr(0, 200);
          last = k;
        }
        if (count != 300 && failure.empty()) failure = "not every b written: " + md.substr(0, 200);
      } while (!done);
    });
  // The adder is joined before its rules are used in the last check, where the newest of the 200
  // must win.
  adder.join();
  for (std::thread& t : converters) t.join();
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
  EXPECT_EQ(conv->Convert(parseBody("<b>x</b>")), "r200(x)");
}

TEST(RegistryTest, EmptyFilterIsLoggedAndSkipped) {
  LogCapture log;
  auto conv = NewConverter("", false, nullptr);
  // The rule without a filter comes first, so the second one also shows that the rest of the set
  // is still added.
  conv->AddRules({{{}, tagRule("none"), nullptr}, {{"b"}, tagRule("b"), nullptr}});
  ASSERT_EQ(log.messages.size(), 1u);
  EXPECT_EQ(log.messages[0], "you need to specify at least one filter for your rule");
  // An element without children still reaches its rule, with empty content.
  EXPECT_EQ(conv->Convert(parseBody("<b></b>")), "b()");
}

TEST(RegistryTest, KeepRemoveDefaultPrecedence) {
  auto conv = NewConverter("", true, nullptr);
  // "script" is already on the remove list from the CommonMark set-up, and "b" has a CommonMark
  // rule besides being on both lists, so the rows can tell which setting wins.
  conv->Keep({"span", "script", "b"}).Remove({"kbd", "b"});
  const struct {
    const char* html;
    const char* want;
  } cases[] = {
      {"<p>a<span class=x>b</span></p>", "a<span class=\"x\">b</span>"},  // keep: outer HTML
      {"<p>a<script>var x;</script>c</p>", "a<script>var x;</script>c"},  // keep wins over remove
      {"<p>a<kbd>b<i>c</i></kbd>c</p>", "ac"},                            // removed
      {"<p>a<b>b</b>c</p>", "a **b** c"},                                 // a rule wins over both
      {"<p>a<u>b</u>c</p>", "abc"},                                       // default: children
  };
  // Kept elements are written from the tree, not copied from the source, which is why class=x
  // comes back with quotes.
  for (const auto& c : cases) EXPECT_EQ(conv->Convert(parseBody(c.html)), c.want) << c.html;
}

TEST(ConvertTest, HeaderAndFooterAssembly) {
  auto conv = NewConverter("", false, nullptr);
  // Builds an advanced rule that passes its content through. The inner braces fill header,
  // Markdown and footer, and the final false means not skipped.
  auto note = [](std::string header, std::string footer) {
    return [header, footer](std::string_view content, const NodeSet&, const Options&) {
      return RuleOutput{{header, std::string(content), footer}, false};
    };
  };
  conv->AddRules({{{"#text"}, [](std::string_view, const NodeSet& n, const Options&) { return n.textContent(); }, nullptr},
                  {{"x"}, nullptr, note("", "[1]: x")},
                  {{"y"}, nullptr, note("", "[2]: y")},
                  {{"h"}, nullptr, note("top", "")}});
  // Footers are joined by one newline in document order, and Convert sets the block apart from the
  // text with a blank line.
  EXPECT_EQ(conv->Convert(parseBody("<x>te</x><y>xt</y>")), "text\n\n[1]: x\n[2]: y");
  // Nested: the inner footer comes first; a header goes above.
  EXPECT_EQ(conv->Convert(parseBody("<x>a<y>b</y></x><h>c</h>")), "top\n\nabc\n\n[2]: y\n[1]: x");

  // A skipping advanced rule still contributes its footer, and so do the
  // children converted for it.
  auto skipper = NewConverter("", false, nullptr);
  skipper->AddRules({{{"y"}, nullptr, note("", "[2]: y")},
                     {{"x"}, tagRule("kept"), nullptr},
                     {{"x"}, nullptr, [](std::string_view, const NodeSet&, const Options&) {
                        return RuleOutput{{"", "lost", "[s]"}, true};
                      }}});
  // The newest "x" rule runs first: its children give "[2]: y", it adds "[s]", and its text "lost"
  // is dropped with the skip. The older rule then has the children converted again, hence the
  // second "[2]: y".
  EXPECT_EQ(skipper->Convert(parseBody("<x><y></y></x>")), "kept()\n\n[2]: y\n[s]\n[2]: y");
}

TEST(ConvertTest, ConvertsTheChildrenOfTheSelectedNodes) {
  auto conv = NewConverter("", true, nullptr);
  // An empty selection has no children and gives an empty string, even with rules present.
  EXPECT_EQ(conv->Convert(NodeSet()), "");
  // The nodes of the input set are not passed to rules.
  NodeSet quote = parseBody("<blockquote><p>q</p></blockquote>").select("blockquote");
  // No "> " appears, because the blockquote is itself the input and just its children go through
  // the rules.
  EXPECT_EQ(conv->Convert(quote), "q");
  // Elements without a rule write their children's Markdown.
  EXPECT_EQ(conv->Convert(parseBody("<section><span>a</span><table><tr><td>b</td></tr></table></section>")), "ab");
}

TEST(ConvertTest, RemovedElementsAreNeverVisited) {
  // Nothing inside script, style, textarea or a removed element is visited,
  // so their links add no reference definitions.
  Options ref;
  // Inlined links write no definitions in any case, so the test needs the referenced style to
  // notice a visited link.
  ref.LinkStyle = "referenced";
  auto refs = NewConverter("", true, &ref);
  EXPECT_EQ(refs->Convert(parseBody("<p>a</p><script>x</script><style>y</style>"
                                    "<textarea><a href=\"/u\">l</a></textarea><!--c-->")),
            "a");
  // Adds to the names removed at construction and takes effect in the next conversion.
  refs->Remove({"nav"});
  EXPECT_EQ(refs->Convert(parseBody("<p>a</p><nav><a href=\"/u\">l</a></nav>")), "a");
}

TEST(ConvertTest, WithoutRulesWarnsAndStillRunsHooks) {
  LogCapture log;
  auto conv = NewConverter("", false, nullptr);
  NodeSet body = parseBody("<p>text <a href=\"u\">l</a></p><ul><li>x</li></ul>");
  // Nothing is written because no rule handles text, but Convert still goes on after the warning.
  EXPECT_EQ(conv->Convert(body), "");
  ASSERT_EQ(log.messages.size(), 1u);
  EXPECT_EQ(log.messages[0], "you have added no rules. either enable commonmark or add you own.");
  // The hooks write to the tree that was passed in, so their marks can be read from `body`
  // afterwards.
  EXPECT_EQ(body.select("a").attr("data-index"), "1");
  EXPECT_TRUE(body.select("li").attr("data-converter-list-prefix").has_value());
}

TEST(ConvertTest, ListHookReadsCallersRecordWhenItRuns) {
  Options o;
  auto conv = NewConverter("", true, &o);
  // Changed after construction, when the copy used by the rules still holds "-". The hook follows
  // its pointer to this record and sees "+".
  o.BulletListMarker = "+";
  NodeSet body = parseBody("<ul><li>x</li></ul>");
  (void)conv->Convert(body);
  // The stored prefix is the marker followed by a space.
  EXPECT_EQ(body.select("li").attr("data-converter-list-prefix"), "+ ");
}

// The rows cover collapsed newline runs, leading and trailing whitespace beyond ASCII, and empty
// input. In the third row a lone space splits the run, and three newlines remain.
TEST(CleanUpTest, Table) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"a\n\n\n\nb", "a\n\nb"},
      {"  a  \n b \t", "a\n b"},
      {"a\n \n\nb", "a\n\n\nb"},
      {"\n\n x\xc2\xa0\n", "x"},
      {"a\xe3\x80\x80\nb", "a\nb"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanUp(c.in), c.want) << c.in;
  // Called directly, the function keeps blank lines and the final newline, which cleanUp() would
  // have trimmed off.
  EXPECT_EQ(TrimTrailingSpaces("a \n\n b\t\n"), "a\n\n b\n");
  // 0xff cannot occur in valid UTF-8; the byte is kept, and the space after it is still removed.
  EXPECT_EQ(TrimTrailingSpaces("a\xff "), "a\xff");
}

TEST(DefaultGetAbsoluteURLTest, Table) {
  // Without a domain the address comes back unchanged. With one, relative paths gain scheme and
  // host, "//" addresses gain just the scheme, and complete or unparsable addresses stay as they
  // are.
  const struct {
    const char* url;
    const char* domain;
    const char* want;
  } cases[] = {
      {"/a.png", "", "/a.png"},
      {"weird url", "", "weird url"},
      {"/a.png", "d.org", "http://d.org/a.png"},
      {"a.png", "d.org", "http://d.org/a.png"},
      {"/a?x=1#f", "d.org", "http://d.org/a?x=1#f"},
      {"//cdn.org/a.png", "d.org", "http://cdn.org/a.png"},
      {"https://e.org/a.png", "d.org", "https://e.org/a.png"},
      {"data:image/png;base64,AAAA", "d.org", "data:image/png;base64,AAAA"},
      {"http://[bad/a", "d.org", "http://[bad/a"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DefaultGetAbsoluteURL(NodeSet(), c.url, c.domain), c.want) << c.url << " on " << c.domain;
}

TEST(WrapTest, SkipAndResult) {
  ruleFunc skip = wrap([](std::string_view, const NodeSet&, const Options&) { return std::optional<std::string>(); });
  // An empty string is a result, unlike the nullopt above, so it must not be reported as a skip.
  ruleFunc empty = wrap([](std::string_view, const NodeSet&, const Options&) { return std::optional<std::string>(""); });
  Options o;
  EXPECT_TRUE(skip("c", NodeSet(), o).skip);
  RuleOutput out = empty("c", NodeSet(), o);
  EXPECT_FALSE(out.skip);
  EXPECT_EQ(out.result.Markdown, "");
  // The default rule hands its content back unchanged, which is how elements without a rule still
  // show their children.
  EXPECT_EQ(ruleDefault("c", NodeSet(), o), "c");
}

}  // namespace
}  // namespace quillform
