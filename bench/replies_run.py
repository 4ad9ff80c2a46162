#!/usr/bin/env python3
"""A whole thread (-replies) against single runs of the same pages.

    bench/replies_run.py FORUM2MD [--pages N] [--size BYTES] [--runs N] [--whole-only]

Writes a thread of N pages (default 50) of about BYTES each (default
100 000) in the forum's layout, built by bench/gen_corpus.py's page writer,
each page's pager linking the next in the rewritten form
(thread-1-<n>-1.html), and serves them from 127.0.0.1. Then it measures,
each the median of --runs runs (default 3):

- one `forum2md -url <page 1> -replies` run over the whole thread;
- a single run (`forum2md -url <page n>`) of every page in turn;

and prints the wall time per page of both, and the peak RSS of the whole
run beside the largest peak of the single runs. With --whole-only, only the
whole run is measured (to set a long thread's peak beside a short one's). Peaks are read through GNU
time (see tool_run.measure). Pages of the same thread carry different posts
(their ids run on), so the whole run writes every one of them.
"""

import argparse
import os
import statistics
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import gen_corpus  # noqa: E402
import tool_run  # noqa: E402


def pager(page, count):
    links = "".join('<a href="thread-1-%d-1.html">%d</a>' % (p, p) if p != page else "<strong>%d</strong>" % p
                    for p in range(max(1, page - 4), min(count, page + 5) + 1))
    nxt = '<a href="thread-1-%d-1.html" class="nxt">下一页</a>' % (page + 1) if page < count else ""
    return ('<div class="pgs mtm mbm cl"><div class="pg">%s<a href="thread-1-%d-1.html" class="last">... %d</a>'
            '<label><input type="text" name="custompage" class="px" size="2" value="%d" />'
            '<span title="共 %d 页"> / %d 页</span></label>%s</div></div>\r\n'
            % (links, count, count, page, count, count, nxt))


def write_thread(directory, pages, size):
    writer = gen_corpus.Writer(20)
    marker = '<div id="ct" class="wp cl"><div id="postlist"'
    for n in range(1, pages + 1):
        html = writer.page(size)
        assert marker in html
        html = html.replace(marker, pager(n, pages) + marker, 1)
        with open(os.path.join(directory, "thread-1-%d-1.html" % n), "w", encoding="utf-8") as f:
            f.write(html)


def median_run(argv, runs, timeout):
    """Median wall seconds, CPU seconds and peak RSS bytes of `runs` runs."""
    walls, cpus, peaks = [], [], []
    for _ in range(runs):
        wall, cpu, peak, code, err = tool_run.measure(argv, timeout, stderr=tool_run.subprocess.PIPE)
        if code != 0:
            sys.exit("replies_run: %s failed (%d): %s" % (" ".join(argv), code, err.decode("utf-8", "replace")))
        walls.append(wall)
        cpus.append(cpu)
        peaks.append(peak)
    return statistics.median(walls), statistics.median(cpus), statistics.median(peaks)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("binary")
    ap.add_argument("--pages", type=int, default=50)
    ap.add_argument("--size", type=int, default=100000)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--timeout", type=float, default=600)
    ap.add_argument("--whole-only", action="store_true")
    args = ap.parse_args()

    with tempfile.TemporaryDirectory() as corpus, tempfile.TemporaryDirectory() as scratch:
        write_thread(corpus, args.pages, args.size)
        total = sum(os.path.getsize(os.path.join(corpus, f)) for f in os.listdir(corpus))
        server = tool_run.serve(corpus)
        base = "http://127.0.0.1:%d/" % server.server_address[1]
        out = os.path.join(scratch, "post.md")

        whole_wall, whole_cpu, whole_peak = median_run(
            [args.binary, "-url", base + "thread-1-1-1.html", "-out", out, "-replies"], args.runs, args.timeout)
        whole_out = os.path.getsize(out)
        single_walls, single_cpus, single_peaks = [], [], []
        for n in range(1, 0 if args.whole_only else args.pages + 1):
            wall, cpu, peak = median_run([args.binary, "-url", base + "thread-1-%d-1.html" % n, "-out", out],
                                         args.runs, args.timeout)
            single_walls.append(wall)
            single_cpus.append(cpu)
            single_peaks.append(peak)
        server.shutdown()

    per_whole = whole_wall / args.pages
    if args.whole_only:
        print("thread: %d pages, %.1f MB in all; post written: %.1f MB" % (args.pages, total / 1e6, whole_out / 1e6))
        print("whole thread (-replies): wall %.1f ms/page, CPU %.1f ms/page, peak RSS %.1f MB"
              % (per_whole * 1e3, whole_cpu / args.pages * 1e3, whole_peak / 1e6))
        return 0
    per_single = statistics.mean(single_walls)
    cpu_whole = whole_cpu / args.pages
    cpu_single = statistics.mean(single_cpus)
    print("thread: %d pages, %.1f MB in all; post written: %.1f MB" % (args.pages, total / 1e6, whole_out / 1e6))
    print("%-28s %12s %12s %12s" % ("", "wall ms/page", "CPU ms/page", "peak RSS MB"))
    print("%-28s %12.1f %12.1f %12.1f" % ("whole thread (-replies)", per_whole * 1e3, cpu_whole * 1e3,
                                          whole_peak / 1e6))
    print("%-28s %12.1f %12.1f %12.1f" % ("single runs (mean; max peak)", per_single * 1e3, cpu_single * 1e3,
                                          max(single_peaks) / 1e6))
    print("ratios whole/single: wall %.2f, CPU %.2f, peak %.2f"
          % (per_whole / per_single, cpu_whole / cpu_single, whole_peak / max(single_peaks)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
