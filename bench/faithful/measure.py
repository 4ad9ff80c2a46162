#!/usr/bin/env python3
"""Measures how faithfully converters keep what a reader of a page sees.

    bench/faithful/measure.py QUILLFORM [--pages N] [--seed S] [--keep DIR]

Builds a corpus from the HTML documentation installed on this machine
(rustdoc API pages and mdBook chapters under `rustc --print sysroot`, the
HTML docs of Debian packages under /usr/share/doc, npm's manual), samples it,
converts every page with

  - `quillform --gfm --faithful`,
  - `quillform --gfm` (the classic rules, for comparison),
  - `pandoc -f html -t gfm`,

renders each Markdown with `cmark-gfm --unsafe -e table -e strikethrough -e
tasklist` and compares what a reader sees on the render with the page:

  - visible words: the maximal runs of letters and digits in the text of the
    body (without script, style, template, noscript, head); block elements,
    br, cells and list items separate words, inline elements do not;
  - recall and precision of the render's words against the page's words, as
    multisets, at the 5th percentile over the pages;
  - glued words: an output word that is not on the page but splits into two
    page words; a page counts when it has one;
  - pages showing syntax: the render's text shows more of `**`, `__`, `\\`,
    `](`, a backtick, `~~`, `|`, `#` at a line start or HTML tags than the
    page's text does;
  - pages per second over the whole sample, one process per page, run one
    after the other;
  - structure: headings (h1-h6), list items, code blocks (pre), links (a
    with an address other than "" or "#"), images and tables, counted in
    the page's body and in the render; the totals over the sample side by
    side, and the share of each page's headings and links the render keeps,
    at the 5th percentile over the pages that have some.

Pages are read only at run time and never copied into the project. Pages
that are not UTF-8 are left out (pandoc reads UTF-8 only).
"""

import argparse
import collections
import html.parser
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

SKIPPED = {"script", "style", "template", "noscript", "head", "title"}
BLOCKS = {
    "address", "article", "aside", "blockquote", "body", "br", "caption", "center", "dd",
    "details", "dialog", "dir", "div", "dl", "dt", "fieldset", "figcaption", "figure",
    "footer", "form", "h1", "h2", "h3", "h4", "h5", "h6", "header", "hgroup", "hr", "html",
    "legend", "li", "main", "menu", "nav", "ol", "option", "p", "pre", "section", "summary",
    "table", "tbody", "td", "tfoot", "th", "thead", "tr", "ul",
}
VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param",
        "source", "track", "wbr"}
WORD = re.compile(r"[^\W_]+")
TAG_AS_TEXT = re.compile(r"</?[A-Za-z][A-Za-z0-9-]*(\s[^<>]*)?/?>")
MARKERS = ["**", "__", "\\", "](", "`", "~~", "|"]
STRUCTURE = ["headings", "list items", "code blocks", "links", "images", "tables"]
KIND_OF_TAG = {"h1": "headings", "h2": "headings", "h3": "headings", "h4": "headings",
               "h5": "headings", "h6": "headings", "li": "list items", "pre": "code blocks",
               "img": "images", "table": "tables"}


class VisibleText(html.parser.HTMLParser):
    """The text a reader sees, with a line break wherever a block starts or
    ends. With `whole` false only the body counts (a page); with it true
    everything does (a rendered fragment)."""

    def __init__(self, whole):
        super().__init__(convert_charrefs=True)
        self.parts = []
        self.skip = 0
        self.in_body = whole
        self.whole = whole
        self.structure = collections.Counter()

    def count(self, tag, attrs):
        if self.skip or not self.in_body:
            return
        if tag == "a":
            href = dict(attrs).get("href")
            if href is not None and href.strip() not in ("", "#"):
                self.structure["links"] += 1
        elif tag in KIND_OF_TAG:
            self.structure[KIND_OF_TAG[tag]] += 1

    def handle_starttag(self, tag, attrs):
        if tag == "body":
            self.in_body = True
        if tag in SKIPPED and tag not in VOID:
            self.skip += 1
        self.count(tag, attrs)
        if tag in BLOCKS:
            self.parts.append("\n")

    def handle_startendtag(self, tag, attrs):
        self.count(tag, attrs)
        if tag in BLOCKS:
            self.parts.append("\n")

    def handle_endtag(self, tag):
        if tag in SKIPPED and self.skip > 0:
            self.skip -= 1
        if tag in BLOCKS:
            self.parts.append("\n")
        if tag == "body" and not self.whole:
            self.in_body = False

    def handle_data(self, data):
        if self.skip == 0 and self.in_body:
            self.parts.append(data)

    def text(self):
        return "".join(self.parts)


