#include "forum/batch.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "converter/log.h"
#include "forum/addresses.h"
#include "forum/output.h"
#include "forum/progress.h"
#include "forum/runlog.h"
#include "forum/translit.h"

namespace forum2md {
namespace {

volatile sig_atomic_t gSignal = 0;

void onStopSignal(int signo) { gSignal = signo; }

// SIGINT and SIGTERM only set a flag; the run looks at it.
void catchStopSignals() {
  struct sigaction sa{};
  sa.sa_handler = onStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
}

// A file name from a run log that may be written to: a plain name in the
// directory, or with bundles "<folder>/index.md".
bool isUsableName(std::string_view name, bool bundle) {
  if (bundle) {
    if (!name.ends_with("/index.md")) return false;
    name.remove_suffix(9);
    return !name.empty() && name.find('/') == std::string_view::npos && name.front() != '.';
  }
  return name.size() > 3 && name.ends_with(".md") && name.find('/') == std::string_view::npos &&
         name.front() != '.';
}

bool fileExists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Creates `path` exclusively; false when it exists already.
bool claimExact(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

namespace fs = std::filesystem;

class Batch {
 public:
  Batch(const BatchRun& run, Client& client, RunLog& log, const ResumeState& resume, Progress& progress,
        const ImageStore* bundleStore)
      : run_(run), client_(client), log_(log), resume_(resume), progress_(progress),
        bundleStore_(bundleStore) {}

  // Converts the addresses at the positions `addresses`, `jobs` at a time, until done or
  // stopped.
  void start(const AddressList& list, const std::vector<uint32_t>& addresses, int jobs) {
    list_ = &list;
    work_ = &addresses;
    running_ = jobs;
    for (int i = 0; i < jobs; ++i) workers_.emplace_back([this] { work(); });
  }

  // Stops handing out addresses; waits of the client end early.
  void stop() {
    stopping_ = true;
    client_.cancel();
  }
  bool stopping() const { return stopping_; }
  bool finished() const { return running_ == 0; }
  void join() {
    for (std::thread& t : workers_) t.join();
    workers_.clear();
  }
  void detach() {
    for (std::thread& t : workers_) t.detach();
    workers_.clear();
  }
  std::string fault() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fault_;
  }

 private:
  void work() {
    while (!stopping_) {
      size_t i = next_++;
      if (i >= work_->size()) break;
      convertOne(std::string(list_->at((*work_)[i])));
    }
    --running_;
  }

  // A fault of the whole run (the directory cannot be written, a host
  // refuses everything): the first one is kept and the run stops.
  void runFault(const std::string& error) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (fault_.empty()) fault_ = error;
    }
    stop();
  }

  void countHost(const std::string& url, bool failed, const std::string& error) {
    const std::string host = hostOf(url);
    std::lock_guard<std::mutex> lock(mutex_);
    int& inARow = failuresInARow_[host];
    inARow = failed ? inARow + 1 : 0;
    if (failed && inARow >= kMaxFailuresInARow && fault_.empty()) {
      fault_ = std::to_string(kMaxFailuresInARow) + " failures in a row from " + host + ", the last: " + error;
      stopping_ = true;
      client_.cancel();
    }
  }

  void convertOne(const std::string& url) {
    ThreadResult thread = convertThread(url, run_.thread, client_);
    if (thread.failure != ThreadFailure::kNone) {
      // Cut short by a stop: not an outcome; the next run does it again.
      if (stopping_ && (thread.passingFault || client_.cancelled())) return;
      dropEmptyClaim(url);
      LogRecord record = recordOf(url, "failed", thread);
      record.error = thread.error;
      if (std::string e = log_.append(std::move(record)); !e.empty()) return runFault(e);
      progress_.failed(url, thread.error);
      countHost(url, true, thread.error);
      return;
    }
    countHost(url, false, "");
    for (auto& field : imageLogFields(thread.images, thread.warnings))
      thread.logFields.push_back(std::move(field));
    if (std::string e = place(url, thread); !e.empty()) runFault(e);
  }

