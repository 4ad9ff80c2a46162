#!/usr/bin/env python3
"""Whole forum2md runs beside the peer converters, on the same pages.

    bench/peers.py FORUM2MD [CORPUS_DIR] [--runs N] [--match PREFIX]
                   [--timeout SECONDS] [--json OUT]

For every page of CORPUS_DIR whose name starts with PREFIX (default "page-"),
the first post's body (the first `td` of class `t_f`, its own tags included)
is cut out of the page once, and then, round after round (N rounds, default
3), one after the other:

- forum2md fetches the whole page from 127.0.0.1 and writes its post, as in
  bench/tool_run.py;
- `python3 -m html2text BODY utf-8` (Debian's python3-html2text);
- `pandoc -f html -t commonmark BODY`.

Each figure is the best (shortest) wall time of the N runs of a whole
process, the best CPU time (user + system: steadier than wall time on a
busy machine) and the highest peak RSS, both reported by GNU time. The
speed-up of forum2md over a peer is the peer's wall time on the body over
forum2md's wall time on the whole page. --json writes the figures to OUT.
"""

import html.parser
import os
import sys
import tempfile

# Debian's python3-html2text is installed for the system's interpreter.
DEBIAN_PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tool_run import finish, measure, pages_from_args, serve  # noqa: E402


class FirstPostBody(html.parser.HTMLParser):
    """Finds the source span of the first <td class="... t_f ...">."""

    def __init__(self):
        super().__init__(convert_charrefs=False)
        self.start = None  # (line, column) of its start tag
        self.end = None  # (line, column) of its end tag
        self.depth = 0  # open td elements inside it

    def handle_starttag(self, tag, attrs):
        if tag != "td" or self.end is not None:
            return
        if self.start is not None:
            self.depth += 1
            return
        classes = (dict(attrs).get("class") or "").split()
        if "t_f" in classes:
            self.start = self.getpos()

    def handle_endtag(self, tag):
        if tag != "td" or self.start is None or self.end is not None:
            return
        if self.depth > 0:
            self.depth -= 1
            return
        self.end = self.getpos()


def post_body(page):
    """The first post's body HTML of `page` (text), or the page when it has none."""
    finder = FirstPostBody()
    finder.feed(page)
    finder.close()
    if finder.start is None or finder.end is None:
        return page
    starts = [0]  # offset of each line, counted in "\n" as the parser does
    nl = page.find("\n")
    while nl >= 0:
        starts.append(nl + 1)
        nl = page.find("\n", nl + 1)
    begin = starts[finder.start[0] - 1] + finder.start[1]
    close = starts[finder.end[0] - 1] + finder.end[1]
    stop = page.index(">", close) + 1  # the end tag itself
    return page[begin:stop]


def main():
    args, pages = pages_from_args(__doc__, "peers")
    if pages is None:
        return 1

    server = serve(args.corpus)
    port = server.server_address[1]
    results = []
    print("%-12s %-10s %10s %10s %10s %9s %9s %10s" % ("page", "converter", "input MB", "best s",
                                                       "best CPU s", "MB/s", "peak MB", "speed-up"))
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "post.md")
        for page in pages:
            name = page[:-len(".html")]
            path = os.path.join(args.corpus, page)
            with open(path, encoding="utf-8", errors="replace") as f:
                body = post_body(f.read())
            body_path = os.path.join(scratch, name + "-body.html")
            with open(body_path, "w", encoding="utf-8") as f:
                f.write(body)
            page_bytes = os.path.getsize(path)
            body_bytes = os.path.getsize(body_path)
            tools = [
                ("forum2md", page_bytes,
                 [args.binary, "-url", "http://127.0.0.1:%d/%s" % (port, page), "-out", out]),
                ("html2text", body_bytes, [DEBIAN_PYTHON, "-m", "html2text", body_path, "utf-8"]),
                ("pandoc", body_bytes, ["pandoc", "-f", "html", "-t", "commonmark", body_path]),
            ]
            walls = {t[0]: [] for t in tools}
            cpus = {t[0]: [] for t in tools}
            peaks = {t[0]: 0 for t in tools}
            failed = {}
            for _ in range(args.runs):
                for tool, _, argv in tools:  # alternating, one process at a time
                    if tool in failed:
                        continue
                    wall, cpu, peak, code, _ = measure(argv, args.timeout)
                    if code != 0:
                        failed[tool] = "exit %d" % code
                        continue
                    walls[tool].append(wall)
                    cpus[tool].append(cpu)
                    peaks[tool] = max(peaks[tool], peak)
            ours = min(walls["forum2md"]) if walls["forum2md"] else None
            ours_cpu = min(cpus["forum2md"]) if cpus["forum2md"] else None
            for tool, size, _ in tools:
                r = {"page": name, "converter": tool, "input_bytes": size, "page_bytes": page_bytes}
                if tool in failed:
                    r["error"] = failed[tool]
                    print("%-12s %-10s FAILED %s" % (name, tool, failed[tool]))
                else:
                    best = min(walls[tool])
                    cpu = min(cpus[tool])
                    r.update({"best_wall_s": best, "best_cpu_s": cpu, "mb_per_s": size / best / 1e6,
                              "peak_rss_bytes": peaks[tool]})
                    if ours and tool != "forum2md":
                        r["speedup_of_forum2md"] = best / ours
                        r["cpu_speedup_of_forum2md"] = cpu / ours_cpu
                    print("%-12s %-10s %10.2f %10.3f %10.3f %9.2f %9.1f %10s" % (
                        name, tool, size / 1e6, best, cpu, size / best / 1e6, peaks[tool] / 1e6,
                        "%.2f x" % (best / ours) if ours and tool != "forum2md" else "-"))
                results.append(r)
    return finish(server, args, results)


if __name__ == "__main__":
    sys.exit(main())
