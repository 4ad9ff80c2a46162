// What the end-to-end tests share: scratch directories, files read whole,
// a program (the built forum2md, Hugo) run as a child process with its
// output captured, its timestamped log lines taken apart, and HTTP servers
// on 127.0.0.1.
#ifndef FORUM2MD_TESTS_SUPPORT_RUN_H_
#define FORUM2MD_TESTS_SUPPORT_RUN_H_

#include <httplib.h>
#include <sys/types.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace forum2md::support {

// The bytes of the file at `path`; "" when it cannot be read.
std::string readFile(const std::string& path);

// Writes `text` to `path`, replacing what was there.
void writeFile(const std::string& path, const std::string& text);

// A new directory below /tmp, removed with all it holds when the object
// goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// How a program is run: in `cwd`, with the umask `mask`, with the caller's
// environment less its proxy variables (any case of *_proxy) plus `env`,
// standard input from /dev/null, killed (and the test failed) after
// `seconds`.
struct RunOptions {
  std::string cwd = ".";
  std::vector<std::string> env;  // NAME=value, added
  mode_t mask = 022;
  int seconds = 60;
};

struct ToolRun {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

// Runs `program` with `args` (argv[0] is `program`) and waits for it.
ToolRun runProgram(const std::string& program, const std::vector<std::string>& args,
                   const RunOptions& options = {});

// Starts `program` as runProgram does, writing its standard output and
// error to the files `outPath` and `errPath`. Gives its process id.
pid_t startProgram(const std::string& program, const std::vector<std::string>& args,
                   const RunOptions& options, const std::string& outPath, const std::string& errPath);

// Waits for the child `pid` up to `seconds`, then kills it and fails the
// test. Gives its exit status, or 128 + the signal that ended it.
int waitProgram(pid_t pid, int seconds);

// The message of each line of `err`: the text after the timestamp
// "YYYY/MM/DD HH:MM:SS ", or "<not a log line: …>" for a line without one.
std::vector<std::string> logMessages(const std::string& err);

// The message of `err` when it is exactly one log line; else a description
// of what it is.
std::string logMessage(const std::string& err);

// The directory entries of `dir` (not "." and ".."), sorted; none when it
// cannot be read.
std::vector<std::string> entries(const std::string& dir);

// A post file taken apart: the quoted values of its front matter (an empty
// line, then the block between two "---" lines, then an empty line) and the
// Markdown after it. `shape` says what is wrong when the file is not of
// that form.
struct PostFile {
  std::map<std::string, std::string> fields;  // the text between the quotes of `key: "..."` lines
  std::string body;
  std::string shape;  // "" when the file has the form
};
PostFile readPost(const std::string& file);

// A cpp-httplib server on a free port of 127.0.0.1, answering on its own
// thread from construction to destruction. `routes` registers the handlers
// before it listens; they may run on several threads at once.
class LoopbackServer {
 public:
  explicit LoopbackServer(const std::function<void(httplib::Server&)>& routes);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(const std::string& path) const;

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// A loopback server answering GETs from a table by request target (path
// and query; a whole address when runs use it as their proxy), 404 for the
// rest, counting the requests to each target and keeping the last one's
// Referer.
class TableServer {
 public:
  struct Answer {
    std::string contentType;
    std::string body;
    std::string disposition;  // Content-Disposition, "" for none
    int status = 200;
  };

  TableServer() : server_([this](httplib::Server& s) { routes(s); }) {}

  void answer(const std::string& target, Answer answer);
  void answer(const std::string& target, std::string contentType, std::string body, int status = 200) {
    answer(target, Answer{std::move(contentType), std::move(body), "", status});
  }
  int requests(const std::string& target);
  int totalRequests();
  std::string referer(const std::string& target);
  std::string url(const std::string& target) const { return server_.url(target); }
  // The environment that makes a run send every request here.
  std::vector<std::string> proxyEnv() const { return {"http_proxy=" + server_.url(""), "HOME=/nonexistent"}; }

 private:
  void routes(httplib::Server& s);

  std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::map<std::string, int> requests_;
  std::map<std::string, std::string> referers_;
  LoopbackServer server_;  // last: stops before the tables go
};

}  // namespace forum2md::support

#endif  // FORUM2MD_TESTS_SUPPORT_RUN_H_