def visible_text(markup, whole):
    """The visible text and the structure counts of `markup`."""
    p = VisibleText(whole)
    try:
        p.feed(markup)
        p.close()
    except Exception:  # a page the stdlib parser gives up on still counts
        pass
    return p.text(), p.structure


def words(text):
    return WORD.findall(text)


def syntax_counts(text):
    counts = {m: text.count(m) for m in MARKERS}
    counts["# at line start"] = sum(1 for line in text.split("\n") if line.lstrip().startswith("#"))
    counts["tags"] = len(TAG_AS_TEXT.findall(text))
    return counts


def compare(page_text, out_text):
    pw, ow = words(page_text), words(out_text)
    pc, oc = collections.Counter(pw), collections.Counter(ow)
    common = sum((pc & oc).values())
    recall = common / len(pw) if pw else 1.0
    precision = common / len(ow) if ow else (1.0 if not pw else 0.0)
    glued = []
    for w in oc:
        if w in pc or len(w) < 2:
            continue
        if any(w[:i] in pc and w[i:] in pc for i in range(1, len(w))):
            glued.append(w)
    ps, os_ = syntax_counts(page_text), syntax_counts(out_text)
    shown = [k for k in os_ if os_[k] > ps[k]]
    return {
        "recall": recall,
        "precision": precision,
        "glued": glued,
        "shown": shown,
        "tags": max(0, os_["tags"] - ps["tags"]),
    }


def run(cmd, data, timeout=120):
    start = time.perf_counter()
    try:
        res = subprocess.run(cmd, input=data, capture_output=True, timeout=timeout)
        code = res.returncode
        out = res.stdout
    except subprocess.TimeoutExpired:
        code, out = "timeout", b""
    return code, out, time.perf_counter() - start


def corpus(pages, seed):
    """A sample of the installed documentation, by source."""
    sources = {}
    try:
        sysroot = subprocess.run(["rustc", "--print", "sysroot"], capture_output=True,
                                 text=True).stdout.strip()
    except OSError:
        sysroot = ""
    rust = os.path.join(sysroot, "share/doc/rust/html") if sysroot else ""
    api, book = [], []
    if rust and os.path.isdir(rust):
        for root, _, files in os.walk(rust):
            rel = os.path.relpath(root, rust)
            top = rel.split(os.sep)[0]
            for f in files:
                if not f.endswith(".html"):
                    continue
                path = os.path.join(root, f)
                if top in ("std", "core", "alloc", "proc_macro", "test"):
                    api.append(path)
                elif f not in ("print.html", "searchindex.html", "404.html", "toc.html"):
                    book.append(path)
    sources["rustdoc API"] = api
    sources["mdBook"] = book
    deb = []
    for root, _, files in os.walk("/usr/share/doc"):
        if root.startswith(rust) if rust else False:
            continue
        deb.extend(os.path.join(root, f) for f in files if f.endswith((".html", ".htm")))
    sources["Debian docs"] = deb
    npm = "/usr/lib/node_modules/npm/docs/output"
    sources["npm manual"] = [os.path.join(r, f) for r, _, fs in os.walk(npm) for f in fs
                             if f.endswith(".html")]
    rng = random.Random(seed)
    share = {"rustdoc API": 0.35, "mdBook": 0.25, "Debian docs": 0.25, "npm manual": 0.15}
    sample = []
    for name, files in sources.items():
        files = sorted(f for f in files if os.path.isfile(f) and not os.path.islink(f))
        want = min(len(files), max(1, int(pages * share[name])))
        sample.extend((name, f) for f in rng.sample(files, want) if files)
    return sample


