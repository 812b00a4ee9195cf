#!/usr/bin/env python3
"""Turns bench/results.json (from bench/run.py) into bench/RESULTS.md and bench/ratios.png.

Usage: bench/report.py BUILD_BIN_DIR [--results FILE] [--md FILE] [--png FILE]
  BUILD_BIN_DIR holds bench_chart; the files default to bench/results.json, bench/RESULTS.md and
  bench/ratios.png.
"""
import json
import os
import platform
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# Ratio targets by the scenario's first words, for rows that do not carry their own "target".
TARGETS = [("list ", 0.25), ("gui ", 0.5), ("extract big", 1.0), ("extract ", 0.67)]
# Targets on a figure of ours alone, for rows that do not carry their own "limits".
LIMITS = [("extract many", {"peak_kb": 16 * 1024}), ("gui list many", {"bytes_per_row": 2048}),
          ("start-up", {"seconds": 0.3})]


def own_or_prefix(row, key, table, default):
    """The row's own `key`, else the entry of `table` for the row's first words (rows of older
    runs carry none), else `default`."""
    if key in row:
        return row[key]
    return next((value for prefix, value in table if row["scenario"].startswith(prefix)), default)


def target(row):
    return own_or_prefix(row, "target", TARGETS, None)


def limits(row):
    return own_or_prefix(row, "limits", LIMITS, {})


def ratio(row):
    """(ratio, what it divides by, that time, the name whose peak goes beside it) or None: ours over
    the sum of the medians the row names in "versus", else over the fastest peer's."""
    med = row["median"]
    if "ours" not in med:
        return None
    if "versus" in row:
        if not all(v in med for v in row["versus"]):
            return None
        base = sum(med[v] for v in row["versus"])
        return med["ours"] / base, " + ".join(row["versus"]), base, row["versus"][0]
    peers = {k: v for k, v in med.items() if not k.startswith("ours")}
    if not peers:
        return None
    best = min(peers, key=peers.get)
    return med["ours"] / peers[best], best, peers[best], best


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


def met(ok):
    return "yes" if ok else "**no**"


