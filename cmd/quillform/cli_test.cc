// The quillform command run as a subprocess, plus its argument parser.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/quillform/cli.h"

namespace {

namespace fs = std::filesystem;

// The status stays -1 unless the child exited by itself, so a crash cannot pass for one of the
// command's exit statuses.
struct CommandResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Read in binary mode, so that comparisons see the exact bytes. A file that cannot be opened reads
// as "", so a test that expects empty text does not prove that the file exists.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const fs::path& path, std::string_view data) {
  std::ofstream out(path, std::ios::binary);
  out << data;
}

// A fresh directory per test for input, output and captured streams.
class QuillformCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X's in place, which is why it gets the string's own buffer; the
    // finished name is copied to dir_ afterwards.
    std::string tmpl = (fs::path(::testing::TempDir()) / "quillform-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path path(std::string_view name) const { return dir_ / name; }

  // Runs the command in the test's directory with `args`, `input` on its
  // standard input and, when `stdoutPath` is given, standard output sent to
  // that file.
  CommandResult run(const std::vector<std::string>& args, std::string_view input = "",
          const std::string& stdoutPath = "") const {
    // Files instead of pipes hold the three streams: the child cannot block on a full pipe while
    // the parent waits for it, and standard output can be pointed at a device.
    const fs::path in = path("stdin"), out = stdoutPath.empty() ? path("stdout") : fs::path(stdoutPath),
                   err = path("stderr");
    // Written and closed before the fork, so that the child finds the whole input. It is also
    // there, empty, for runs that take a named file.
    writeFile(in, input);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int fin = ::open(in.c_str(), O_RDONLY);
      const int fout = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int ferr = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      // The child leaves by _exit, so that it does not flush the parent's copied buffers or run
      // the test program's exit handlers. 127 is the shell's status for a command that could not
      // be started and differs from the command's own 0, 1 and 2. The change of directory lets
      // tests pass bare file names.
      if (fin < 0 || fout < 0 || ferr < 0 || ::chdir(dir_.c_str()) != 0) ::_exit(127);
      ::dup2(fin, 0);
      ::dup2(fout, 1);
      ::dup2(ferr, 2);
      // execv wants pointers to non-const char but does not write through them. They point into
      // `args`, which outlives the call, and the list must end with a null pointer.
      std::vector<char*> argv{const_cast<char*>(QUILLFORM_BIN)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(QUILLFORM_BIN, argv.data());
      ::_exit(127);
    }
    CommandResult r;
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    // WEXITSTATUS has a meaning only after a normal exit; death by a signal is reported as -1.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    // A given path is not read back: /dev/full, which the error tests use, yields zero bytes
    // without end when read.
    if (stdoutPath.empty()) r.out = readFile(out);
    r.err = readFile(err);
    return r;
  }

  // The Markdown the command writes for `html` on standard input.
  std::string convert(std::string_view html, std::vector<std::string> args = {}) const {
    // These checks are EXPECT and not ASSERT because a fatal assertion can only be used in a
    // function returning void. After a failure the output is still returned and compared.
    CommandResult r = run(args, html);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.out;
  }

  fs::path dir_;
};

// Brackets show where each argument begins and ends in a failure message, even an empty one:
// {"-o", ""} becomes [-o][].
std::string join(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) out += "[" + a + "]";
  return out;
}

TEST_F(QuillformCommand, ReadsStandardInputAndFiles) {
  const std::string html = "<html><head><title>t</title></head><body><h1>Hi</h1><p>a <b>b</b></p></body></html>";
  // The title is missing from the expected text because only the children of the body are
  // converted.
  const std::string want = "# Hi\n\na **b**\n";
  EXPECT_EQ(convert(html), want);
  EXPECT_EQ(convert(html, {"-"}), want);
  writeFile(path("in.html"), html);
  EXPECT_EQ(convert("", {path("in.html").string()}), want);
  // "--" ends the options: a file named like an option.
  writeFile(path("-x.html"), html);
  // The bare name resolves because run changes to the test's directory. Without "--" it would be
  // refused as an invalid option.
  EXPECT_EQ(convert("", {"--", "-x.html"}), want);
}

