#!/usr/bin/env python3
"""Dragging 1,000 small entries out of the window: from the drag's start to its text/uri-list.

Builds a ZIP (Python's zipfile, deflated) and an LZH (lha, when installed) of 1,000 files of 100 to
400 bytes of text each, with a fixed seed, then runs build/bin/drag_bench on each: the real main
window offscreen, every row selected, a drag started as the mouse starts it, timed to the moment
the drag goes to the desktop with every member extracted into the private temporary folder. For
scale, the usual tools extract the same archive into an empty folder, each pinned to the same two
CPUs (taskset -c 0,1) as ours. Target: under 1 s.

    python3 bench/drag_bench.py [BINDIR] [--runs N]
"""
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

ENTRIES = 1000


def have(tool):
    return shutil.which(tool) is not None


def make_files(root):
    rng = random.Random(31)
    words = ["alpha", "beta", "gamma", "delta", "ファイル", "書庫", "text", "line"]
    names = []
    for i in range(ENTRIES):
        name = f"file{i:04d}.txt"
        size = rng.randint(100, 400)
        text = ""
        while len(text.encode()) < size:
            text += rng.choice(words) + " "
        with open(os.path.join(root, name), "w", encoding="utf-8") as f:
            f.write(text + "\n")
        names.append(name)
    return names


def time_peer(command, runs):
    times = []
    for _ in range(runs):
        dest = tempfile.mkdtemp(prefix="drag-peer-")
        cmd = [c.replace("{dest}", dest) for c in command]
        start = time.perf_counter()
        subprocess.run(["taskset", "-c", "0,1"] + cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=True)
        times.append((time.perf_counter() - start) * 1000)
        shutil.rmtree(dest)
    return statistics.median(times), max(times)


def main():
    args = sys.argv[1:]
    runs = 7
    if "--runs" in args:
        i = args.index("--runs")
        runs = int(args[i + 1])
        del args[i:i + 2]
    bindir = os.path.abspath(args[0] if args else os.path.join(os.path.dirname(__file__), "..", "build", "bin"))
    work = tempfile.mkdtemp(prefix="drag-bench-")
    try:
        src = os.path.join(work, "src")
        os.makedirs(src)
        names = make_files(src)
        archives = []
        zip_path = os.path.join(work, "small1000.zip")
        with zipfile.ZipFile(zip_path, "w", zipfile.ZIP_DEFLATED) as z:
            for n in names:
                z.write(os.path.join(src, n), n)
        archives.append((zip_path, [["unzip", "-qo", zip_path, "-d", "{dest}"],
                                    ["bsdtar", "-xf", zip_path, "-C", "{dest}"],
                                    ["7zz", "x", "-y", "-o{dest}", zip_path]]))
        if have("lha"):
            lzh_path = os.path.join(work, "small1000.lzh")
            subprocess.run(["lha", "aq", lzh_path] + names, cwd=src, check=True)
            archives.append((lzh_path, [["lha", "xqw={dest}", lzh_path],
                                        ["bsdtar", "-xf", lzh_path, "-C", "{dest}"],
                                        ["7zz", "x", "-y", "-o{dest}", lzh_path]]))
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=work)
        os.chmod(work, 0o700)
        print(f"| archive | ours: drag start to uri-list (median / slowest of {runs}) | peers extracting to a folder (median) |")
        print("|---|---:|---|")
        for path, peers in archives:
            out = subprocess.run(["taskset", "-c", "0,1", os.path.join(bindir, "drag_bench"), bindir, path,
                                  "--runs", str(runs)], env=env, capture_output=True, text=True, check=True).stdout
            last = out.strip().splitlines()[-1]
            sys.stderr.write(out)
            median = float(last.split("median ")[1].split(" ms")[0])
            slowest = float(last.split("slowest ")[1].split(" ms")[0])
            peer_texts = []
            for command in peers:
                if not have(command[0]):
                    continue
                m, _ = time_peer(command, runs)
                peer_texts.append(f"{command[0]} {m:.0f} ms")
            print(f"| {os.path.basename(path)} ({ENTRIES} files) | {median:.0f} / {slowest:.0f} ms | "
                  f"{', '.join(peer_texts)} |")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
