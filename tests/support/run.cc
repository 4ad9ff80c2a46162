/*
 * Runs programs for the end-to-end tests, reads back what they wrote, and serves them HTTP on the
 * loopback address. runProgram combines startProgram and waitProgram and collects both output
 * streams through files; a test that must act on a running program calls the two halves itself.
 * The log and post readers turn malformed input into a descriptive value, so that a comparison in
 * the test fails with a readable text. The servers answer from a thread of their own, so state
 * shared with the test is kept under a mutex.
 */
#include "tests/support/run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <re2/re2.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/ascii.h"

extern char** environ;

namespace forum2md::support {
namespace {

// The caller's environment without proxy variables, then `extra`.
std::vector<std::string> childEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string var = *e;
    // Compared in lower case, so http_proxy and HTTPS_PROXY both go, and so does NO_PROXY. With a
    // proxy set, requests to the loopback server could be sent elsewhere. Variables in `extra` are
    // not filtered.
    if (quillform::base::asciiLower(var.substr(0, var.find('='))).ends_with("_proxy")) continue;
    vars.push_back(var);
  }
  vars.insert(vars.end(), extra.begin(), extra.end());
  return vars;
}

// The pointers borrow from `strings`, which must stay alive and unchanged while they are used.
// execve needs the closing null.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

// A file that cannot be opened reads as "".
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TempDir::TempDir() {
  // mkdtemp replaces the X's in place, so this has to be a writable array.
  char tmpl[] = "/tmp/forum2md-test-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) std::abort();
  path_ = tmpl;
}

TempDir::~TempDir() {
  // The overload with an error code does not throw for a failed removal, which a destructor must
  // not do.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

pid_t startProgram(const std::string& program, const std::vector<std::string>& args,
                   const RunOptions& options, const std::string& outPath, const std::string& errPath) {
  // Arguments and environment are built before the fork. The test process may have server threads,
  // and the child of such a process must not allocate memory before execve.
  std::vector<std::string> argStore = {program};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv = pointers(argStore);
  std::vector<std::string> envStore = childEnvironment(options.env);
  std::vector<char*> envp = pointers(envStore);
  pid_t pid = ::fork();
  if (pid == 0) {
    int in = ::open("/dev/null", O_RDONLY);
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The output files are opened before chdir, so relative paths to them refer to the caller's
    // directory. Exit code 120 means this preparation failed, 121 that execve did.
    if (in < 0 || out < 0 || err < 0 || ::chdir(options.cwd.c_str()) != 0) ::_exit(120);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::umask(options.mask);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(121);
  }
  return pid;
}

int waitProgram(pid_t pid, int seconds) {
  int wstatus = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // waitpid with WNOHANG gives 0 while the child runs, so the loop polls until it ends or the
  // deadline passes.
  while (::waitpid(pid, &wstatus, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &wstatus, 0);
      ADD_FAILURE() << "the program did not finish within " << seconds << " s";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Death by a signal is reported as a shell does it: SIGKILL gives 128 + 9 = 137.
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

ToolRun runProgram(const std::string& program, const std::vector<std::string>& args,
                   const RunOptions& options) {
  // A directory separate from options.cwd, so the streams do not appear among the entries a test
  // lists there. Files also cannot fill up and block the child as an unread pipe would.
  TempDir streams;
  ToolRun run;
  run.status = waitProgram(startProgram(program, args, options, streams / "stdout", streams / "stderr"),
                           options.seconds);
  run.out = readFile(streams / "stdout");
  run.err = readFile(streams / "stderr");
  return run;
}

std::vector<std::string> logMessages(const std::string& err) {
  // Latin-1, so that a line with bytes that are not UTF-8 still matches.
  static const RE2 stamp(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d (.*))", RE2::Latin1);
  std::vector<std::string> out;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    std::string message;
    // "2021/03/05 10:00:00 done" gives "done". Other lines are kept in marked form rather than
    // dropped.
    out.push_back(RE2::FullMatch(line, stamp, &message) ? message : "<not a log line: " + line + ">");
  }
  return out;
}

std::string logMessage(const std::string& err) {
  std::vector<std::string> messages = logMessages(err);
  if (messages.size() != 1 || !err.ends_with('\n') || messages[0].starts_with("<not a log line"))
    return "<not one log line: " + err + ">";
  return messages[0];
}

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code error;
  // With an error code, a missing directory gives an empty list instead of an exception. The order
  // of iteration is unspecified, hence the sort.
  for (const auto& e : std::filesystem::directory_iterator(dir, error))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

PostFile readPost(const std::string& file) {
  PostFile post;
  if (!file.starts_with("\n---\n")) {
    post.shape = "no empty line and --- at the start";
    return post;
  }
  // Starts at 4, the newline that ends the opening ---, so an empty front matter is found too; the
  // block below is then 0 characters long.
  const size_t end = file.find("\n---\n\n", 4);
  if (end == std::string::npos) {
    post.shape = "no --- and empty line after the front matter";
    return post;
  }
  std::istringstream block(file.substr(5, end + 1 - 5));
  for (std::string line; std::getline(block, line);) {
    size_t colon = line.find(": \"");
    // Takes just lines of the form key: "value". For title: "Abc", 12 characters with the colon at
    // 5, the value starts at 8 and is 12 - 5 - 4 = 3 long. Unquoted values are skipped and escapes
    // stay as written.
    if (colon != std::string::npos && line.back() == '"')
      post.fields[line.substr(0, colon)] = line.substr(colon + 3, line.size() - colon - 4);
  }
  post.body = file.substr(end + 6);
  return post;
}

LoopbackServer::LoopbackServer(const std::function<void(httplib::Server&)>& routes) {
  routes(server_);
  // The system picks a free port, so servers running at the same time do not collide.
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackServer::~LoopbackServer() {
  // stop() makes listen_after_bind return; without it the join would wait forever.
  server_.stop();
  thread_.join();
}

std::string LoopbackServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void TableServer::answer(const std::string& target, Answer answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_[target] = std::move(answer);
}

int TableServer::requests(const std::string& target) {
  std::lock_guard<std::mutex> lock(mutex_);
  // operator[] adds a zero for a target not yet asked for, which leaves the total unchanged.
  return requests_[target];
}

int TableServer::totalRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  int n = 0;
  for (const auto& [target, count] : requests_) n += count;
  return n;
}

std::string TableServer::referer(const std::string& target) {
  std::lock_guard<std::mutex> lock(mutex_);
  return referers_[target];
}

void TableServer::routes(httplib::Server& s) {
  s.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The key is the target as sent, query included, and it is counted before the lookup, so a 404
    // counts too.
    ++requests_[req.target];
    referers_[req.target] = req.get_header_value("Referer");
    auto it = answers_.find(req.target);
    if (it == answers_.end()) {
      res.status = 404;
      return;
    }
    res.status = it->second.status;
    if (!it->second.disposition.empty()) res.set_header("Content-Disposition", it->second.disposition);
    res.set_content(it->second.body, it->second.contentType.c_str());
  });
}

}  // namespace forum2md::support
