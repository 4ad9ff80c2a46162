#!/usr/bin/env python3
"""Times whole forum2md runs on the benchmark corpus served from 127.0.0.1.

    bench/tool_run.py FORUM2MD [CORPUS_DIR] [--runs N] [--match PREFIX]
                      [--timeout SECONDS] [--json OUT]

Each page of CORPUS_DIR (default bench/corpus) whose name starts with PREFIX
(default "page-": the realistic pages) is served by Python's http.server on a
loopback port and fetched by FORUM2MD, which writes its post file into a
scratch directory. For every page the script prints the median wall time of
N runs (default 3), the page's throughput, and the peak resident memory of
the forum2md process (reported by GNU time, see measure())
with its ratio to the page size, and that ratio once the peak of a run on
tiny-thread.html (the tool's own baseline) is taken off. --json also writes
the figures to OUT.
A run that fails or exceeds the timeout (default 600 s) is reported as such.
"""

import argparse
import http.server
import json
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    # Headers and body go out in separate writes; with Nagle's algorithm the
    # body then waits for the client's delayed ACK (about 40 ms on Linux),
    # which would count as ours in every whole run. Servers in front of
    # forums send at once.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass


def serve(directory):
    handler = lambda *a, **kw: QuietHandler(*a, directory=directory, **kw)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def measure(argv, timeout, stderr=subprocess.DEVNULL):
    """(wall seconds, CPU seconds, peak RSS bytes, exit status) of one process.

    The process is started by GNU time, which reports its CPU time and peak
    RSS: Linux counts the memory a process had before it called exec into
    the peak of the program it runs, so a child started directly from this
    script would carry this script's own memory (and the pages it holds) in
    its figure. GNU time is small, and its child starts from that.
    """
    with tempfile.NamedTemporaryFile(mode="r", suffix=".time") as report:
        start = time.perf_counter()
        proc = subprocess.Popen(["/usr/bin/time", "-q", "-o", report.name, "-f", "%x %U %S %M"]
                                + argv, stdout=subprocess.DEVNULL, stderr=stderr,
                                start_new_session=True)
        # On timeout the whole group goes: GNU time and the program it runs.
        timer = threading.Timer(timeout, lambda: os.killpg(proc.pid, signal.SIGKILL))
        timer.start()
        err = proc.stderr.read() if stderr == subprocess.PIPE else b""
        proc.wait()
        wall = time.perf_counter() - start
        timer.cancel()
        fields = report.read().split()
    if proc.returncode != 0 or len(fields) < 4:
        return wall, 0.0, 0, proc.returncode or 1, err
    code, user, system, kilobytes = int(fields[-4]), float(fields[-3]), float(fields[-2]), int(fields[-1])
    return wall, user + system, kilobytes * 1024, code, err


def run_once(binary, url, out, timeout):
    """(wall seconds, peak RSS bytes, exit status, stderr) of one run."""
    wall, _, peak, code, err = measure([binary, "-url", url, "-out", out], timeout,
                                       stderr=subprocess.PIPE)
    return wall, peak, code, err.decode("utf-8", "replace")


def pages_from_args(doc, name):
    """The command line of a whole-run script (described by `doc`) and the
    corpus pages it names, smallest first; no pages: None."""
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=doc.splitlines()[0])
    ap.add_argument("binary")
    ap.add_argument("corpus", nargs="?", default=os.path.join(here, "corpus"))
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--match", default="page-")
    ap.add_argument("--timeout", type=float, default=600)
    ap.add_argument("--json")
    args = ap.parse_args()
    pages = sorted((f for f in os.listdir(args.corpus)
                    if f.endswith(".html") and f.startswith(args.match)),
                   key=lambda f: (os.path.getsize(os.path.join(args.corpus, f)), f))
    if not pages:
        print("%s: no pages matching %r in %s (run bench/gen_corpus.py first)"
              % (name, args.match, args.corpus), file=sys.stderr)
        return args, None
    return args, pages


def finish(server, args, results):
    """Stops the server, writes the results as JSON when asked; the exit
    status: 1 when any run failed."""
    server.shutdown()
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)
    return 1 if any("error" in r for r in results) else 0


def main():
    args, pages = pages_from_args(__doc__, "tool_run")
    if pages is None:
        return 1

    server = serve(args.corpus)
    port = server.server_address[1]
    results = []
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "post.md")
        base = 0
        if os.path.exists(os.path.join(args.corpus, "tiny-thread.html")):
            _, base, code, _ = run_once(args.binary, "http://127.0.0.1:%d/tiny-thread.html" % port,
                                        out, args.timeout)
            base = base if code == 0 else 0
        print("baseline peak RSS (tiny-thread): %.1f MB" % (base / 1e6))
        print("%-42s %10s %10s %9s %10s %8s %10s" % ("page", "bytes", "wall ms", "MB/s", "peak MB",
                                                      "RSS/page", "-base/page"))
        for page in pages:
            size = os.path.getsize(os.path.join(args.corpus, page))
            url = "http://127.0.0.1:%d/%s" % (port, page)
            walls, peaks, failure = [], [], ""
            for _ in range(args.runs):
                wall, peak, code, err = run_once(args.binary, url, out, args.timeout)
                if code != 0:
                    failure = "exit %d: %s" % (code, err.strip()[-200:])
                    break
                walls.append(wall)
                peaks.append(peak)
            name = page[:-len(".html")]
            if failure:
                print("%-42s %10d  FAILED %s" % (name, size, failure))
                results.append({"page": name, "bytes": size, "error": failure})
                continue
            wall = statistics.median(walls)
            peak = max(peaks)
            print("%-42s %10d %10.1f %9.2f %10.1f %8.2f %10.2f"
                  % (name, size, wall * 1e3, size / wall / 1e6, peak / 1e6, peak / size,
                     (peak - base) / size))
            results.append({"page": name, "bytes": size, "wall_s": wall,
                            "mb_per_s": size / wall / 1e6, "peak_rss_bytes": peak,
                            "rss_per_page_byte": peak / size, "baseline_rss_bytes": base,
                            "rss_over_baseline_per_page_byte": (peak - base) / size})
    return finish(server, args, results)


if __name__ == "__main__":
    sys.exit(main())