  // A name claimed by a run killed before its file was in place is an
  // empty file; when the thread now fails, the name is given up.
  void dropEmptyClaim(const std::string& url) {
    ResumeState::Entry claimed = resume_.find(url);
    if (claimed.status != "claimed" || !isUsableName(claimed.file, bundleStore_ != nullptr)) return;
    const std::string path = run_.dir + "/" + std::string(claimed.file);
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) ::unlink(path.c_str());
  }

  // Writes the post under its name: the one the logs give this address,
  // else a newly claimed one, recorded before the file is moved there.
  std::string place(const std::string& url, ThreadResult& thread) {
    dom::Result<std::string> temp = writeTemp(run_.dir, thread.post);
    if (!temp.ok()) return temp.error;
    std::string().swap(thread.post);
    std::string name(resume_.find(url).file);
    const bool bundle = bundleStore_ != nullptr;
    // A name from the logs whose file is gone is claimed again, in case
    // another thread has taken it since. A bundle's folder is its claim: it
    // stays this thread's while it exists.
    if (isUsableName(name, bundle)) {
      const std::string path = run_.dir + "/" + name;
      const bool gone = bundle ? !fs::is_directory(fs::path(path).parent_path())
                               : !fileExists(path);
      if (gone && !(bundle ? ::mkdir(fs::path(path).parent_path().c_str(), 0755) == 0 : claimExact(path)))
        name.clear();
    }
    if (!isUsableName(name, bundle)) {
      const std::string base = postBaseName(
          url, run_.nameByTranslit ? translitSlug(thread.page.title) : thread.page.title, run_.nameById);
      dom::Result<std::string> claimed = bundle ? claimFolder(run_.dir, base) : claimName(run_.dir, base);
      if (!claimed.ok()) {
        ::unlink(temp.value.c_str());
        return claimed.error;
      }
      name = bundle ? claimed.value + "/index.md" : claimed.value;
      LogRecord record = recordOf(url, "claimed", thread);
      record.file = name;
      if (std::string e = log_.append(std::move(record)); !e.empty()) {
        ::unlink(temp.value.c_str());
        return e;
      }
    }
    if (bundle) {
      // The images go in first, so a post in place always finds them.
      const std::string folder = run_.dir + "/" + name.substr(0, name.size() - 9);
      std::string e = makeDirectories(folder);
      if (e.empty()) e = placeBundleImages(*bundleStore_, thread.images, folder);
      if (!e.empty()) {
        ::unlink(temp.value.c_str());
        return e;
      }
    }
    if (std::string e = placeFile(temp.value, run_.dir + "/" + name); !e.empty()) return e;
    LogRecord record = recordOf(url, "written", thread);
    record.file = name;
    if (std::string e = log_.append(std::move(record)); !e.empty()) return e;
    progress_.written();
    return "";
  }

  static LogRecord recordOf(const std::string& url, const char* status, const ThreadResult& thread) {
    LogRecord r;
    r.url = url;
    r.status = status;
    r.title = thread.page.title;
    r.attempts = thread.attempts;
    r.httpStatus = thread.httpStatus;
    r.extra = thread.logFields;
    return r;
  }

  const BatchRun& run_;
  Client& client_;
  RunLog& log_;
  const ResumeState& resume_;
  Progress& progress_;
  const ImageStore* bundleStore_;  // set with -bundle
  const AddressList* list_ = nullptr;
  const std::vector<uint32_t>* work_ = nullptr;
  std::vector<std::thread> workers_;
  std::atomic<size_t> next_{0};
  std::atomic<int> running_{0};
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::string fault_;
  std::map<std::string, int> failuresInARow_;
};

int fail(const std::string& message) {
  quillform::logLine(message);
  return 1;
}

}  // namespace

