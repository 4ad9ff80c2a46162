#include "forum/run/batch.h"

#include <curl/curl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/handoff.h"
#include "converter/log.h"
#include "dom/parse_memory.h"
#include "forum/state/addresses.h"
#include "forum/state/commit.h"
#include "forum/output/files.h"
#include "forum/state/logtext.h"
#include "forum/state/names.h"
#include "forum/state/oldpost.h"
#include "forum/state/progress.h"
#include "forum/links/relink.h"
#include "forum/discover/refresh.h"
#include "forum/state/runlog.h"

namespace forum2md {
namespace {

// Posts are for the site's readers: no one's to execute.
constexpr mode_t kPostMode = 0644;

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

// Whether a thread's failure says its host is in trouble or refusing: no
// answer (connection, time-out, a body cut short), 403, 429 or 5xx, after
// the retries. A 404 or a page without a thread says nothing of the host:
// it neither counts toward the stop nor breaks a row of failures.
bool saysHostInTrouble(const ThreadResult& thread) {
  if (thread.passingFault) return true;
  return thread.failure == ThreadFailure::kFetch && (thread.httpStatus == 403 || thread.httpStatus >= 500);
}

// The threads of one run, `jobs` at a time: each converted, then placed
// under its name and recorded, or recorded as failed. A worker hands its
// post to the placers and goes on to the next thread, so that no core
// waits while a post's file, name and record are synced to the disk; at
// most `jobs` posts wait to be placed, `jobs` placers place them. The
// threads read only the batch and what it was made with, which its maker
// keeps until the batch is gone; the batch joins them before it goes.
class Batch {
 public:
  Batch(const BatchOptions& run, Client& client, RunLog& log, const ResumeState& resume, Progress& progress,
        const ImageStore* bundleStore, const RefreshPlan& made, const std::unordered_set<uint64_t>& changed)
      : run_(run), client_(client), log_(log), resume_(resume), progress_(progress),
        bundleStore_(bundleStore), made_(made), changed_(changed), placing_(static_cast<size_t>(run.jobs)),
        names_(run.dir, NameRules{run.nameById, run.nameByTranslit, bundleStore != nullptr}, resume) {}

  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;
  ~Batch() { join(); }

  // Converts the threads `threads` of `list`, `jobs` at a time, until done
  // or stopped.
  void start(const AddressList& list, std::vector<ListedThread> threads, int jobs) {
    list_ = &list;
    work_ = std::move(threads);
    converting_ = jobs;
    running_ = 2 * jobs;
    for (int i = 0; i < jobs; ++i) workers_.emplace_back([this] { work(); });
    for (int i = 0; i < jobs; ++i) workers_.emplace_back([this] { placeAll(); });
  }

  // Stops handing out addresses; waits of the client end early.
  void stop() {
    stopping_ = true;
    client_.cancel();
  }
  bool finished() const { return running_ == 0; }
  void join() {
    for (std::thread& t : workers_) t.join();
    workers_.clear();
  }
  std::string fault() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fault_;
  }
  // Of a refresh: the changed threads written again, the gone ones found.
  size_t changedWritten() const { return changedWritten_; }
  size_t goneFound() const { return goneFound_; }

 private:
  bool bundle() const { return bundleStore_ != nullptr; }

  void work() {
    const quillform::dom::KeepParseMemory keep;  // the parser's memory serves page after page
    while (!stopping_) {
      size_t i = next_++;
      if (i >= work_.size()) break;
      const ListedThread& thread = work_[i];
      convertOne(std::string(list_->at(thread.position)), thread.key);
    }
    if (--converting_ == 0) placing_.close();
    --running_;
  }

  // A converted post on its way to its name.
  struct Converted {
    std::string url;
    ThreadKey key;
    ThreadResult thread;
  };

