#!/usr/bin/env python3
"""Batch runs of forum2md against thread pages served from memory on 127.0.0.1.

    bench/batch_run.py FORUM2MD [--pages N] [--jobs J] [--addresses M] [--all-done] [--memory-only] [--json OUT]

Speed: N thread pages of about 100 KB each (default 1000), distinct titles,
served from memory by a threading server. They are converted once by N
single runs one after another (`forum2md -url U -out F`) and once by one
batch run (`forum2md -urls LIST -dir D -jobs J -rate 0`, J default 8); the
script prints both rates in pages per second and their ratio.

Memory: a list of M addresses (default 1 000 000) of which all but 1% are
recorded as written in a run log (their records name one existing file),
the rest answered 404 at once. The figure is the batch run's peak resident
memory (ru_maxrss of the child, read with wait4) less that of a batch run
over a one-address list.

A 404 does not count toward the "50 failures in a row" stop, so the run
fetches all the missing threads, where builds that counted it stopped after
50. --all-done records every address as written: the run is then the resume
alone (read the log, skip every thread, rewrite the log), the same work for
any build.
"""

import argparse
import http.server
import json
import os
import subprocess
import tempfile
import threading
import time

PARAGRAPH = (
    "<p>在树莓派上编译内核的第 {i} 段笔记：先装好交叉编译工具链，再配置 <b>defconfig</b>，"
    "然后 <code>make -j4 zImage modules dtbs</code>。Some English text with *stars* and _underscores_, "
    "a <a href=\"https://example.org/doc/{i}\">link</a> and <i>italics</i>.</p>\n"
)


def thread_page(n):
    body = "".join(PARAGRAPH.format(i=i) for i in range(330))
    body += "<ul>" + "".join("<li>item {}</li>".format(i) for i in range(40)) + "</ul>"
    return (
        "<html><head><meta charset=\"utf-8\"><title>forum</title></head><body>"
        "<h1><span id=\"thread_subject\">Thread number {n} about kernels</span></h1>"
        "<div id=\"postlist\"><div><table><tr><td class=\"pls\"><div class=\"pls\"><div class=\"pi\">"
        "<div class=\"authi\"><a>author{n}</a></div></div></div></td><td class=\"plc\"><div class=\"pcb\">"
        "<div class=\"t_fsz\"><table><tr><td class=\"t_f\">{body}</td></tr></table></div></div></td>"
        "</tr></table></div></div></body></html>"
    ).format(n=n, body=body).encode()


class Pages(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    pages = {}

    def do_GET(self):
        page = self.pages.get(self.path)
        if page is None:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(page)))
        self.end_headers()
        self.wfile.write(page)

    def log_message(self, *args):
        pass


def serve():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Pages)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def run(args, cwd):
    start = time.monotonic()
    proc = subprocess.Popen(args, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    return time.monotonic() - start, os.waitstatus_to_exitcode(status), usage.ru_maxrss / 1024.0


def speed(tool, base, pages, jobs):
    urls = ["{}/thread-{}-1-1.html".format(base, n) for n in range(1, pages + 1)]
    with tempfile.TemporaryDirectory() as scratch:
        start = time.monotonic()
        for n, url in enumerate(urls):
            _, code, _ = run([tool, "-url", url, "-out", "single-{}.md".format(n)], scratch)
            if code != 0:
                raise SystemExit("single run failed on " + url)
        single = time.monotonic() - start
        with open(os.path.join(scratch, "list.txt"), "w") as f:
            f.write("\n".join(urls) + "\n")
        batch, code, rss = run([tool, "-urls", "list.txt", "-dir", "out", "-jobs", str(jobs), "-rate", "0"], scratch)
        if code != 0:
            raise SystemExit("batch run failed: status {}".format(code))
        same = all(
            open(os.path.join(scratch, "single-{}.md".format(n)), "rb").read()
            == open(os.path.join(scratch, "out", "thread-number-{}-about-kernels.md".format(n + 1)), "rb").read()
            for n in range(pages)
        )
    return {"pages": pages, "jobs": jobs, "single_s": single, "batch_s": batch,
            "single_pages_per_s": pages / single, "batch_pages_per_s": pages / batch,
            "ratio": single / batch, "batch_peak_rss_mb": rss, "same_files": same}


def memory(tool, base, addresses, all_done):
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "out")
        os.mkdir(out)
        open(os.path.join(out, "done.md"), "w").close()
        written = addresses if all_done else addresses - addresses // 100
        with open(os.path.join(scratch, "list.txt"), "w") as lst, \
                open(os.path.join(out, "forum2md-log.jsonl"), "w") as log:
            for n in range(addresses):
                url = "{}/missing/thread-{}-1-1.html".format(base, n)
                lst.write(url + "\n")
                if n < written:
                    log.write('{{"url":"{}","status":"written","file":"done.md","title":"Thread {}",'
                              '"error":"","attempts":1,"http_status":200,"time":"2026-01-01T00:00:00Z"}}\n'
                              .format(url, n))
        with open(os.path.join(scratch, "one.txt"), "w") as f:
            f.write(base + "/missing/thread-0-1-1.html\n")
        _, _, baseline = run([tool, "-urls", "one.txt", "-dir", "one", "-rate", "0"], scratch)
        seconds, _, peak = run([tool, "-urls", "list.txt", "-dir", "out", "-rate", "0", "-jobs", "8"], scratch)
    return {"addresses": addresses, "already_written": written, "seconds": seconds,
            "peak_rss_mb": peak, "baseline_rss_mb": baseline, "added_mb": peak - baseline}


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("tool")
    p.add_argument("--pages", type=int, default=1000)
    p.add_argument("--jobs", type=int, default=8)
    p.add_argument("--addresses", type=int, default=1000000)
    p.add_argument("--json")
    p.add_argument("--all-done", action="store_true", help="record every address as written")
    p.add_argument("--memory-only", action="store_true", help="skip the speed runs")
    args = p.parse_args()
    tool = os.path.abspath(args.tool)
    Pages.pages = {"/thread-{}-1-1.html".format(n): thread_page(n) for n in range(1, args.pages + 1)}
    server = serve()
    base = "http://127.0.0.1:{}".format(server.server_address[1])
    s = None
    if not args.memory_only:
        s = speed(tool, base, args.pages, args.jobs)
    if s:
        print("{pages} pages of {kb:.0f} KB: single runs {single_pages_per_s:.1f} pages/s, batch -jobs {jobs} "
              "{batch_pages_per_s:.1f} pages/s, {ratio:.2f}x; same files: {same_files}".format(
                  kb=len(Pages.pages["/thread-1-1-1.html"]) / 1024, **s))
    m = memory(tool, base, args.addresses, args.all_done)
    print("{addresses} addresses ({already_written} written before): peak RSS {peak_rss_mb:.0f} MB, "
          "{added_mb:.0f} MB over a one-address run, {seconds:.1f} s".format(**m))
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"speed": s, "memory": m}, f, indent=2)


if __name__ == "__main__":
    main()
