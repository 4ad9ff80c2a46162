// The per-line steps of a resume over a large run log, each timed on one
// line or address of the shape a run writes:
//
//   parse_line          parseJsonLine on a "written" record
//   thread_key          threadKeyOf on a thread-page address
//   thread_key_query    threadKeyOf on a forum.php?...&tid= address
//   thread_key_defined  referenceThreadKeyOf (the patterns and the URL
//                       parser) on the thread-page address
//   skipped_line        toJsonLine on the "skipped" record a resume writes
//
// A resume of a million threads takes about four million keys (the log,
// the list twice, the compacted log) and two million line reads.
//
// Usage: runlog_bench [benchmark flags]
#include <benchmark/benchmark.h>

#include <string>

#include "forum/state/addresses.h"
#include "forum/state/runlog.h"

using namespace forum2md;

namespace {

const std::string kPage = "http://127.0.0.1:8080/missing/thread-123456-1-1.html";
const std::string kQuery = "https://bbs.example.org/forum.php?mod=viewthread&tid=123456&extra=page%3D1";

void parse_line(benchmark::State& state) {
  const std::string line = "{\"url\":\"" + kPage +
                           "\",\"status\":\"written\",\"file\":\"done.md\",\"title\":\"Thread 123456\","
                           "\"error\":\"\",\"attempts\":1,\"http_status\":200,\"time\":\"2026-01-01T00:00:00Z\"}";
  for (auto _ : state) benchmark::DoNotOptimize(parseJsonLine(line));
}

void thread_key(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(threadKeyOf(kPage));
}

void thread_key_query(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(threadKeyOf(kQuery));
}

void thread_key_defined(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(referenceThreadKeyOf(kPage));
}

void skipped_line(benchmark::State& state) {
  LogRecord record;
  record.url = kPage;
  record.status = "skipped";
  record.file = "done.md";
  record.time = "2026-01-01T00:00:00Z";
  for (auto _ : state) benchmark::DoNotOptimize(toJsonLine(record));
}

}  // namespace

BENCHMARK(parse_line);
BENCHMARK(thread_key);
BENCHMARK(thread_key_query);
BENCHMARK(thread_key_defined);
BENCHMARK(skipped_line);
BENCHMARK_MAIN();
