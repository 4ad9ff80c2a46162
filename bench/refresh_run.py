#!/usr/bin/env python3
"""A refresh of a living forum against a full rerun, served from memory on 127.0.0.1.

    bench/refresh_run.py FORUM2MD [--threads N] [--boards B] [--per-page P] [--changed C] [--jobs J] [--json OUT]

The forum has N threads (default 10 000) on B boards (default 10), P rows a
board page (default 20), latest post first, each thread a page of its first
post and two replies. After a first `-forum ... -replies -meta` run, C
threads (default 10) get one more reply each; then

- `-forum ... -refresh` reads the boards again and converts the changed
  threads, and
- `-forum ... -rediscover -force`, the only way before, reads every board
  page and converts every thread again,

each into its own copy of the first run's directory. The script prints, for
each, the requests (board pages, thread pages) and the wall time.
"""

import argparse
import http.server
import json
import re
import shutil
import subprocess
import tempfile
import threading
import time


class Forum:
    def __init__(self, threads, boards, per_page):
        self.per_page = per_page
        self.threads = {}  # tid -> [fid, replies, last minute]
        for tid in range(1, threads + 1):
            self.threads[tid] = [1 + tid % boards, 2, tid]
        self.lock = threading.Lock()
        self.counts = {"board": 0, "thread": 0, "index": 0}

    def listed(self, fid):
        ids = [t for t, v in self.threads.items() if v[0] == fid]
        return sorted(ids, key=lambda t: -self.threads[t][2])

    def index(self):
        fids = sorted({v[0] for v in self.threads.values()})
        rows = "".join(
            f'<tr><td><h2><a href="forum-{f}-1.html">Board {f}</a></h2></td>'
            f'<td class="fl_i"><span class="xi2">{len(self.listed(f))}</span></td></tr>' for f in fids)
        return f'<html><body><table class="fl_tb">{rows}</table></body></html>'

    def board(self, fid, page):
        ids = self.listed(fid)
        pages = max(1, (len(ids) + self.per_page - 1) // self.per_page)
        html = [f'<html><body><div class="bm_h"><span>主题: <strong class="xi1">{len(ids)}</strong></span>'
                f'<h1><a href="forum-{fid}-1.html">Board {fid}</a></h1></div><div class="pg"><strong>{page}</strong>'
                f'<label><span title="{pages}"> / {pages}</span></label>']
        if page < pages:
            html.append(f'<a href="forum-{fid}-{page + 1}.html" class="nxt">Next</a>')
        html.append('</div><table>')
        for tid in ids[(page - 1) * self.per_page: page * self.per_page]:
            _, replies, minute = self.threads[tid]
            html.append(
                f'<tbody id="normalthread_{tid}"><tr><th><a href="thread-{tid}-1-1.html" class="s xst">Thread {tid}</a>'
                f'</th><td class="by"><em>2020-1-1</em></td><td class="num"><a class="xi2">{replies}</a><em>9</em></td>'
                f'<td class="by"><em><a>{shown(minute)}</a></em></td></tr></tbody>')
        return "".join(html) + "</table></body></html>"

    def thread(self, tid):
        _, replies, minute = self.threads[tid]
        posts = [post(tid * 100, "2020-1-1 10:00", f"First post of thread {tid}.")]
        for r in range(1, replies + 1):
            posts.append(post(tid * 100 + r, shown(minute if r == replies else r), f"Reply {r} to {tid}."))
        return (f'<html><body><h1><span id="thread_subject">Thread {tid}</span></h1><div id="postlist">'
                + "".join(posts) + "</div></body></html>")


def shown(minute):
    return f"2020-{1 + minute // 40000}-{1 + minute // 1440 % 28} {minute // 60 % 24}:{minute % 60:02d}"


def post(pid, when, text):
    return (f'<div id="post_{pid}"><table><tr><td class="pls"><div class="pls"><div class="pi"><div class="authi">'
            f'<a>kim</a></div></div></div></td><td class="plc"><div class="pi"><div class="authi">'
            f'<em id="authorposton{pid}">发表于 {when}</em></div></div><div class="pcb"><div class="t_fsz"><table><tr>'
            f'<td class="t_f" id="postmessage_{pid}"><p>{text}</p></td></tr></table></div></div></td></tr></table></div>')


def serve(forum):
    board = re.compile(r"^/forum-(\d+)-(\d+)\.html$")
    thread = re.compile(r"^/thread-(\d+)-1-1\.html$")

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_GET(self):
            with forum.lock:
                if self.path == "/forum.php":
                    forum.counts["index"] += 1
                    body = forum.index()
                elif m := board.match(self.path):
                    forum.counts["board"] += 1
                    body = forum.board(int(m[1]), int(m[2]))
                elif (m := thread.match(self.path)) and int(m[1]) in forum.threads:
                    forum.counts["thread"] += 1
                    body = forum.thread(int(m[1]))
                else:
                    body = None
            if body is None:
                self.send_response(404)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            data = body.encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def run(tool, forum, port, posts, jobs, more):
    with forum.lock:
        forum.counts = {"board": 0, "thread": 0, "index": 0}
    args = [tool, "-forum", f"http://127.0.0.1:{port}/forum.php", "-dir", posts, "-rate", "0", "-jobs", str(jobs),
            "-replies", "-meta"] + more
    start = time.monotonic()
    done = subprocess.run(args, capture_output=True, text=True)
    seconds = time.monotonic() - start
    if done.returncode != 0:
        raise SystemExit(f"{' '.join(more)}: status {done.returncode}\n{done.stderr[-2000:]}")
    with forum.lock:
        counts = dict(forum.counts)
    return {"seconds": round(seconds, 2), **counts}


def main():
    p = argparse.ArgumentParser()
    p.add_argument("tool")
    p.add_argument("--threads", type=int, default=10000)
    p.add_argument("--boards", type=int, default=10)
    p.add_argument("--per-page", type=int, default=20)
    p.add_argument("--changed", type=int, default=10)
    p.add_argument("--jobs", type=int, default=8)
    p.add_argument("--json")
    a = p.parse_args()
    forum = Forum(a.threads, a.boards, a.per_page)
    server = serve(forum)
    port = server.server_address[1]
    with tempfile.TemporaryDirectory() as scratch:
        first = f"{scratch}/first"
        results = {"first": run(a.tool, forum, port, first, a.jobs, [])}
        # Changed threads spread over the boards and their pages.
        step = max(1, a.threads // a.changed)
        for n, tid in enumerate([min(a.threads, 1 + n * step + n) for n in range(a.changed)]):
            forum.threads[tid][1] += 1
            forum.threads[tid][2] = a.threads + 100 + n
        for name, flags in (("refresh", ["-refresh"]), ("force", ["-rediscover", "-force"])):
            copy = f"{scratch}/{name}"
            shutil.copytree(first, copy, symlinks=True)
            results[name] = run(a.tool, forum, port, copy, a.jobs, flags)
    server.shutdown()
    for name, r in results.items():
        print(f"{name:8} {r['seconds']:8.2f} s  {r['index'] + r['board']:6} listing pages  {r['thread']:6} thread pages")
    if a.json:
        with open(a.json, "w") as f:
            json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()