  void placeAll() {
    while (std::optional<Converted> post = placing_.pop()) {
      // Once the run has failed nothing more is written: the next run
      // converts these threads again.
      if (!fault().empty()) continue;
      if (std::string e = place(post->url, post->key, post->thread); !e.empty()) runFault(e);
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

  // A thread is read from its first page, whichever page the list names;
  // its records keep the address as listed.
  void convertOne(const std::string& url, ThreadKey key) {
    const AddressForm form = classifyAddress(url);
    const std::string first = form.kind == AddressKind::kThread && form.page > 1 ? threadFirstPage(url) : url;
    ThreadResult thread = convertThread(first, run_.thread, client_);
    // The disk the posts go to: no thread can be written.
    if (thread.failure == ThreadFailure::kSpool) return runFault(thread.error);
    if (thread.failure != ThreadFailure::kNone) {
      // Cut short by a stop: not an outcome; the next run does it again.
      if (stopping_ && (thread.passingFault || client_.cancelled())) return;
      const bool gone = isGone(key, thread);
      if (std::string e = recordFailure(url, key, thread, gone); !e.empty()) return runFault(e);
      if (gone) {
        ++goneFound_;
        progress_.skipped();
        logPrintable(url + ": gone from the forum (" + thread.error + "); its post is kept");
        return;
      }
      progress_.failed(url, thread.error);
      if (saysHostInTrouble(thread)) countHost(url, true, thread.error);
      return;
    }
    // Downloads cut by a stop: the post is left to the next run, which
    // completes it, rather than written with remote links and skipped ever
    // after.
    if (thread.interrupted) return;
    countHost(url, false, "");
    for (auto& field : imageLogFields(thread.images, thread.warnings))
      thread.logFields.push_back(std::move(field));
    for (auto& field : boardLogField(thread.boardId, thread.boardName)) thread.logFields.push_back(std::move(field));
    placing_.push(Converted{url, key, std::move(thread)});
  }

  // A refresh of a thread whose post is there, answered by a 404, a page
  // without a thread or the forum's message in its place (not its log-in
  // wall): the forum deleted it.
  bool isGone(ThreadKey key, const ThreadResult& thread) const {
    const bool message = thread.failure == ThreadFailure::kMessage && thread.error != kLoginRequired;
    if (!run_.refresh || (thread.httpStatus != 404 && thread.failure != ThreadFailure::kNoThread && !message))
      return false;
    std::string_view name = resume_.find(key).file;
    return isUsableName(name, bundle()) && fileExists(run_.dir + "/" + std::string(name));
  }

  // The failure is logged with the name the thread has, so that the name
  // stays its own.
  std::string recordFailure(const std::string& url, ThreadKey key, const ThreadResult& thread, bool gone = false) {
    dropEmptyClaim(key);
    LogRecord record = recordOf(url, key, "failed", thread);
    record.error = thread.error;
    record.gone = gone;
    if (!gone) record.replies = -1, record.lastPost.clear();
    std::string_view name = resume_.find(key).file;
    if (isUsableName(name, bundle())) record.file = std::string(name);
    return log_.append(std::move(record));
  }

  // Earlier versions claimed a name with an empty file before the post was
  // there; when the thread that claimed it now fails, the file goes.
  void dropEmptyClaim(ThreadKey key) {
    ResumeState::Entry claimed = resume_.find(key);
    if (claimed.status != "claimed" || !isUsableName(claimed.file, bundle())) return;
    const std::string path = run_.dir + "/" + std::string(claimed.file);
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) ::unlink(path.c_str());
  }

  // Writes the post under its name (the one the logs give this thread, else
  // a new one) and records it.
  std::string place(const std::string& url, ThreadKey key, ThreadResult& thread) {
    dom::Result<TempFile> temp = writeTemp(run_.dir, thread.post, &thread.rest, kPostMode);
    if (!temp.ok()) return temp.error;
    std::string().swap(thread.post);
    thread.rest = Spool();
    std::string oldName;  // the thread's name under other rules, given up
    dom::Result<std::string> name = reuseName(url, key, thread, temp.value, oldName);
    if (name.ok() && name.value.empty()) name = claimNewName(url, key, thread, temp.value);
    if (!name.ok()) return name.error;
    if (std::string e = inTheWay(name.value); !e.empty()) return failThread(url, key, thread, e);
    if (bundle()) {
      if (std::string e = placeBundleImages(name.value, thread.images); !e.empty()) return e;
    }
    // Claiming a post's name already put the post there. The folder is
    // synced with the post's commit group, before its record is written.
    const std::string path = run_.dir + "/" + name.value;
    if (!temp.value.path().empty()) {
      if (std::string e = placeFile(temp.value, path, false); !e.empty()) return e;
    }
    LogRecord record = recordOf(url, key, "written", thread);
    record.file = name.value;
    // Once the record is written: the counts, and the post's old name given up.
    const size_t warnings = thread.warnings.size();
    const bool changed = changed_.count(key.fingerprint) > 0;
    std::function<void()> done = [this, url, warnings, changed, oldName, name = name.value,
                                  images = std::move(thread.images)] {
      if (changed) ++changedWritten_;
      progress_.written(warnings);
      if (!oldName.empty() && oldName != name) {
        if (std::string e = removeOldPost(run_.dir, oldName, bundleStore_, images); !e.empty())
          logPrintable(url + ": the post under its old name stays: " + e);
      }
    };
    return commits_.add(folderOf(path), std::move(record), std::move(done));
  }

  // Why the post cannot go under `name`: something else holds it (a folder
  // where the post goes, a file where its bundle folder goes, made there by
  // hand). "" when nothing is in the way.
  std::string inTheWay(const std::string& name) const {
    if (bundle()) {
      const std::string folder = run_.dir + "/" + entryOf(name, true);
      if (pathExists(folder) && !folderExists(folder)) return "cannot write " + folder + ": not a folder";
    }
    const std::string path = run_.dir + "/" + name;
    if (!pathExists(path) || fileExists(path)) return "";
    return "cannot write " + path + ": not a file";
  }

  // The thread fails on its own, under the name it has; the run goes on.
  std::string failThread(const std::string& url, ThreadKey key, ThreadResult& thread, const std::string& error) {
    thread.error = error;
    if (std::string e = recordFailure(url, key, thread); !e.empty()) return e;
    progress_.failed(url, thread.error);
    return "";
  }

  // The name the logs give this thread (see PostNames::keptName). When its
  // file (or bundle folder) is gone, it is claimed again exclusively, so
  // that a thread that took it since keeps it. "" when the thread needs a
  // new name; with -force also when the name is not one the rules give it
  // (then `oldName` is that name, whose post goes once the new one is in).
  dom::Result<std::string> reuseName(const std::string& url, ThreadKey key, const ThreadResult& thread,
                                     TempFile& temp, std::string& oldName) {
    using R = dom::Result<std::string>;
    const std::string name = names_.keptName(key);
    if (name.empty()) return R::success("");
    if (run_.force && !names_.fitsRules(name, url, thread.page.title)) {
      oldName = name;
      return R::success("");
    }
    const std::string claim = entryOf(name, bundle());
    if (pathExists(run_.dir + "/" + claim)) return R::success(name);
    std::string e = claimExclusively(run_.dir, claim, bundle(), &temp, false);
    if (e.empty()) return R::success(name);
    return e == kNameTaken ? R::success("") : R::failure(e);
  }

  // A new name (see PostNames::newName), logged as claimed before it is
  // taken, so that a run killed in between leaves nothing the logs do not
  // name; then taken exclusively, next to any other run.
  dom::Result<std::string> claimNewName(const std::string& url, ThreadKey key, const ThreadResult& thread,
                                        TempFile& temp) {
    return names_.newName(url, key, thread.page.title, [&](const std::string& name) {
      LogRecord record = recordOf(url, key, "claimed", thread);
      record.file = name;
      if (std::string e = log_.appendSynced(std::move(record)); !e.empty()) return e;
      return claimExclusively(run_.dir, entryOf(name, bundle()), bundle(), &temp, false);
    });
  }

  // The images go in first, so that a post in place always finds them.
  std::string placeBundleImages(const std::string& name, const std::vector<SavedImage>& images) {
    const std::string folder = run_.dir + "/" + entryOf(name, true);
    if (!staysInside(run_.dir, folder)) return "cannot write in " + folder + ": a symbolic link out of " + run_.dir;
    std::string e = makeDirectories(folder);
    if (e.empty()) e = forum2md::placeBundleImages(*bundleStore_, images, folder);
    return e;
  }

  // With the census, the record says which row the post was made from.
  LogRecord recordOf(const std::string& url, ThreadKey key, const char* status, const ThreadResult& thread) const {
    LogRecord r;
    r.url = url;
    r.status = status;
    r.title = thread.page.title;
    r.attempts = thread.attempts;
    r.httpStatus = thread.httpStatus;
    if (const ThreadRecord* row = run_.census ? run_.census->thread(key.fingerprint) : nullptr) {
      r.replies = row->row.replies;
      r.lastPost = row->row.lastPost;
    }
    r.repliesWritten = thread.replies;
    r.extra = thread.logFields;
    return r;
  }

  const BatchOptions& run_;
  Client& client_;
  RunLog& log_;
  const ResumeState& resume_;
  Progress& progress_;
  const ImageStore* bundleStore_;  // set with -bundle
  const RefreshPlan& made_;
  const std::unordered_set<uint64_t>& changed_;  // -refresh: written threads converted again
  std::atomic<size_t> changedWritten_{0};
  std::atomic<size_t> goneFound_{0};
  const AddressList* list_ = nullptr;
  std::vector<ListedThread> work_;
  std::vector<std::thread> workers_;
  std::atomic<size_t> next_{0};
  std::atomic<int> converting_{0};  // workers converting
  std::atomic<int> running_{0};     // workers and placers
  quillform::base::HandOff<Converted> placing_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::string fault_;
  std::map<std::string, int> failuresInARow_;
  PostNames names_;
  CommitGroups commits_{log_, [] {}};  // each post says what follows its record
};

int fail(const std::string& message) {
  quillform::logLine(message);
  return 1;
}

// One batch run, step by step.
class BatchRunner {
 public:
  explicit BatchRunner(BatchOptions run)
      : run_(std::move(run)),
        logPath_(run_.logPath.empty() ? run_.dir + "/" + runLogName(run_.shardIndex, run_.shardCount)
                                      : run_.logPath) {}

