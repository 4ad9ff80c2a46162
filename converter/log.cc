#include "converter/log.h"

#include <quillform/converter.h>

#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "base/io.h"

namespace quillform {
namespace {

std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}

// Held while the sink runs, so that it is called one message at a time;
// recursive, so that a sink may log from inside its call.
std::recursive_mutex& callMutex() {
  static std::recursive_mutex m;
  return m;
}

std::function<void(std::string_view)>& sink() {
  static std::function<void(std::string_view)> s;
  return s;
}

// A failed write is dropped: there is nowhere left to report it.
void writeStderr(std::string_view line) { (void)base::writeAll(STDERR_FILENO, line); }

}  // namespace

std::string formatLogLine(std::time_t when, std::string_view message) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[80];
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string line(stamp);
  line.append(message);
  line.push_back('\n');
  return line;
}

void logLine(std::string_view message) {
  // The sink is called on a copy taken under the lock, never while holding
  // it: a sink may call SetLogSink.
  std::function<void(std::string_view)> current;
  {
    std::lock_guard<std::mutex> lock(sinkMutex());
    current = sink();
  }
  if (current) {
    std::lock_guard<std::recursive_mutex> calling(callMutex());
    current(message);
  } else {
    writeStderr(formatLogLine(std::time(nullptr), message));
  }
}

void SetLogSink(std::function<void(std::string_view message)> s) {
  std::lock_guard<std::mutex> lock(sinkMutex());
  sink() = std::move(s);
}

}  // namespace quillform
