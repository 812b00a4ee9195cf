#!/usr/bin/env python3
"""Extraction and listing of the kinds read through libarchive (tar.gz, 7z, tar), ours against
bsdtar, 7zz and unar, every command pinned to the same two CPUs (taskset) and run in alternating
rounds, so that a machine's drift falls on all of them alike. Prints one line a row: the medians,
ours / bsdtar, the fastest peer, and the peaks of memory (one more run each under /usr/bin/time).

Usage: bench/libarchive_kinds.py BUILD_BIN ARCHIVE_DIR [ROUNDS] [CPUS]
  (the archives are made by bench/make_archives.sh: many.tar.gz, many.7z, big.tar.gz, big.7z, many.tar)
"""
import os
import shutil
import statistics
import subprocess
import sys
import time

bindir, arcdir = sys.argv[1], sys.argv[2]
rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
cpus = sys.argv[4] if len(sys.argv) > 4 else "13,14"
scratch = os.environ.get("BENCH_SCRATCH", "/tmp/tovra2-bench/out-libarchive")


def pinned(cmd):
    return ["taskset", "-c", cpus] + cmd


def run(cmd, dest=None):
    if dest:
        shutil.rmtree(dest, ignore_errors=True)
        os.makedirs(dest)
    subprocess.run(["sync"])
    t = time.monotonic()
    p = subprocess.run(pinned(cmd), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    took = time.monotonic() - t
    return took, p.returncode


def peak_kb(cmd, dest=None):
    if dest:
        shutil.rmtree(dest, ignore_errors=True)
        os.makedirs(dest)
    p = subprocess.run(["/usr/bin/time", "-f", "%M"] + pinned(cmd), stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, text=True)
    return int(p.stderr.strip().splitlines()[-1])


def extract_tools(archive, dest):
    tools = {
        "ours": [f"{bindir}/bench_driver", bindir, "extract", archive, dest + "/"],
        "bsdtar": ["bsdtar", "-xf", archive, "-C", dest],
        "7zz": ["7zz", "x", "-y", "-bd", "-o" + dest, archive],
        "unar": ["unar", "-q", "-f", "-o", dest, archive],
    }
    if archive.endswith(".tar.gz"):
        # 7zz unpacks only the gzip layer of a .tar.gz with x; its two-step form would be another tool.
        del tools["7zz"]
    return tools


def list_tools(archive):
    return {
        "ours": [f"{bindir}/bench_driver", bindir, "list", archive],
        "bsdtar": ["bsdtar", "-tvf", archive],
        "7zz": ["7zz", "l", archive],
        "unar": ["lsar", "-l", archive],
    }


def row(name, tools, dest=None):
    times = {k: [] for k in tools}
    rcs = {}
    for r in range(rounds):
        order = list(tools) if r % 2 == 0 else list(reversed(list(tools)))
        for k in order:
            took, rc = run(tools[k], dest)
            times[k].append(took)
            rcs[k] = rc
    med = {k: statistics.median(v) for k, v in times.items()}
    peaks = {k: peak_kb(tools[k], dest) for k in tools}
    peers = {k: v for k, v in med.items() if k != "ours"}
    fastest = min(peers, key=peers.get)
    print(f"{name}\tours {med['ours']:.2f}s\tbsdtar {med['bsdtar']:.2f}s\tratio {med['ours'] / med['bsdtar']:.2f}"
          f"\tfastest {fastest} {peers[fastest]:.2f}s\t"
          + "\t".join(f"{k} {med[k]:.2f}s rc={rcs[k]} peak {peaks[k] / 1024:.1f}MiB" for k in tools), flush=True)


which = sys.argv[5].split(",") if len(sys.argv) > 5 else ["many.tar.gz", "many.7z", "big.tar.gz", "big.7z", "list:many.tar"]
for name in which:
    if name.startswith("list:"):
        a = os.path.join(arcdir, name[5:])
        row("list " + name[5:], list_tools(a))
    else:
        a = os.path.join(arcdir, name)
        row("extract " + name, extract_tools(a, scratch), scratch)
