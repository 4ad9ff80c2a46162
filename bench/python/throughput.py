#!/usr/bin/env python3
"""Pages per second of the quillform Python module beside html2text.

    PYTHONPATH=BUILD/python /usr/bin/python3 bench/python/throughput.py \
        [CORPUS_DIR] [--match PREFIX] [--seconds S] [--threads N]

For every page of CORPUS_DIR (default bench/corpus) whose name starts with
PREFIX (default "page-"), read once and decoded to str, all in one Python
process:

- quillform.convert(page), one call after another;
- one quillform.Converter, one call after another from one thread;
- the same Converter shared by a pool of N threads (default 4), each
  converting the page; the GIL is released while a page converts, so the
  pool over the one thread is how far conversions scale;
- html2text.html2text(page) (Debian's python3-html2text), one call after
  another; left out with --no-peer or when html2text is not installed.

Each figure is pages per second of wall time over at least S seconds
(default 3) of repeated conversions, after one warm-up conversion.
"""

import argparse
import os
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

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
    parser.add_argument("--no-peer", action="store_true", help="do not time html2text")
    args = parser.parse_args()
    html2text = None
    if not args.no_peer:
        try:
            import html2text
        except ImportError:
            print("(html2text is not installed: its columns are left out)")

    names = sorted(n for n in os.listdir(args.corpus) if n.startswith(args.match))
    if not names:
        sys.exit(f"no pages named {args.match}* in {args.corpus} (bench/gen_corpus.py makes them)")
    converter = quillform.Converter()
    print(f"quillform {quillform.__version__}, {os.cpu_count()} cores, {args.threads} threads\n")
    print(f"| page | quillform.convert | Converter, 1 thread | Converter, {args.threads} threads | speed-up"
          " | html2text | quillform faster by |")
    print("|---|--:|--:|--:|--:|--:|--:|")
    with ThreadPoolExecutor(max_workers=args.threads) as pool:
        for name in names:
            page = (Path(args.corpus) / name).read_bytes().decode("utf-8", "replace")

            def single(n):
                for _ in range(n):
                    quillform.convert(page)
                return n

            def alone(n):
                for _ in range(n):
                    converter.convert(page)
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
            shared_one = rate(alone, args.seconds)
            many = rate(pooled, args.seconds)
            peer_columns = "| - | - |"
            if html2text is not None:
                other = rate(peer, args.seconds)
                peer_columns = f"| {other:.3f}/s | {one / other:.1f}x |"
            print(f"| {name} | {one:.2f}/s | {shared_one:.2f}/s | {many:.2f}/s | {many / shared_one:.2f}x "
                  + peer_columns, flush=True)


if __name__ == "__main__":
    main()