  int run() {
    if (std::string e = prepare(); !e.empty()) return fail(e);
    if (std::string e = loadResume(); !e.empty()) return fail(e);
    std::vector<ListedThread> work;
    if (std::string e = skipDone(work); !e.empty()) return fail(e);
    convert(std::move(work));
    return finish();
  }

 private:
  // The list read, the directory made, the run log locked (before anything
  // else in the directory is touched), leftovers of ended runs removed.
  std::string prepare() {
    dom::Result<AddressList> list = readAddressList(run_.list);
    if (!list.ok()) return list.error;
    list_ = std::move(list.value);
    if (std::string e = makeDirectories(run_.dir); !e.empty()) return e;
    if (std::string e = log_.open(logPath_); !e.empty()) return e;
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return "cannot start the HTTP client";
    catchStopSignals();
    removeStaleTemps(run_.dir);

    Client::Options settings;
    settings.request = run_.request;
    settings.retries = run_.retries;
    settings.rate = run_.rate;
    client_.emplace(settings);
    images_.emplace(run_.images, run_.dir, run_.thread.oldImageHost, run_.thread.newImageHost, *client_);
    run_.thread.images = images_->settings();
    // A thread's replies wait in the folder its post goes to.
    run_.thread.spoolDir = run_.dir;
    if (images_->store() != nullptr) images_->store()->removeStaleTemps();
    return "";
  }