def percentile(values, p):
    if not values:
        return float("nan")
    values = sorted(values)
    k = (len(values) - 1) * p / 100.0
    lo, hi = int(k), min(int(k) + 1, len(values) - 1)
    return values[lo] + (values[hi] - values[lo]) * (k - lo)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("quillform")
    ap.add_argument("--pages", type=int, default=400)
    ap.add_argument("--seed", type=int, default=13)
    ap.add_argument("--keep", help="keep Markdown and renders of every page in this directory")
    ap.add_argument("--worst", type=int, default=0, help="list the N pages of lowest recall")
    ap.add_argument("--only", help="run only the converters whose name holds this text")
    args = ap.parse_args()
    for tool in ("pandoc", "cmark-gfm"):
        if shutil.which(tool) is None:
            sys.exit(f"measure: {tool} is not installed (scripts/install-deps bench)")

    converters = {
        "quillform --gfm --faithful": [args.quillform, "--gfm", "--faithful"],
        "quillform --gfm": [args.quillform, "--gfm"],
        "pandoc -f html -t gfm": ["pandoc", "-f", "html", "-t", "gfm"],
    }
    if args.only:
        converters = {k: v for k, v in converters.items() if args.only in k}
    render = ["cmark-gfm", "--unsafe", "-e", "table", "-e", "strikethrough", "-e", "tasklist"]

    pages = []
    for source, path in corpus(args.pages, args.seed):
        with open(path, "rb") as f:
            data = f.read()
        try:
            text = data.decode("utf-8")
        except UnicodeDecodeError:
            continue
        page_text, page_structure = visible_text(text, whole=False)
        if not words(page_text):
            continue
        pages.append((source, path, data, page_text, page_structure))
    print(f"{len(pages)} pages:", dict(collections.Counter(s for s, *_ in pages)))

    keep = args.keep
    if keep:
        os.makedirs(keep, exist_ok=True)
    results = {}
    for name, cmd in converters.items():
        rows, crashes, seconds = [], 0, 0.0
        for i, (source, path, data, page_text, page_structure) in enumerate(pages):
            code, md, took = run(cmd, data)
            seconds += took
            if code != 0:
                crashes += 1
                print(f"  {name}: exit {code} on {path}", file=sys.stderr)
            _, rendered, _ = run(render, md)
            out_text, out_structure = visible_text(rendered.decode("utf-8", "replace"), whole=True)
            r = compare(page_text, out_text)
            r["page structure"] = page_structure
            r["structure"] = out_structure
            r["path"] = path
            r["source"] = source
            rows.append(r)
            if keep:
                stem = os.path.join(keep, f"{i:04d}-" + name.split()[0] + ("-f" if "faithful" in name else ""))
                with open(stem + ".md", "wb") as f:
                    f.write(md)
                with open(stem + ".txt", "w") as f:
                    f.write(path + "\n" + repr(r) + "\n")
        results[name] = (rows, crashes, seconds)

    print()
    print("| converter | recall p5 | precision p5 | pages with glued words | pages showing syntax "
          "| tags shown | crashes | pages/s |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|")
    for name, (rows, crashes, seconds) in results.items():
        rec = percentile([r["recall"] for r in rows], 5)
        pre = percentile([r["precision"] for r in rows], 5)
        glued = sum(1 for r in rows if r["glued"])
        shown = sum(1 for r in rows if r["shown"])
        tags = sum(r["tags"] for r in rows)
        print(f"| {name} | {rec:.3f} | {pre:.3f} | {glued} | {shown} | {tags} | {crashes} "
              f"| {len(rows) / seconds:.1f} |")

    print()
    print("Structure, summed over the pages (the page's count, then each render's):")
    print()
    print("| | page | " + " | ".join(results) + " |")
    print("|---|---:|" + "---:|" * len(results))
    for kind in STRUCTURE:
        page_total = sum(p[4][kind] for p in pages)
        cells = [f"{sum(r['structure'][kind] for r in rows):,}".replace(",", " ")
                 for rows, _, _ in results.values()]
        print(f"| {kind} | {page_total:,} | ".replace(",", " ") + " | ".join(cells) + " |")
    for kind in ("headings", "links"):
        cells = []
        for rows, _, _ in results.values():
            shares = [min(r["structure"][kind], r["page structure"][kind]) / r["page structure"][kind]
                      for r in rows if r["page structure"][kind]]
            cells.append(f"{percentile(shares, 5):.3f}")
        print(f"| {kind} kept, p5 of pages | | " + " | ".join(cells) + " |")

    print()
    print("What the pages showing syntax show (pages per marker):")
    for name, (rows, _, _) in results.items():
        c = collections.Counter(k for r in rows for k in r["shown"])
        print(f"  {name}: " + ", ".join(f"{k} {v}" for k, v in c.most_common()))
    if args.worst:
        for name, (rows, _, _) in results.items():
            print(f"\nLowest recall, {name}:")
            for r in sorted(rows, key=lambda r: r["recall"])[: args.worst]:
                print(f"  {r['recall']:.3f} {r['precision']:.3f} {r['path']} glued={r['glued'][:5]} "
                      f"shown={r['shown']}")
            print(f"Pages with glued words or syntax shown, {name}:")
            for r in rows:
                if r["glued"] or r["shown"]:
                    print(f"  {r['path']} glued={r['glued'][:5]} shown={r['shown']}")


if __name__ == "__main__":
    main()