TEST_F(QuillformCommand, WritesTheOutputFile) {
  const std::string out = path("out.md").string();
  // The first element names its type so that the braced list has one to deduce; the others convert
  // to it. The four cases are the short and long flag, each with the value separate and attached.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-o", out}, {"-o" + out}, {"--output", out}, {"--output=" + out}}) {
    // Removed before each round, or a spelling that wrote nothing would pass on the file left by
    // the round before.
    fs::remove(out);
    CommandResult r = run(args, "<p>x</p>");
    EXPECT_EQ(r.status, 0) << join(args) << r.err;
    EXPECT_EQ(r.out, "") << join(args);
    EXPECT_EQ(readFile(out), "x\n") << join(args);
  }
  // An existing file is replaced, not appended to.
  writeFile(out, "old content that is longer\n");
  // The old text is longer than the new, so a missing truncation would show as a leftover tail.
  EXPECT_EQ(run({"-o", out}, "<p>y</p>").status, 0);
  EXPECT_EQ(readFile(out), "y\n");
}

// Guards the rule that the final newline is added only to non-empty Markdown; the second input has
// an element but only white space in it.
TEST_F(QuillformCommand, EmptyDocumentWritesNothing) {
  EXPECT_EQ(convert(""), "");
  EXPECT_EQ(convert("<p>  </p>"), "");
}

TEST_F(QuillformCommand, HelpAndVersion) {
  for (const char* flag : {"--help", "-h"}) {
    // The named file does not exist, so status 0 shows that help is answered before any input is
    // opened.
    CommandResult r = run({flag, "does-not-exist.html"});
    EXPECT_EQ(r.status, 0) << flag;
    EXPECT_EQ(r.out.rfind("Usage: quillform [OPTIONS] [FILE|-]\n", 0), 0u) << flag;
    EXPECT_NE(r.out.find("--link-reference-style"), std::string::npos) << flag;
    EXPECT_EQ(r.err, "") << flag;
  }
  // Both spellings, before or after other arguments; nothing is read.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--version"}, {"-version"}, {"-version", "does-not-exist.html"}, {"--gfm", "--version"}}) {
    CommandResult r = run(args);
    EXPECT_EQ(r.status, 0) << join(args);
    // The three literals are joined by the compiler, so this test must be built with
    // QUILLFORM_VERSION defined, and with the same value as the command.
    EXPECT_EQ(r.out, "quillform " QUILLFORM_VERSION "\n") << join(args);
    EXPECT_EQ(r.err, "") << join(args);
  }
}

TEST_F(QuillformCommand, RuntimeErrors) {
  const std::string missing = path("missing.html").string();
  CommandResult r = run({missing});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // The whole of standard error is compared, including the system's English error text, so the
  // child must run without a translated locale.
  EXPECT_EQ(r.err, "quillform: " + missing + ": No such file or directory\n");

  // Opening a directory for reading succeeds on Linux and only the read fails, so this covers the
  // error after open, where the case above covers open itself.
  r = run({dir_.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "quillform: " + dir_.string() + ": Is a directory\n");

  // O_CREAT makes the file but not its parent directories, so the open fails and the path is named
  // in the message.
  const std::string badOut = path("no/such/dir/out.md").string();
  r = run({"-o", badOut}, "<p>x</p>");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "quillform: " + badOut + ": No such file or directory\n");

  // A write that fails on standard output is reported, not swallowed.
  r = run({}, "<p>x</p>", "/dev/full");
  // On Linux, each write to /dev/full fails for lack of space, which tests the write error without
  // filling a disk. The -o case below takes the other branch of writeOutput.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "quillform: standard output: No space left on device\n");
  r = run({"-o", "/dev/full"}, "<p>x</p>");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "quillform: /dev/full: No space left on device\n");
}

