#!/usr/bin/env python3
"""Turns bench/results.json (from bench/run.py) into bench/RESULTS.md and bench/ratios.png.

Usage: bench/report.py BUILD_BIN_DIR   (the folder holding bench_chart)
"""
import json
import os
import platform
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

TARGETS = [("list ", 0.25), ("gui ", 0.5), ("extract big", 1.0), ("extract ", 0.67)]


def target(scenario):
    for prefix, t in TARGETS:
        if scenario.startswith(prefix):
            return t
    return None


def fmt_time(s):
    return f"{s * 1000:.0f} ms" if s < 10 else f"{s:.1f} s"


def fmt_mem(kb):
    return "–" if kb is None else f"{kb / 1024:.1f} MiB"


def fmt_cmd(cmd):
    # The scratch folders are the run's own; say where they were, not the whole path each time.
    return cmd.replace("/tmp/tovra2-bench/arc/", "").replace("/tmp/tovra2-bench/out", "OUT")


def sh(cmd):
    try:
        return subprocess.run(cmd, shell=True, capture_output=True, text=True).stdout.strip()
    except OSError:
        return ""


def machine():
    cpu = sh("grep -m1 'model name' /proc/cpuinfo | cut -d: -f2").strip()
    mem = sh("awk '/MemTotal/ {printf \"%.0f GiB\", $2/1048576}' /proc/meminfo")
    osname = sh(". /etc/os-release && echo $PRETTY_NAME")
    tools = [
        ("bsdtar", "bsdtar --version"), ("7zz", "7zz | sed -n 2p"), ("unzip", "unzip -v | head -1"),
        ("lhasa", "dpkg-query -W -f 'lhasa ${Version}' lhasa"), ("cabextract", "cabextract --version"),
        ("arj", "arj | sed -n 1p"), ("unar", "unar --version"), ("hyperfine", "hyperfine --version"),
    ]
    lines = [f"- CPU: {cpu}, {os.cpu_count()} cores; memory {mem}; {osname}; kernel {platform.release()}"]
    lines.append("- Peers: " + "; ".join(f"{n}: {sh(c).splitlines()[0] if sh(c) else '?'}" for n, c in tools))
    return "\n".join(lines)


def main():
    bindir = sys.argv[1] if len(sys.argv) > 1 else "build/bin"
    with open(os.path.join(HERE, "results.json")) as f:
        results = json.load(f)

    out = ["# Benchmark results", "",
           "Made by `bench/make_archives.sh` (archives), `bench/run.py build/bin` (timings, in one run) and",
           "`bench/report.py build/bin` (this page and the chart). Every time is a median on the same archive:",
           "listing and counting by hyperfine, 5 runs after a warm-up; printing 5; extracting in rounds in",
           "which ours and every peer run once each, in turn, each round starting one tool further along",
           "(mid: 3 rounds; big: 2; many: 1, so that the whole run fits in 15 minutes). The ratio is ours",
           "divided by the fastest peer in that same run. Peak memory is the maximum resident",
           "set from `/usr/bin/time`, one run each (for extraction: ours and the fastest peer).", "",
           "![ratios](ratios.png)", "", "## Machine", "", machine(), "",
           "## Summary", "",
           "| scenario | ours | ours peak | fastest peer | peer time | peer peak | ratio | target | met |",
           "|---|---:|---:|---|---:|---:|---:|---:|---|"]
    for r in results:
        med, mem = r["median"], r.get("peak_kb", {})
        ours = med.get("ours")
        peers = {k: v for k, v in med.items() if k != "ours"}
        t = target(r["scenario"])
        if peers:
            best = min(peers, key=peers.get)
            ratio = ours / peers[best]
            met = "–" if t is None else ("yes" if ratio <= t else "**no**")
            out.append(f"| {r['scenario']} | {fmt_time(ours)} | {fmt_mem(mem.get('ours'))} | {best} | "
                       f"{fmt_time(peers[best])} | {fmt_mem(mem.get(best))} | {ratio:.2f} | "
                       f"{'–' if t is None else t} | {met} |")
        elif r["scenario"].startswith("start-up"):
            out.append(f"| {r['scenario']} | {fmt_time(ours)} | – | – | – | – | – | under 0.3 s | "
                       f"{'yes' if ours < 0.3 else '**no**'} |")
        else:
            out.append(f"| {r['scenario']} | {fmt_time(ours)} | {fmt_mem(mem.get('ours'))} | – | – | – | – | "
                       f"{'–' if t is None else t} | – |")
    per_row = [r for r in results if r.get("bytes_per_row") is not None]
    if per_row:
        out += ["", "Memory per listed row in the window (peak resident size during the listing minus before, "
                "divided by the rows; target under 2 KiB):", ""]
        for r in per_row:
            b = r["bytes_per_row"]
            out.append(f"- {r['scenario']}: {b:.0f} B per row over {r['rows']:,} rows "
                       f"({'met' if b < 2048 else '**missed**'})")
    notes = os.path.join(HERE, "NOTES.md")
    if os.path.exists(notes):
        out += ["", open(notes).read().rstrip()]
    out += ["", "## Every command, median and peak memory", ""]
    for r in results:
        out += [f"### {r['scenario']}", "", "| command | median | peak |", "|---|---:|---:|"]
        for name, cmd in r["commands"].items():
            out.append(f"| `{fmt_cmd(cmd)}` | {fmt_time(r['median'][name])} | {fmt_mem(r.get('peak_kb', {}).get(name))} |")
        out.append("")
    with open(os.path.join(HERE, "RESULTS.md"), "w") as f:
        f.write("\n".join(out).rstrip() + "\n")
    subprocess.run([os.path.join(bindir, "bench_chart"), os.path.join(HERE, "results.json"),
                    os.path.join(HERE, "ratios.png")], check=True)


if __name__ == "__main__":
    main()