  // One pass over the run logs: what is done under which names, and which
  // images are saved already.
  std::string loadResume() {
    dom::Result<ResumeState> resume = ResumeState::load(run_.dir, logPath_, [this](const LogRecord& record) {
      if (run_.census) made_.add(record);
      for (const std::string& name : images_->rememberLogged(loggedImages(record)))
        quillform::logLine("image name in a run log passed over (not of the image store's form): " +
                           jsonQuoted(name));
    });
    if (!resume.ok()) return resume.error;
    resume_ = std::move(resume.value);
    return "";
  }

  // Threads whose post is there already are recorded as skipped; the rest
  // is the work.
  std::string skipDone(std::vector<ListedThread>& work) {
    std::vector<ListedThread> selected = selectThreads(list_, run_.shardIndex, run_.shardCount);
    total_ = selected.size();
    progress_ = std::make_unique<Progress>(total_, ::isatty(STDERR_FILENO) == 1);
    for (const ListedThread& thread : selected) {
      std::string_view url = list_.at(thread.position);
      ResumeState::Entry done = resume_.find(thread.key);
      const bool there = isUsableName(done.file, run_.images.bundle) &&
                         fileExists(run_.dir + "/" + std::string(done.file));
      RefreshPlan::State state = RefreshPlan::State::kUnchanged;
      if (run_.refresh) {
        const ThreadRecord* row = run_.census ? run_.census->thread(thread.key.fingerprint) : nullptr;
        state = made_.stateOf(thread.key, row ? &row->row : nullptr);
        if (state == RefreshPlan::State::kGone && there) {
          ++goneKept_;
          progress_->skipped();
          continue;
        }
        if (state != RefreshPlan::State::kNew && (state == RefreshPlan::State::kChanged || !there))
          changed_.insert(thread.key.fingerprint);
      }
      // A file the logs give another thread too may hold that thread's post.
      if (run_.force || state == RefreshPlan::State::kChanged ||
          (done.status != "written" && done.status != "skipped") || !there ||
          resume_.namedForAnother(thread.key, done.file)) {
        work.push_back(thread);
        continue;
      }
      LogRecord record;
      record.url = std::string(url);
      record.status = "skipped";
      record.file = std::string(done.file);
      // The row the post was made from goes on with it.
      if (const RefreshPlan::Made* made = made_.madeFrom(thread.key)) {
        record.replies = made->replies;
        record.lastPost = made->lastPost;
        record.repliesWritten = made->repliesWritten;
      }
      if (std::string e = log_.appendBuffered(std::move(record)); !e.empty()) return e;
      progress_->skipped();
    }
    return log_.flush();
  }

