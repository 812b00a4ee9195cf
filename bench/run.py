#!/usr/bin/env python3
"""Times Tovra2's archiver libraries against the peer tools, on the same archives, in one run.

Usage: bench/run.py BUILD_BIN_DIR [BENCH_ROOT]   (BENCH_ROOT as made by bench/make_archives.sh)

Each scenario runs our command and every peer's on the same archive and records the medians:
listings with hyperfine (several runs after a warm-up, with bash's start-up subtracted), extractions
in rounds in which every tool runs once, in turn. Peak memory is measured once per command with
/usr/bin/time. Results go to bench/results.json; bench/report.py turns them into RESULTS.md.
"""
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))

LIST_PEERS = {
    "zip": {"bsdtar -tvf": "bsdtar -tvf {a}", "7zz l": "7zz l {a}", "unzip -l": "unzip -l {a}", "lsar": "lsar {a}"},
    "lzh": {"bsdtar -tvf": "bsdtar -tvf {a}", "7zz l": "7zz l {a}", "lhasa l": "lhasa l {a}", "lsar": "lsar {a}"},
    "cab": {"bsdtar -tvf": "bsdtar -tvf {a}", "7zz l": "7zz l {a}", "cabextract -l": "cabextract -l {a}", "lsar": "lsar {a}"},
    "arj": {"7zz l": "7zz l {a}", "arj l": "arj l {a}", "lsar": "lsar {a}"},
}
EXTRACT_PEERS = {
    "zip": {"bsdtar -xf": "bsdtar -xf {a} -C {o}", "7zz x": "7zz x -y -o{o} {a}", "unzip -o -q": "unzip -o -q {a} -d {o}",
            "unar": "unar -q -f -o {o} {a}"},
    "lzh": {"bsdtar -xf": "bsdtar -xf {a} -C {o}", "7zz x": "7zz x -y -o{o} {a}", "lhasa x": "cd {o} && lhasa xq {a}",
            "unar": "unar -q -f -o {o} {a}"},
    "cab": {"bsdtar -xf": "bsdtar -xf {a} -C {o}", "7zz x": "7zz x -y -o{o} {a}", "cabextract": "cabextract -q -d {o} {a}",
            "unar": "unar -q -f -o {o} {a}"},
    "arj": {"7zz x": "7zz x -y -o{o} {a}", "arj x": "cd {o} && arj x -y {a}", "unar": "unar -q -f -o {o} {a}"},
}
ARCHIVES = {
    "many": {"zip": "many.zip", "lzh": "many.lzh", "cab": "many.cab", "arj": "many.arj"},
    "mid": {"zip": "mid.zip", "lzh": "mid.lzh", "cab": "mid.cab", "arj": "mid.arj"},
    "big": {"zip": "big.zip", "lzh": "big-lh5.lzh", "lzh-lh7": "big-lh7.lzh", "cab": "big.cab", "arj": "big.arj"},
}


def have(cmd):
    return shutil.which(cmd.split()[0]) is not None


def hyperfine(commands, runs, prepare=None, warmup=1):
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as tmp:
        path = tmp.name
    # Through bash, whose start-up hyperfine measures and subtracts, so "cd dir && tool" works too.
    args = ["hyperfine", "-i", "--shell=bash", "--runs", str(runs), "--warmup", str(warmup), "--export-json", path,
            "--style", "none"]
    if prepare:
        args += ["--prepare", prepare]
    for name, cmd in commands.items():
        args += ["-n", name, cmd]
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
    with open(path) as f:
        data = json.load(f)
    os.unlink(path)
    return {r["command"]: r["median"] for r in data["results"]}


def alternate(commands, rounds, prepare, start=0):
    """Runs every command once per round, in turn, each after `prepare`; the median per command.

    hyperfine runs all of one command's runs before the next command's, so the first command
    always followed the previous scenario's last tool (and whatever that tool left the system
    doing). Here each round starts one command further along (the first at `start`), so no tool
    always goes first.
    Extractions take hundreds of milliseconds, so timing `bash -c` whole adds about 1%."""
    names = list(commands)
    times = {name: [] for name in names}
    for r in range(rounds):
        for i in range(len(names)):
            name = names[(start + r + i) % len(names)]
            subprocess.run(prepare, shell=True, check=False)
            began = time.perf_counter()
            subprocess.run(["bash", "-c", commands[name]], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           check=False)
            times[name].append(time.perf_counter() - began)
    return {name: statistics.median(t) for name, t in times.items()}


def peak_kb(cmd, prepare=None):
    if prepare:
        subprocess.run(prepare, shell=True, check=False)
    r = subprocess.run(["/usr/bin/time", "-f", "%M", "bash", "-c", cmd + " >/dev/null 2>&1"],
                       capture_output=True, text=True)
    try:
        return int(r.stderr.strip().splitlines()[-1])
    except (ValueError, IndexError):
        return None