def main():
    args = sys.argv[1:]
    paths = {"--results": os.path.join(HERE, "results.json"), "--md": os.path.join(HERE, "RESULTS.md"),
             "--png": os.path.join(HERE, "ratios.png")}
    positional = []
    while args:
        a = args.pop(0)
        if a in paths and args:
            paths[a] = os.path.abspath(args.pop(0))
        else:
            positional.append(a)
    bindir = positional[0] if positional else "build/bin"
    with open(paths["--results"]) as f:
        results = json.load(f)

    chart = os.path.relpath(paths["--png"], os.path.dirname(paths["--md"]))
    out = ["# Benchmark results", "",
           "Made by `bench/make_archives.sh` (archives), `bench/run.py build/bin` (timings, in one run; a",
           "part can be measured again with `--only`) and `bench/report.py build/bin` (this page and the",
           "chart). Every time is a median on the same archive: listing and counting the many archives by",
           "hyperfine, 5 runs after a warm-up; printing 5; extracting in rounds in which ours and every",
           "peer run once each, in turn, each round starting one tool further along (mid and usrinclude: 3",
           "rounds; big: 2; many: 1), and so are the million listings (3 rounds), the machine baselines",
           "(many: 2 rounds, else 3) and deleting (3), so that the whole run fits in about 35 minutes.",
           "The ratio is ours divided by the fastest peer in that same run, or where the row names it, by",
           "the machine's own limit or our own delete of one member. Peak memory is the maximum resident",
           "set from `/usr/bin/time`, one run each (for extraction and the million listings: ours and the",
           "fastest peer).", "",
           f"![ratios]({chart})", "", "## Machine", "", machine(), "",
           "## Summary", "",
           "| scenario | ours | ours peak | fastest peer | peer time | peer peak | ratio | target | met |",
           "|---|---:|---:|---|---:|---:|---:|---:|---|"]
    for r in results:
        med, mem = r["median"], r.get("peak_kb", {})
        ours = med.get("ours")
        t = target(r)
        rt = ratio(r)
        if rt:
            value, best, base, peak_of = rt
            out.append(f"| {r['scenario']} | {fmt_time(ours)} | {fmt_mem(mem.get('ours'))} | {best} | "
                       f"{fmt_time(base)} | {fmt_mem(mem.get(peak_of))} | {value:.2f} | "
                       f"{'–' if t is None else t} | {'–' if t is None else met(value <= t)} |")
        elif "seconds" in limits(r):
            lim = limits(r)["seconds"]
            out.append(f"| {r['scenario']} | {fmt_time(ours)} | {fmt_mem(mem.get('ours'))} | – | – | – | – | "
                       f"at most {lim:g} s | {met(ours <= lim)} |")
        else:
            out.append(f"| {r['scenario']} | {fmt_time(ours)} | {fmt_mem(mem.get('ours'))} | – | – | – | – | "
                       f"{'–' if t is None else t} | – |")
    machine_rows = [r for r in results if r.get("own_time")]
    if machine_rows:
        out += ["", "Against the machine (the rows named `/ bare writer` and `/ decode + bare writer`): in rounds,",
                "ours extracting the archive (`bench_driver extract`), `bare_writer` making the same folders and",
                "files with the same bytes from memory with plain mkdir/open/write/close on as many threads as",
                "our extraction uses (one a usable CPU, at most 8; the bytes are read from an extraction made",
                "beforehand, before its clock starts), and `decode_bench` decoding every file entry into",
                "memory with the same decoders and no file written (on the same threads where the reader",
                "decodes entries at once). Each of the three times its own work, without process start or",
                "loading the libraries. Many and mid files: ours over the bare writer, target 1.3. The big",
                "member: ours over decoding plus writing it, target 1.15.", ""]
        for r in machine_rows:
            m = r["median"]
            out.append(f"- {r['scenario']}: ours {fmt_time(m['ours'])}, bare writer "
                       f"{fmt_time(m['bare writer']) if 'bare writer' in m else '–'}, decode only "
                       f"{fmt_time(m['decode only']) if 'decode only' in m else '–'}")
    data = next((r["data"] for r in results if r.get("data") and not r.get("real")), None)
    if data:
        left = f"; {data['left_out']} links left out" if data.get("left_out") else ""
        out += ["", f"Real data (the rows named `usrinclude`): this machine's /usr/include, {data['files']:,} files "
                f"of {data['bytes'] / 1e6:.1f} MB in all{left}, packed by zip, jlha, gcab and arj as the generated "
                "sets are; target 0.5 of the fastest peer, wall clock."]
    real = {}
    for r in results:
        if r.get("real") and r.get("data"):
            real.setdefault(r["real"], r["data"])
    if real:
        shapes = {"realsmall": "Python's library and other packages' scripts and data",
                  "realbig": "the six largest shared libraries", "realmixed": "/usr/share/doc and /usr/share/locale/ja"}
        out += ["", "More real data (the rows named `realsmall`, `realbig`, `realmixed`; bench/gen_data.py's REAL_SETS),",
                "each packed by zip (deflate, and `-Z bzip2`), jlha (-lh5-, -lh7-), gcab and arj. Ours and every",
                "peer run pinned to the same CPUs with taskset, one round each; targets 0.5 of the fastest peer on",
                "two CPUs, 0.8 on one, peak memory under 16 MiB (ours), and listing a cabinet 0.5 of",
                "`cabextract -l`:", ""]
        for name, d in real.items():
            left = f", {d['left_out']} left out" if d.get("left_out") else ""
            out.append(f"- {name}: {shapes.get(name, name)}, {d['files']:,} files of {d['bytes'] / 1e6:.1f} MB{left}")
    deletes = [r for r in results if r["scenario"].startswith("delete ")]
    for r in deletes:
        m = r["median"]
        one = f" (ratio {m['ours'] / m['ours (delete 1)']:.2f})" if "ours (delete 1)" in m else ""
        out += ["", f"{r['scenario']}: every tenth file of many.lzh named in one delete command, against "
                "rewriting the archive: a plain copy of the file through read and write, synced as the delete "
                "syncs (target 2; the room is for what a safe delete adds: walking the headers and reading the "
                "new file back). Our delete of one member, which differs from it only in the names looked up, "
                f"took {fmt_time(m['ours (delete 1)']) if 'ours (delete 1)' in m else '–'}{one}."
                + (f" Check run: `{r['check']}`." if r.get("check") else "")]
    peaks = [r for r in results if "peak_kb" in limits(r)]
    if peaks:
        out += ["", "Peak memory held flat in the entry count (maximum resident set of `bench_driver`, from",
                "`/usr/bin/time`):", ""]
        for r in peaks:
            kb, lim = r.get("peak_kb", {}).get("ours"), limits(r)["peak_kb"]
            out.append(f"- {r['scenario']}: {fmt_mem(kb)} against {fmt_mem(lim)} "
                       f"({'–' if kb is None else ('met' if kb <= lim else '**missed**')})")
    per_row = [r for r in results if r.get("bytes_per_row") is not None]
    if per_row:
        out += ["", "Memory per listed row in the window (peak resident size during the listing minus before, "
                "divided by the rows):", ""]
        for r in per_row:
            b = r["bytes_per_row"]
            lim = limits(r).get("bytes_per_row")
            verdict = "" if lim is None else f", target at most {lim:,} B ({'met' if b <= lim else '**missed**'})"
            out.append(f"- {r['scenario']}: {b:.0f} B per row over {r['rows']:,} rows{verdict}")
    notes = os.path.join(HERE, "NOTES.md")
    if os.path.exists(notes):
        out += ["", open(notes).read().rstrip()]
    out += ["", "## Every command, median and peak memory", ""]
    for r in results:
        out += [f"### {r['scenario']}", "", "| command | median | peak |", "|---|---:|---:|"]
        for name, cmd in r["commands"].items():
            out.append(f"| `{fmt_cmd(cmd)}` | {fmt_time(r['median'][name]) if name in r['median'] else '–'} | {fmt_mem(r.get('peak_kb', {}).get(name))} |")
        out.append("")
    with open(paths["--md"], "w") as f:
        f.write("\n".join(out).rstrip() + "\n")
    subprocess.run([os.path.join(bindir, "bench_chart"), paths["--results"], paths["--png"]], check=True)


if __name__ == "__main__":
    main()
