#!/usr/bin/env python3
"""Prints the benchmark summary tables in Markdown and draws the chart:

    bench/report.py PIPELINE_JSON [TOOL_RUN_JSON [PEERS_JSON [CHART_SVG]]]

PIPELINE_JSON is pipeline_bench's --benchmark_out (JSON format),
TOOL_RUN_JSON what bench/tool_run.py --json wrote, PEERS_JSON what
bench/peers.py --json wrote. With CHART_SVG, an SVG chart of throughput and
peak memory by page size is drawn there with matplotlib. Times of the
stages are CPU times of the benchmark thread; MB is 10^6 bytes of the input.
"""

import json
import re
import sys

CONVERT_GROWTH_LIMIT = 12  # convert time at 10*n over the time at n
CONVERT_PARSE_LIMIT = 0.5  # convert time over parse time, realistic pages
RSS_LIMIT = 12  # peak RSS of a whole run over the page size
PEER_SPEEDUP_GOAL = 3  # whole run against html2text on the post body
PARSER_SHARE_GOAL = 0.6  # whole run throughput over the parser's alone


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


def realistic_table(pages, tool, peers):
    out = ["| page | size | gumbo MB/s | gumbo+arena MB/s | parse MB/s | convert MB/s "
           "| parse+convert MB/s | convert/parse | whole run MB/s | whole run / gumbo+arena "
           "| same, CPU time | peak RSS MB | peak RSS / page | (peak - baseline) / page |",
           "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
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
        share = None
        if run.get("mb_per_s") and rate("gumbo-arena"):
            share = run["mb_per_s"] / rate("gumbo-arena")
        share_mark = "" if share is None or share >= PARSER_SHARE_GOAL else " (under %.1f)" % PARSER_SHARE_GOAL
        # The whole run's best CPU time from the side-by-side runs: steadier
        # than wall time when the machine is busy.
        cpu_share = None
        ours = peers.get(name, {}).get("forum2md", {})
        if ours.get("best_cpu_s") and rate("gumbo-arena"):
            cpu_share = size / ours["best_cpu_s"] / 1e6 / rate("gumbo-arena")
        out.append("| %s | %.2f MB | %s | %s | %s | %s | %s | %s%s | %s | %s%s | %s | %s | %s%s | %s |" % (
            name, size / 1e6, fmt(rate("gumbo")), fmt(rate("gumbo-arena")), fmt(rate("parse")),
            fmt(rate("convert")), fmt(rate("pipeline")), fmt(ratio, 2), mark,
            fmt(run.get("mb_per_s"), 2), fmt(share, 2), share_mark, fmt(cpu_share, 2),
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


def load_peers(path):
    """{page: {converter: record}}"""
    with open(path) as f:
        rows = json.load(f)
    peers = {}
    for r in rows:
        peers.setdefault(r["page"], {})[r["converter"]] = r
    return peers


def peers_table(peers):
    out = ["| page | converter | input | best wall s | best CPU s | MB/s of its input | peak RSS MB "
           "| forum2md faster by (wall) | (CPU) |",
           "|---|---|---:|---:|---:|---:|---:|---:|---:|"]
    for name in sorted(peers, key=lambda p: next(iter(peers[p].values()))["page_bytes"]):
        for conv in ("forum2md", "html2text", "pandoc"):
            r = peers[name].get(conv)
            if r is None:
                continue
            what = "whole page, whole run" if conv == "forum2md" else "first post body"
            if "error" in r:
                out.append("| %s | %s | %s | failed: %s | | | | | |" % (name, conv, what, r["error"]))
                continue
            speed = r.get("speedup_of_forum2md")
            mark = ""
            if conv == "html2text" and speed is not None and speed < PEER_SPEEDUP_GOAL:
                mark = " (under %d)" % PEER_SPEEDUP_GOAL
            out.append("| %s | %s | %s, %.2f MB | %.3f | %.3f | %.2f | %.1f | %s%s | %s |" % (
                name, conv, what, r["input_bytes"] / 1e6, r["best_wall_s"], r["best_cpu_s"],
                r["mb_per_s"], r["peak_rss_bytes"] / 1e6,
                "-" if speed is None else "%.2f x" % speed, mark,
                "-" if "cpu_speedup_of_forum2md" not in r else "%.2f x" % r["cpu_speedup_of_forum2md"]))
    return out


def draw_chart(pages, peers, path):
    """Throughput and peak memory by page size, side by side, as SVG."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    names = sorted((p for p in peers if p.startswith("page-")),
                   key=lambda p: next(iter(peers[p].values()))["page_bytes"])
    if not names:
        return
    labels = [n[len("page-"):].upper().replace("K", " KB").replace("M", " MB") for n in names]

    def peer(conv, key, scale=1.0):
        vals = []
        for n in names:
            r = peers[n].get(conv, {})
            vals.append(r[key] * scale if key in r else 0)
        return vals

    def stage_rate(stage):
        vals = []
        for n in names:
            ms, size = pages.get(n, {}).get(stage, (0, 0))
            vals.append(mbps(size, ms) if ms else 0)
        return vals

    # Every throughput is the converter's own input over its time: the whole
    # page for forum2md and the parser, the first post's body for the peers.
    speed = [
        ("forum2md, whole run", peer("forum2md", "mb_per_s")),
        ("parser alone (arena)", stage_rate("gumbo-arena")),
        ("parser alone (malloc)", stage_rate("gumbo")),
        ("html2text, post body", peer("html2text", "mb_per_s")),
        ("pandoc, post body", peer("pandoc", "mb_per_s")),
    ]
    memory = [
        ("forum2md, whole run", peer("forum2md", "peak_rss_bytes", 1e-6)),
        ("html2text, post body", peer("html2text", "peak_rss_bytes", 1e-6)),
        ("pandoc, post body", peer("pandoc", "peak_rss_bytes", 1e-6)),
    ]
    colors = {"forum2md, whole run": "#1f77b4", "parser alone (arena)": "#7fb3d5",
              "parser alone (malloc)": "#c6dbef", "html2text, post body": "#ff7f0e",
              "pandoc, post body": "#2ca02c"}

    fig, (left, right) = plt.subplots(1, 2, figsize=(11, 5.2))
    for ax, series, title, unit in ((left, speed, "Throughput (higher is better)", "MB/s"),
                                    (right, memory, "Peak memory (lower is better)", "MB")):
        width = 0.8 / len(series)
        for i, (label, vals) in enumerate(series):
            xs = [x + (i - (len(series) - 1) / 2) * width for x in range(len(names))]
            bars = ax.bar(xs, vals, width, label=label, color=colors[label])
            ax.bar_label(bars, labels=[("%.3g" if v < 1000 else "%.0f") % v if v else "" for v in vals], fontsize=7, padding=1)
        ax.set_xticks(range(len(names)), labels)
        ax.set_xlabel("thread page")
        ax.set_ylabel(unit)
        ax.set_yscale("log")
        ax.set_title(title, fontsize=11)
        ax.legend(fontsize=8, loc="upper center", bbox_to_anchor=(0.5, -0.2), ncol=2)
    sizes = [next(iter(peers[n].values()))["page_bytes"] / 1e6 for n in names]
    right.plot(range(len(names)), [RSS_LIMIT * s for s in sizes], "k_", markersize=30,
               label="%d x page" % RSS_LIMIT)
    right.legend(fontsize=8, loc="upper center", bbox_to_anchor=(0.5, -0.2), ncol=2)
    fig.tight_layout()
    fig.savefig(path, metadata={"Date": None} if path.endswith(".svg") else None)
    plt.close(fig)


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    pages = load_pipeline(argv[1])
    tool = {}
    if len(argv) > 2:
        with open(argv[2]) as f:
            tool = {r["page"]: r for r in json.load(f)}
    peers = load_peers(argv[3]) if len(argv) > 3 else {}
    print("### Realistic pages\n")
    print("\n".join(realistic_table(pages, tool, peers)))
    if peers:
        print("\n### Side by side with the peers\n")
        print("\n".join(peers_table(peers)))
    print("\n### Hostile shapes (n and 10n)\n")
    print("\n".join(hostile_table(pages)))
    if len(argv) > 4 and peers:
        draw_chart(pages, peers, argv[4])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
