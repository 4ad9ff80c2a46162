#!/usr/bin/env python3
"""Redirect maps of a million threads: written by forum2md, loaded by nginx.

    bench/redirects_run.py FORUM2MD [--threads N] [--nginx /usr/sbin/nginx]

Makes a directory whose run log records N threads (default 1 000 000) as
written, each under its own thread id, all naming one existing post (as
bench/batch_run.py does), with 200 boards. Times `forum2md -redirects F
-dir D -o FILE` for each format (read the log, stat the posts, write the
map), then loads the nginx map with the hash sizes its comment asks for
(`nginx -t` on a configuration that includes it) and times that. Prints one
line per step, in seconds, with the map's size.
"""

import argparse
import json
import os
import re
import subprocess
import tempfile
import time


def write_log(directory, count):
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "post.md"), "w") as post:
        post.write("---\ntitle: \"p\"\n---\nbody\n")
    with open(os.path.join(directory, ".forum2md-log.jsonl"), "w") as log:
        for tid in range(1, count + 1):
            record = {"url": f"https://forum.example.com/thread-{tid}-1-1.html", "status": "written",
                      "file": "post.md", "title": f"Thread {tid}", "error": "", "attempts": 1,
                      "http_status": 200, "time": "2026-01-02T03:04:05Z",
                      "board": {"fid": str(tid % 200 + 1), "name": f"Board {tid % 200 + 1}"}}
            log.write(json.dumps(record, ensure_ascii=False) + "\n")


def timed(args):
    start = time.monotonic()
    run = subprocess.run(args, capture_output=True, text=True)
    took = time.monotonic() - start
    if run.returncode != 0:
        raise SystemExit(f"{' '.join(args)} failed ({run.returncode}): {run.stderr}")
    return took


def nginx_load(nginx, conf_map, scratch):
    text = open(conf_map).read()
    http = [line[4:] for line in text.splitlines() if line.startswith("#   map_hash_")]
    server = [line[4:] for line in text.splitlines() if line.startswith("#   if ")]
    conf = os.path.join(scratch, "nginx.conf")
    with open(conf, "w") as out:
        out.write(f"pid {scratch}/nginx.pid;\nerror_log {scratch}/error.log;\nevents {{}}\nhttp {{\n")
        out.write("\n".join(http) + f"\ninclude {conf_map};\n")
        out.write("server {\nlisten 127.0.0.1:1;\n" + "\n".join(server) + "\n}\n}\n")
    took = timed([nginx, "-t", "-q", "-p", scratch, "-e", f"{scratch}/error.log", "-c", conf])
    return took, http


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("forum2md")
    parser.add_argument("--threads", type=int, default=1_000_000)
    parser.add_argument("--nginx", default="/usr/sbin/nginx")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        posts = os.path.join(scratch, "site", "content", "posts")
        write_log(posts, args.threads)
        for fmt in ("nginx", "apache", "netlify"):
            out = os.path.join(scratch, f"map-{fmt}")
            took = timed([args.forum2md, "-redirects", fmt, "-dir", posts, "-o", out])
            print(f"{fmt}: {args.threads} threads, map of {os.path.getsize(out) / 1e6:.0f} MB written in {took:.2f} s")
        if os.access(args.nginx, os.X_OK):
            took, settings = nginx_load(args.nginx, os.path.join(scratch, "map-nginx"), scratch)
            print(f"nginx -t loads it in {took:.2f} s with {' '.join(settings)}")


if __name__ == "__main__":
    main()