TEST_F(QuillformCommand, UsageErrors) {
  // The messages are stored without the "quillform: " prefix and the closing hint, which the loop
  // adds. A change to the wording of an `accepts` text in the option table must be repeated here.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--bogus"}, "unrecognized option '--bogus'"},
      {{"-x"}, "invalid option '-x'"},
      {{"--output"}, "option '--output' requires an argument"},
      {{"-o"}, "option '-o' requires an argument"},
      {{"--gfm=yes"}, "option '--gfm' doesn't allow an argument"},
      {{"a.html", "b.html"}, "more than one input file: 'a.html' and 'b.html'"},
      {{"--encoding", "klingon"}, "unknown encoding 'klingon' for --encoding"},
      {{"--selector", "div["}, "invalid selector 'div[' for --selector"},
      {{"--keep="}, "option '--keep' needs a tag name"},
      {{"--heading-style", "Setext"}, "invalid value 'Setext' for --heading-style; allowed: atx (default) or setext"},
      {{"--heading-style="}, "invalid value '' for --heading-style; allowed: atx (default) or setext"},
      {{"--horizontal-rule=-*_"},
       "invalid value '-*_' for --horizontal-rule; allowed: three or more of *, _ or - (default \"* * *\")"},
      {{"--bullet-list-marker", "x"}, "invalid value 'x' for --bullet-list-marker; allowed: - (default), + or *"},
      {{"--code-block-style", "tabbed"},
       "invalid value 'tabbed' for --code-block-style; allowed: indented (default) or fenced"},
      {{"--fence", "``"}, "invalid value '``' for --fence; allowed: ``` (default) or ~~~"},
      {{"--em-delimiter", "~"}, "invalid value '~' for --em-delimiter; allowed: _ (default) or *"},
      {{"--strong-delimiter", "*"}, "invalid value '*' for --strong-delimiter; allowed: ** (default) or __"},
      {{"--link-style", "inline"}, "invalid value 'inline' for --link-style; allowed: inlined (default) or referenced"},
      {{"--link-reference-style", "short"},
       "invalid value 'short' for --link-reference-style; allowed: full (default), collapsed or shortcut"},
      // The first error wins, even before --help.
      {{"--em-delimiter=~", "--help"}, "invalid value '~' for --em-delimiter; allowed: _ (default) or *"},
  };
  for (const auto& c : cases) {
    // The input is valid HTML, so a failure can only come from the arguments.
    CommandResult r = run(c.args, "<p>x</p>");
    EXPECT_EQ(r.status, 2) << join(c.args);
    EXPECT_EQ(r.out, "") << join(c.args);
    // Comparing for equality also proves that one message is printed, not one for each bad
    // argument.
    EXPECT_EQ(r.err, std::string("quillform: ") + c.message + "\nTry 'quillform --help'.\n") << join(c.args);
  }
}