def main():
    bindir = os.path.abspath(sys.argv[1])
    root = sys.argv[2] if len(sys.argv) > 2 else "/tmp/tovra2-bench"
    arc = os.path.join(root, "arc")
    out = os.path.join(root, "out")
    driver = os.path.join(bindir, "bench_driver")
    results = []

    # The window listings first: after hundreds of megabytes extracted by every tool, memory the
    # system hands out afresh was markedly slower for a while, and the listings touch the most of it.
    gui = os.path.join(bindir, "gui_bench")
    for kind, name in ARCHIVES["many"].items():
        a = os.path.join(arc, name)
        cmd = f"{gui} {bindir} list {a} --runs 5 --peers"
        text = subprocess.run(cmd, shell=True, capture_output=True, text=True).stdout
        m = re.search(r"gui-list .*?: ([0-9.]+) ms median of \d+, (\d+) rows", text)
        if not m:
            print("gui_bench failed:", cmd, text, flush=True)
            continue
        med = {"ours": float(m.group(1)) / 1000}
        cmds = {"ours": cmd}
        for pm in re.finditer(r"^peer (.+?)\s+([0-9.]+) ms$", text, re.M):
            med[pm.group(1)] = float(pm.group(2)) / 1000
            cmds[pm.group(1)] = f"{pm.group(1)} {a}"
        row = re.search(r"memory: rss \+(-?\d+) KiB \((-?[0-9.]+) B/row\), peak \+(-?\d+) KiB \((-?[0-9.]+) B/row\)", text)
        results.append({"scenario": f"gui list many {kind}", "median": med, "peak_kb": {}, "commands": cmds,
                        "rows": int(m.group(2)),
                        "bytes_per_row": float(row.group(4)) if row else None})
        print(json.dumps(med), "gui", kind, flush=True)

    for scale, kinds in ARCHIVES.items():
        for kind, name in kinds.items():
            a = os.path.join(arc, name)
            if not os.path.exists(a):
                continue
            base = kind.split("-")[0]
            if scale == "many":
                cmds = {"ours": f"{driver} {bindir} list {a}", "ours (check + count)": f"{driver} {bindir} count {a}"}
                cmds.update({k: v.format(a=a) for k, v in LIST_PEERS[base].items() if have(v)})
                med = hyperfine(cmds, 5)
                mem = {k: peak_kb(c) for k, c in cmds.items()}
                count = "ours (check + count)"
                peers = [k for k in cmds if not k.startswith("ours")]
                results.append({"scenario": f"list {scale} {kind}",
                                "median": {k: med[k] for k in ["ours"] + peers},
                                "peak_kb": {k: mem[k] for k in ["ours"] + peers},
                                "commands": {k: cmds[k] for k in ["ours"] + peers}})
                results.append({"scenario": f"count {scale} {kind}",
                                "median": {"ours": med[count], **{k: med[k] for k in peers}},
                                "peak_kb": {"ours": mem[count], **{k: mem[k] for k in peers}},
                                "commands": {"ours": cmds[count], **{k: cmds[k] for k in peers}}})
            prep = f"rm -rf {out} && mkdir -p {out}"
            cmds = {"ours": f"{driver} {bindir} extract {a} {out}/"}
            cmds.update({k: v.format(a=a, o=out) for k, v in EXTRACT_PEERS[base].items() if have(v.split("&&")[-1].strip())})
            # No warm-up: the page cache is warm from the listing and the other tools anyway.
            # Hundreds of megabytes or 100,000 files a run, for every tool: few rounds, and peak
            # memory only for ours and the fastest peer, or the whole run would not fit in 15 minutes.
            # A single big run was at the mercy of the previous run's half-gigabyte being freed:
            # two rounds there. mid is quick enough for a third round, whose median stands against
            # one slow run.
            # Each scenario starts its first round at another tool, so ours is not always first.
            med = alternate(cmds, {"many": 1, "mid": 3}.get(scale, 2), prep, start=len(results))
            best = min((k for k in med if k != "ours"), key=med.get, default=None)
            mem = {k: peak_kb(cmds[k], prep) for k in ("ours", best) if k}
            results.append({"scenario": f"extract {scale} {kind}", "median": med, "peak_kb": mem, "commands": cmds})
            print(json.dumps(results[-1]["median"]), scale, kind, flush=True)

    for kind, name in {"lzh": "view.lzh", "zip": "view.zip", "arj": "view.arj"}.items():
        a = os.path.join(arc, name)
        cmds = {"ours": f"{driver} {bindir} print {a} view.txt"}
        med = hyperfine(cmds, 5)
        results.append({"scenario": f"print 600KB {kind}", "median": med, "peak_kb": {"ours": peak_kb(cmds["ours"])},
                        "commands": cmds})

    cmd = f"{gui} {bindir} startup --runs 10"
    text = subprocess.run(cmd, shell=True, capture_output=True, text=True).stdout
    m = re.search(r"startup .*?: ([0-9.]+) ms median", text)
    if m:
        results.append({"scenario": "start-up to window shown", "median": {"ours": float(m.group(1)) / 1000},
                        "peak_kb": {}, "commands": {"ours": cmd}})

    with open(os.path.join(HERE, "results.json"), "w") as f:
        json.dump(results, f, indent=1)
    shutil.rmtree(out, ignore_errors=True)


if __name__ == "__main__":
    main()
