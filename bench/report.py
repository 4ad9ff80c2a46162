#!/usr/bin/env python3
"""Prints the benchmark summary tables in Markdown:

    bench/report.py PIPELINE_JSON [TOOL_RUN_JSON]

PIPELINE_JSON is pipeline_bench's --benchmark_out (JSON format),
TOOL_RUN_JSON what bench/tool_run.py --json wrote. Times are CPU times of
the benchmark thread; MB is 10^6 bytes of the input page.
"""

import json
import re
import sys

CONVERT_GROWTH_LIMIT = 12  # convert time at 10*n over the time at n
CONVERT_PARSE_LIMIT = 0.5  # convert time over parse time, realistic pages
RSS_LIMIT = 10  # peak RSS of a whole run over the page size


def to_ms(bench):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[bench.get("time_unit", "ns")]
    return bench["cpu_time"] * scale


def load_pipeline(path):
    """{page: {stage: (ms, page_bytes)}}"""
    with open(path) as f:
        data = json.load(f)
    pages = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" or "error_occurred" in b and b["error_occurred"]:
            continue
        stage, _, page = b["name"].partition("/")
        pages.setdefault(page, {})[stage] = (to_ms(b), b.get("page_bytes", 0))
    return pages


def mbps(size, ms):
    return size / 1e6 / (ms / 1e3) if ms > 0 else float("inf")


def fmt(x, digits=1):
    return "-" if x is None else ("%.*f" % (digits, x))


def realistic_table(pages, tool):
    out = ["| page | size | gumbo MB/s | parse MB/s | convert MB/s | parse+convert MB/s "
           "| convert/parse | whole run MB/s | peak RSS MB | peak RSS / page | (peak - baseline) / page |",
           "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    names = sorted((p for p in pages if p.startswith("page-")),
                   key=lambda p: pages[p].get("parse", (0, 0))[1])
    for name in names:
        st = pages[name]
        size = st.get("parse", (0, 0))[1]
        rate = lambda s: mbps(size, st[s][0]) if s in st else None
        ratio = st["convert"][0] / st["parse"][0] if "convert" in st and "parse" in st else None
        run = tool.get(name, {})
        mark = "" if ratio is None or ratio <= CONVERT_PARSE_LIMIT else " (over %.1f)" % CONVERT_PARSE_LIMIT
        rss = run.get("rss_per_page_byte")
        rss_mark = "" if rss is None or rss <= RSS_LIMIT else " (over %d)" % RSS_LIMIT
        out.append("| %s | %.2f MB | %s | %s | %s | %s | %s%s | %s | %s | %s%s | %s |" % (
            name, size / 1e6, fmt(rate("gumbo")), fmt(rate("parse")), fmt(rate("convert")),
            fmt(rate("pipeline")), fmt(ratio, 2), mark, fmt(run.get("mb_per_s"), 2),
            fmt(run["peak_rss_bytes"] / 1e6 if "peak_rss_bytes" in run else None),
            fmt(rss, 1), rss_mark, fmt(run.get("rss_over_baseline_per_page_byte"), 1)))
    return out


def hostile_table(pages):
    shapes = {}
    for name in pages:
        m = re.match(r"hostile-(.+)-(\d+)$", name)
        if m:
            shapes.setdefault(m.group(1), []).append((int(m.group(2)), name))
    out = ["| shape | n | parse ms at n | at 10n | growth | convert ms at n | at 10n | growth "
           "| gumbo share of parse+convert at 10n |",
           "|---|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for shape in sorted(shapes):
        sizes = sorted(shapes[shape])
        if len(sizes) < 2:
            continue
        (n, small), (_, big) = sizes[0], sizes[-1]
        s, b = pages[small], pages[big]
        get = lambda st, k: st[k][0] if k in st else None
        grow = lambda a, c: c / a if a and c else None
        conv_growth = grow(get(s, "convert"), get(b, "convert"))
        mark = "" if conv_growth is None or conv_growth <= CONVERT_GROWTH_LIMIT else " (over %d)" % CONVERT_GROWTH_LIMIT
        share = None
        if get(b, "gumbo") is not None and get(b, "pipeline"):
            share = 100 * get(b, "gumbo") / get(b, "pipeline")
        out.append("| %s | %d | %s | %s | %s | %s | %s | %s%s | %s |" % (
            shape, n, fmt(get(s, "parse"), 2), fmt(get(b, "parse"), 1),
            fmt(grow(get(s, "parse"), get(b, "parse"))), fmt(get(s, "convert"), 2),
            fmt(get(b, "convert"), 1), fmt(conv_growth), mark,
            "-" if share is None else "%.0f%%" % share))
    return out


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    pages = load_pipeline(argv[1])
    tool = {}
    if len(argv) > 2:
        with open(argv[2]) as f:
            tool = {r["page"]: r for r in json.load(f)}
    print("### Realistic pages\n")
    print("\n".join(realistic_table(pages, tool)))
    print("\n### Hostile shapes (n and 10n)\n")
    print("\n".join(hostile_table(pages)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