TEST_F(QuillformCommand, InvalidValueNeverWritesTheOutputFile) {
  const std::string out = path("out.md").string();
  // The -o comes before the bad value, so the output name is already stored when the parse fails.
  // The file must still not appear, because nothing is opened until the conversion is done.
  CommandResult r = run({"-o", out, "--fence", "'''"}, "<pre><code>x</code></pre>");
  EXPECT_EQ(r.status, 2);
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(QuillformCommand, EveryOptionChangesTheOutput) {
  // Rows without arguments pin the default output, against which the rows with a flag can be read.
  // Values appear both as the next argument and after "=", so the two forms are covered too.
  const struct {
    std::vector<std::string> args;
    const char* html;
    const char* want;
  } cases[] = {
      {{}, "<h1>T</h1><h2>U</h2>", "# T\n\n## U\n"},
      {{"--heading-style", "setext"}, "<h1>T</h1><h2>U</h2>", "T\n=\n\nU\n-\n"},
      {{"--heading-style=atx"}, "<h1>T</h1>", "# T\n"},
      {{}, "<hr>", "* * *\n"},
      {{"--horizontal-rule", "---"}, "<hr>", "---\n"},
      {{"--horizontal-rule", "_ _ _"}, "<hr>", "_ _ _\n"},
      {{}, "<ul><li>a</li></ul>", "- a\n"},
      // a value starting with "-" is still the value
      {{"--bullet-list-marker", "-"}, "<ul><li>a</li></ul>", "- a\n"},
      {{"--bullet-list-marker", "+"}, "<ul><li>a</li></ul>", "+ a\n"},
      {{"--bullet-list-marker=*"}, "<ul><li>a</li><li>b</li></ul>", "* a\n* b\n"},
      // accepted and validated, but no rule reads it
      {{"--code-block-style", "fenced"}, "<pre><code>x</code></pre>", "```\nx\n```\n"},
      {{"--fence", "~~~"}, "<pre><code>x</code></pre>", "~~~\nx\n~~~\n"},
      {{"--fence=```"}, "<pre><code>x</code></pre>", "```\nx\n```\n"},
      {{}, "<p><em>a</em> <strong>b</strong></p>", "_a_ **b**\n"},
      {{"--em-delimiter", "*"}, "<p><em>a</em></p>", "*a*\n"},
      {{"--strong-delimiter", "__"}, "<p><strong>b</strong></p>", "__b__\n"},
      {{}, "<p><a href=\"/x\">x</a></p>", "[x](/x)\n"},
      {{"--link-style", "referenced"}, "<p><a href=\"/x\">x</a></p>", "[x][1]\n\n[1]: /x\n"},
      {{"--link-style", "referenced", "--link-reference-style", "collapsed"},
       "<p><a href=\"/x\">x</a></p>",
       "[x][]\n\n[x]: /x\n"},
      {{"--link-style", "referenced", "--link-reference-style", "shortcut"},
       "<p><a href=\"/x\">x</a></p>",
       "[x]\n\n[x]: /x\n"},
      // the reference style alone changes nothing while links are inlined
      {{"--link-reference-style", "shortcut"}, "<p><a href=\"/x\">x</a></p>", "[x](/x)\n"},
      {{"--domain", "example.org"}, "<p><img src=\"/a.png\" alt=\"A\"></p>", "![A](http://example.org/a.png)\n"},
      {{}, "<p><img src=\"/a.png\" alt=\"A\"></p>", "![A](/a.png)\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(convert(c.html, c.args), c.want) << join(c.args) << " " << c.html;
}

TEST_F(QuillformCommand, SelectorKeepAndRemove) {
  const std::string page =
      "<body><nav>menu</nav><div class=post><p>one</p></div><div class=post><p>two</p></div>"
      "<p>x <span class=k>kept</span> <iframe src=\"/f\"></iframe></p></body>";
  // A selector without a match is a success with empty output, since convert expects status 0. NAV
  // in capitals checks the lower-casing, and two --remove flags check that they add up.
  const struct {
    std::vector<std::string> args;
    const char* want;
  } cases[] = {
      {{}, "menu\n\none\n\ntwo\n\nx kept\n"},
      {{"--selector", "div.post"}, "one\n\ntwo\n"},
      {{"--selector=nav"}, "menu\n"},
      {{"--selector", "article"}, ""},
      {{"--remove", "nav"}, "one\n\ntwo\n\nx kept\n"},
      {{"--remove", "NAV", "--remove", "span"}, "one\n\ntwo\n\nx\n"},
      {{"--keep", "span"}, "menu\n\none\n\ntwo\n\nx <span class=\"k\">kept</span>\n"},
      {{"--keep", "iframe"}, "menu\n\none\n\ntwo\n\nx kept<iframe src=\"/f\"></iframe>\n"},
      // a registered rule wins over both sets
      {{"--remove", "p"}, "menu\n\none\n\ntwo\n\nx kept\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(convert(page, c.args), c.want) << join(c.args);
}

TEST_F(QuillformCommand, GfmOnlyWithTheFlag) {
  // One page holds all three extensions, so the two expectations differ only by the flag. Without
  // it the strike marks and the checkbox vanish and the cells run together as AB12.
  const std::string html =
      "<p><del>old</del> new</p><ul><li><input type=checkbox checked> done</li></ul>"
      "<table><tr><th>A</th><th>B</th></tr><tr><td>1</td><td>2</td></tr></table>";
  EXPECT_EQ(convert(html), "old new\n\n- done\n\nAB12\n");
  EXPECT_EQ(convert(html, {"--gfm"}), "~~old~~ new\n\n- [x] done\n\n| A | B |\n| --- | --- |\n| 1 | 2 |\n");
}

TEST_F(QuillformCommand, FaithfulOnlyWithTheFlag) {
  const std::string html =
      "<p>Vec&lt;T&gt; in <code><b>x</b></code>s<br>next</p><dl><dt>term</dt><dd>text</dd></dl>"
      "<table><tr><td><h3>A</h3></td><td>B</td></tr></table>";
  // In the plain output the angle bracket is unescaped, the line break becomes a paragraph break
  // and term and text are joined; the faithful output below differs at just these points.
  EXPECT_EQ(convert(html), "Vec<T> in `<b>x</b>` s\n\nnext\n\ntermtext\n\n### A\n\nB\n");
  EXPECT_EQ(convert(html, {"--faithful"}),
            "Vec\\<T> in `x`s\\\nnext\n\nterm\n\ntext\n\n### A\n\nB\n");
  // a table whose cells hold headings lays out blocks; the order of the
  // flags does not matter
  const std::string both = "Vec\\<T> in `x`s\\\nnext\n\nterm\n\ntext\n\n### A\n\nB\n";
  // Both orders agree because the parser records only two booleans and newConverter adds the rule
  // sets in a fixed order.
  EXPECT_EQ(convert(html, {"--gfm", "--faithful"}), both);
  EXPECT_EQ(convert(html, {"--faithful", "--gfm"}), both);
}

TEST_F(QuillformCommand, GfmTables) {
  // The rows cover a pipe inside a cell, which must be escaped; a spanning cell, whose centring
  // reaches both columns and which leaves a blank cell after it; a line break kept as <br>; a
  // nested table, whose cell joins the outer row; and a header row shorter than the widest row,
  // which is filled up.
  const struct {
    const char* html;
    const char* want;
  } cases[] = {
      {"<table><thead><tr><th>Name</th><th align=right>Price</th></tr></thead>"
       "<tbody><tr><td>Tea</td><td align=right>3</td></tr><tr><td>Cake | pie</td><td></td></tr></tbody></table>",
       "| Name | Price |\n| --- | --: |\n| Tea | 3 |\n| Cake \\| pie |  |\n"},
      {"<table><tr><td>a</td><td>b</td></tr><tr><td colspan=2 style='text-align:center'>ab</td></tr></table>",
       "| a | b |\n| :-: | :-: |\n| ab |  |\n"},
      {"<table><tr><th>x</th></tr><tr><td>line 1<br>line 2</td></tr></table>",
       "| x |\n| --- |\n| line 1<br>line 2 |\n"},
      {"<table><tr><td>outer</td><td><table><tr><td>inner</td></tr></table></td></tr></table>",
       "| outer | inner |\n| --- | --- |\n"},
      {"<table><tr><th>only</th></tr><tr><td>1</td><td>2</td></tr></table>",
       "| only |  |\n| --- | --- |\n| 1 | 2 |\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(convert(c.html, {"--gfm"}), c.want) << c.html;
}

TEST_F(QuillformCommand, GfmStrikethroughAndTaskItems) {
  // A strike element holding only white space gets no marks, nested ones get a single pair, and a
  // checkbox becomes a task mark only at the start of its item: after "see" it is dropped.
  const struct {
    const char* html;
    const char* want;
  } cases[] = {
      {"<p>a<s>b</s>c</p>", "a ~~b~~ c\n"},
      {"<p>a <strike> </strike> c</p>", "a  c\n"},
      {"<p><del><s>both</s></del></p>", "~~both~~\n"},
      {"<ol><li><input type=checkbox> todo</li><li><input type=checkbox checked>done</li><li>plain</li></ol>",
       "1. [ ] todo\n2. [x] done\n3. plain\n"},
      {"<ul><li>see <input type=checkbox checked></li></ul>", "- see\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(convert(c.html, {"--gfm"}), c.want) << c.html;
}

TEST_F(QuillformCommand, DecodesDeclaredEncodings) {
  // "Café – naïve" in windows-1252, declared by <meta charset>.
  const std::string cp1252 = "<meta charset=windows-1252><p>Caf\xE9 \x96 na\xEFve</p>";
  // The same bytes go through a named file and through standard input, since readInput has a
  // separate branch for each. In windows-1252, E9 is é, 96 the en dash and EF ï.
  writeFile(path("cp1252.html"), cp1252);
  EXPECT_EQ(convert("", {path("cp1252.html").string()}), "Café – naïve\n");
  EXPECT_EQ(convert(cp1252), "Café – naïve\n");

  // "中文" in GBK, declared the old way.
  const std::string gbk =
      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\"><p>\xD6\xD0\xCE\xC4</p>";
  EXPECT_EQ(convert(gbk), "中文\n");

  // Undeclared bytes: the label given on the command line decides.
  EXPECT_EQ(convert("<p>\xD6\xD0\xCE\xC4</p>", {"--encoding", "gb2312"}), "中文\n");
  // The override wins over the declaration.
  EXPECT_EQ(convert("<meta charset=utf-8><p>\xD6\xD0\xCE\xC4</p>", {"--encoding=GBK"}), "中文\n");
  // Alone, the byte EF followed by "v" is not valid UTF-8, so the label has to supply the meaning.
  EXPECT_EQ(convert("<p>na\xEFve</p>", {"--encoding", "latin1"}), "naïve\n");

  // A byte-order mark decides and is not written out.
  EXPECT_EQ(convert("\xEF\xBB\xBF<p>x</p>"), "x\n");
  // The length is given because the text holds NUL bytes, at which a plain C string would end. The
  // ten bytes are the mark FF FE and four two-byte units, low byte first: "<", "p", ">" and é.
  EXPECT_EQ(convert(std::string("\xFF\xFE<\0p\0>\0\xE9\0", 10)), "é\n");
}

TEST(ParseArgsTest, CollectsSettings) {
  using quillform::cli::parseArgs;
  // The parser is called directly, with no child process, so the fields themselves can be checked.
  // Both value forms are mixed, and the file name comes last.
  const quillform::cli::ParsedArgs p =
      parseArgs({"--gfm", "--keep", "SPAN", "--keep=iframe", "--remove", "nav", "--domain=d.org", "--selector",
                 "div > p", "--encoding", "utf-8", "--heading-style", "setext", "--heading-style=atx", "in.html"});
  ASSERT_TRUE(p.ok()) << p.error;
  EXPECT_TRUE(p.settings.gfm);
  // Repeated --keep flags collect in the order given, with SPAN lower-cased, while a repeated
  // style flag replaces the value before it.
  EXPECT_EQ(p.settings.keep, (std::vector<std::string>{"span", "iframe"}));
  EXPECT_EQ(p.settings.remove, (std::vector<std::string>{"nav"}));
  EXPECT_EQ(p.settings.domain, "d.org");
  EXPECT_EQ(p.settings.selector, "div > p");
  EXPECT_EQ(p.settings.encoding, "utf-8");
  EXPECT_EQ(p.settings.options.HeadingStyle, "atx") << "the last value wins";
  EXPECT_EQ(p.settings.options.Fence, "") << "unset options stay empty for the converter's defaults";
  EXPECT_EQ(p.settings.input, "in.html");
}

}  // namespace