int runBatch(const BatchRun& run) {
  dom::Result<AddressList> list = readAddressList(run.list);
  if (!list.ok()) return fail(list.error);
  if (std::string e = makeDirectories(run.dir); !e.empty()) return fail(e);
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return fail("cannot start the HTTP client");
  catchStopSignals();

  removeStaleTemps(run.dir);
  dom::Result<ResumeState> resume = ResumeState::load(run.dir);
  if (!resume.ok()) return fail(resume.error);
  const std::string logPath = run.dir + "/" + runLogName(run.shardIndex, run.shardCount);
  RunLog log;
  if (std::string e = log.open(logPath); !e.empty()) return fail(e);

  // Addresses whose post is already there are done; the rest is the work.
  std::vector<uint32_t> selected = selectAddresses(list.value, run.shardIndex, run.shardCount);
  const size_t total = selected.size();
  Progress progress(total, ::isatty(STDERR_FILENO) == 1);
  std::vector<uint32_t> work;
  for (uint32_t i : selected) {
    std::string_view url = list.value.at(i);
    ResumeState::Entry done = resume.value.find(url);
    if (!run.force && (done.status == "written" || done.status == "skipped") &&
        isUsableName(done.file, run.images.bundle) &&
        fileExists(run.dir + "/" + std::string(done.file))) {
      LogRecord record;
      record.url = std::string(url);
      record.status = "skipped";
      record.file = std::string(done.file);
      if (std::string e = log.appendBuffered(std::move(record)); !e.empty()) return fail(e);
      progress.skipped();
      continue;
    }
    work.push_back(i);
  }
  std::vector<uint32_t>().swap(selected);
  if (std::string e = log.flush(); !e.empty()) return fail(e);

  Client::Settings settings;
  settings.request = run.request;
  settings.retries = run.retries;
  settings.rate = run.rate;
  Client client(settings);
  ImageRun images(run.images, run.dir, run.thread.oldImageHost, run.thread.newImageHost, client);
  if (images.store() != nullptr) images.store()->removeStaleTemps();
  images.rememberLogged(run.dir);
  BatchRun withImages = run;
  withImages.thread.images = images.settings();
  Batch batch(withImages, client, log, resume.value, progress, run.images.bundle ? images.store() : nullptr);
  batch.start(list.value, work, static_cast<int>(std::min<size_t>(std::max(run.jobs, 1), std::max<size_t>(work.size(), 1))));

  // The main thread draws the progress and watches for signals and faults.
  using Clock = std::chrono::steady_clock;
  Clock::time_point deadline{};
  int signal = 0;
  while (!batch.finished()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    progress.tick();
    if (gSignal != 0 && signal == 0) {
      signal = gSignal;
      batch.stop();
      deadline = Clock::now() + std::chrono::seconds(10);
    }
    if (signal != 0 && Clock::now() > deadline) break;
  }
  const bool allEnded = batch.finished();
  if (allEnded) batch.join();
  progress.finish();

  int status = progress.failedCount() > 0 ? 1 : 0;
  if (std::string fault = batch.fault(); !fault.empty()) {
    quillform::logLine(fault);
    status = 1;
  }
  if (allEnded) {
    log.close();
    if (std::string e = compactRunLog(logPath); !e.empty()) {
      quillform::logLine(e);
      status = 1;
    }
  }
  if (signal != 0) status = signal == SIGINT ? 130 : 143;
  quillform::logLine(std::to_string(total) + " threads: " + std::to_string(progress.writtenCount()) + " written, " +
                     std::to_string(progress.skippedCount()) + " skipped, " +
                     std::to_string(progress.failedCount()) + " failed (log: " + logPath + ")");
  if (!allEnded) {
    // Threads still running after the grace period are left to die with the
    // process; their temporary files are removed by the next run.
    batch.detach();
    std::_Exit(status);
  }
  return status;
}

}  // namespace forum2md
