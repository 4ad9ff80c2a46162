#!/usr/bin/env python3
"""Pages per second of the quillform Python module beside html2text.

    PYTHONPATH=BUILD/python /usr/bin/python3 bench/python/throughput.py \
        [CORPUS_DIR] [--match PREFIX] [--seconds S] [--threads N]

For every page of CORPUS_DIR (default bench/corpus) whose name starts with
PREFIX (default "page-"), read once and decoded to str, all in one Python
process:

- quillform.convert(page), one call after another;
- one quillform.Converter shared by a pool of N threads (default 4), each
  converting the page; the GIL is released while a page converts;
- html2text.html2text(page) (Debian's python3-html2text), one call after
  another.

Each figure is pages per second of wall time over at least S seconds
(default 3) of repeated conversions, after one warm-up conversion.
"""

import argparse
import os
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import html2text

import quillform


def rate(convert_batch, seconds):
    """Pages per second: batches of conversions until `seconds` have passed."""
    convert_batch(1)
    pages, start = 0, time.perf_counter()
    batch = 1
    while True:
        pages += convert_batch(batch)
        elapsed = time.perf_counter() - start
        if elapsed >= seconds:
            return pages / elapsed
        batch = min(batch * 2, 64)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("corpus", nargs="?", default=str(Path(__file__).resolve().parent.parent / "corpus"))
    parser.add_argument("--match", default="page-")
    parser.add_argument("--seconds", type=float, default=3.0)
    parser.add_argument("--threads", type=int, default=4)
    args = parser.parse_args()

    names = sorted(n for n in os.listdir(args.corpus) if n.startswith(args.match))
    if not names:
        sys.exit(f"no pages named {args.match}* in {args.corpus} (bench/gen_corpus.py makes them)")
    converter = quillform.Converter()
    print(f"quillform {quillform.__version__}, {os.cpu_count()} cores, {args.threads} threads\n")
    print("| page | quillform.convert | Converter, thread pool | speed-up | html2text | quillform faster by |")
    print("|---|--:|--:|--:|--:|--:|")
    with ThreadPoolExecutor(max_workers=args.threads) as pool:
        for name in names:
            page = (Path(args.corpus) / name).read_bytes().decode("utf-8", "replace")

            def single(n):
                for _ in range(n):
                    quillform.convert(page)
                return n

            def pooled(n):
                n *= args.threads
                for _ in pool.map(converter.convert, [page] * n):
                    pass
                return n

            def peer(n):
                for _ in range(n):
                    html2text.html2text(page)
                return n

            one = rate(single, args.seconds)
            many = rate(pooled, args.seconds)
            other = rate(peer, args.seconds)
            print(f"| {name} | {one:.2f}/s | {many:.2f}/s | {many / one:.2f}x | {other:.3f}/s | {one / other:.1f}x |",
                  flush=True)


if __name__ == "__main__":
    main()