  // The workers run while this thread draws the progress and watches for
  // signals and faults; after a stop signal running threads get 10 s.
  void convert(std::vector<ListedThread> work) {
    batch_.emplace(run_, *client_, log_, resume_, *progress_, run_.images.bundle ? images_->store() : nullptr, made_,
                   changed_);
    const size_t jobs = std::min<size_t>(std::max(run_.jobs, 1), std::max<size_t>(work.size(), 1));
    batch_->start(list_, std::move(work), static_cast<int>(jobs));
    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline{};
    while (!batch_->finished()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      progress_->tick();
      if (gSignal != 0 && signal_ == 0) {
        signal_ = gSignal;
        batch_->stop();
        deadline = Clock::now() + std::chrono::seconds(10);
      }
      if (signal_ != 0 && Clock::now() > deadline) break;
    }
    allEnded_ = batch_->finished();
    if (allEnded_) batch_->join();
    progress_->finish();
  }

  // The log rewritten, the summary printed, the exit status.
  int finish() {
    int status = progress_->failedCount() > 0 ? 1 : 0;
    if (std::string fault = batch_->fault(); !fault.empty()) {
      logPrintable(fault);
      status = 1;
    }
    if (allEnded_) {
      if (std::string e = log_.compactAndClose(); !e.empty()) {
        quillform::logLine(e);
        status = 1;
      }
    }
    if (allEnded_ && signal_ == 0 && progress_->writtenCount() > 0) status = relink(status);
    if (signal_ != 0) status = signal_ == SIGINT ? 130 : 143;
    if (run_.refresh) {
      quillform::logLine(refreshSummary(refreshCount()) + " (log: " + logPath_ + ")");
    } else {
      quillform::logLine(progress_->summary(total_, logPath_));
    }
    if (signal_ != 0) quillform::logLine("interrupted: run the same command again to go on");
    if (!allEnded_) {
      // Threads still running after the grace period are left to die with
      // the process, which ends here without unwinding: nothing they read
      // is destroyed while they run. Their temporary files are removed by
      // the next run.
      std::_Exit(status);
    }
    return status;
  }

  // The link pass over the posts, now that new ones are there.
  int relink(int status) {
    dom::Result<std::string> note = relinkAfterBatch(run_.dir, run_.sitePath, logPath_);
    if (!note.ok()) logPrintable(note.error);
    if (note.ok() && !note.value.empty()) logPrintable(note.value);
    return note.ok() ? status : 1;
  }

  RefreshCount refreshCount() const {
    RefreshCount c;
    c.total = total_;
    c.changed = batch_->changedWritten();
    c.added = progress_->writtenCount() - c.changed;
    c.gone = goneKept_ + batch_->goneFound();
    c.unchanged = progress_->skippedCount() - c.gone;
    c.failed = progress_->failedCount();
    return c;
  }

  BatchOptions run_;  // the run's own: its thread options point at images_
  const std::string logPath_;
  AddressList list_;
  RunLog log_;
  std::optional<Client> client_;
  std::optional<ImageRun> images_;
  ResumeState resume_;
  RefreshPlan made_;  // with the census: what each post was made from
  std::unordered_set<uint64_t> changed_;
  size_t goneKept_ = 0;
  size_t total_ = 0;
  std::unique_ptr<Progress> progress_;
  // After everything its workers read, so that it goes (joining them) first.
  std::optional<Batch> batch_;
  int signal_ = 0;
  bool allEnded_ = false;
};

}  // namespace

int runBatch(BatchOptions options) { return BatchRunner(std::move(options)).run(); }

}  // namespace forum2md
