#!/usr/bin/env python3
"""Times Tovra2's archiver libraries against the peer tools and the machine, on the same archives, in one run.

Usage: bench/run.py BUILD_BIN_DIR [BENCH_ROOT] [--only SET,SET...] [--results FILE]
  BENCH_ROOT as made by bench/make_archives.sh (default /tmp/tovra2-bench).
  --only runs those sets of scenarios and replaces only their rows in the results file, so that a
  part can be measured again; the sets, in the order a whole run takes them:
    gui         the window's listing of the many archives (gui_bench), against the listing tools
    guimillion  the window's listing of million.zip and million.lzh, and its column sort
    list        listing and counting the many archives through the libraries (bench_driver)
    extract     extracting the many, mid and big archives
    print       printing a 600 KB member
    startup     program start to the first paint
    usrinclude  extracting the system's own headers (real data) in all four kinds
    real        the three further real sets (small files, big libraries, mixed documentation) in every
                kind and both ZIP methods, extracted on two CPUs and on one, ours and every peer
                pinned to the same CPUs; and the real cabinets listed against cabextract -l
    baseline    the many, mid and big extractions against the machine: the same files written from
                memory with plain system calls (bare_writer), and the decoders alone (decode_bench)
    delete      deleting 10,000 of the 100,000 members of many.lzh, against deleting one
    million     listing and counting million.zip and million.lzh, and extracting them (memory)
    handover    a second start of the program handing an archive to the running window: from its
                start until the window lists the archive (target 300 ms)
    cli         the program's command line for scripts: tovra2 --extract of the many, mid and big
                archives against bench_driver extract (whole processes, both pinned to two CPUs),
                and tovra2 --list of a one-entry archive from process start
  --results FILE: where the rows go (default bench/results.json).
  Sets whose archives or tools are missing are skipped with a message.

Each scenario runs our command and every peer's on the same archive and records the medians:
listings with hyperfine (several runs after a warm-up, with bash's start-up subtracted), extractions
in rounds in which every tool runs once, in turn. Peak memory is measured once per command with
/usr/bin/time. bench/report.py turns the results into RESULTS.md and the chart.
"""
import json
import os
import re
import shlex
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


def own_seconds(text):
    """The time a bench tool reports for its work alone: the second word of its first line
    ("extract 0.412 ...", "bare-write 0.187 ...", "decode 0.298 ..."); None when there is none."""
    m = re.match(r"\S+ ([0-9.]+)", text)
    return float(m.group(1)) if m else None


def pinned_argv(argv, pin):
    """`argv` run on the two CPUs of CLI_CPUS when `pin` is set (and taskset is there)."""
    return ["taskset", "-c", CLI_CPUS] + argv if pin and have("taskset") else argv


def alternate(commands, rounds, prepare, start=0, own_time=(), pin=False):
    """Runs every command once per round, in turn, each after `prepare`; the median per command.

    hyperfine runs all of one command's runs before the next command's, so the first command
    always followed the previous scenario's last tool (and whatever that tool left the system
    doing). Here each round starts one command further along (the first at `start`), so no tool
    always goes first.
    Extractions take hundreds of milliseconds, so timing `bash -c` whole adds about 1%.
    Commands named in `own_time` are bench tools that time their own work (without process start
    and loading the libraries): their figure is taken, and a run that prints none is left out."""
    names = list(commands)
    times = {name: [] for name in names}
    for r in range(rounds):
        for i in range(len(names)):
            name = names[(start + r + i) % len(names)]
            subprocess.run(prepare, shell=True, check=False)
            began = time.perf_counter()
            # Only a bench tool's one line is read; every other output goes where a listing's
            # thousands of lines cost nothing to write.
            out = subprocess.PIPE if name in own_time else subprocess.DEVNULL
            done = subprocess.run(pinned_argv(["bash", "-c", commands[name]], pin), stdout=out, stderr=subprocess.DEVNULL, text=True,
                                  check=False)
            took = time.perf_counter() - began
            if name not in own_time:
                times[name].append(took)
            elif done.returncode == 0 and own_seconds(done.stdout) is not None:
                times[name].append(own_seconds(done.stdout))
            else:
                print(f"bench: no time from {commands[name]}", flush=True)
    return {name: statistics.median(t) for name, t in times.items() if t}


def peak_kb(cmd, prepare=None, pin=False):
    if prepare:
        subprocess.run(prepare, shell=True, check=False)
    r = subprocess.run(pinned_argv(["/usr/bin/time", "-f", "%M", "bash", "-c", cmd + " >/dev/null 2>&1"], pin),
                       capture_output=True, text=True)
    try:
        return int(r.stderr.strip().splitlines()[-1])
    except (ValueError, IndexError):
        return None


SETS = ["gui", "guimillion", "list", "extract", "print", "startup", "usrinclude", "real", "baseline", "delete", "million",
        "handover", "cli"]

# The two CPUs the command-line rows pin both commands to; TOVRA2_BENCH_CPUS names others where
# these are busy.
CLI_CPUS = os.environ.get("TOVRA2_BENCH_CPUS", "0,1")

# The window's column sort on a million rows: gui_bench's switch that asks for it, and the line it
# then prints (the time in milliseconds in the first group). The switch is passed only when
# gui_bench's usage names it.
GUI_SORT_SWITCH = "--sort"
GUI_SORT_LINE = re.compile(r"^gui-sort\b.*?([0-9.]+) ms", re.M)

# Listing a million entries: the peers that could be the fastest. lsar took 5-15 times the fastest
# peer's time on the 100,000-entry archives (and 150-270 MiB), 7zz 6 times bsdtar's on many.lzh;
# at ten times the entries each would add minutes and could not win.
MILLION_LIST_SKIP = {"zip": {"lsar"}, "lzh": {"lsar", "7zz l"}}

# Peak memory targets (KiB) of the extractions whose memory is to stay flat in the entry count.
FLAT_PEAK_KB = 16 * 1024


class Bench:
    def __init__(self, bindir, root):
        self.bindir = bindir
        self.root = root
        self.arc = os.path.join(root, "arc")
        self.out = os.path.join(root, "out")
        self.driver = os.path.join(bindir, "bench_driver")
        self.gui = os.path.join(bindir, "gui_bench")
        self.results = []
        self.set = None

    def add(self, row):
        row["set"] = self.set
        self.results.append(row)
        print(json.dumps(row["median"]), row["scenario"], flush=True)

    def archive(self, name):
        """The archive's path, or None (with a message) when make_archives.sh did not make it."""
        a = os.path.join(self.arc, name)
        if os.path.exists(a):
            return a
        print(f"bench: {a} is missing, skipped", flush=True)
        return None

    def tool(self, name):
        path = os.path.join(self.bindir, name)
        if os.access(path, os.X_OK):
            return path
        print(f"bench: {path} is not built, skipped", flush=True)
        return None

    def prep(self):
        return f"rm -rf {self.out} && mkdir -p {self.out}"

    def extract_row(self, scenario, a, kind, rounds, cpus=None, peer_peak=True, **extra):
        """Ours and every installed peer extracting `a` in alternating rounds; peak memory for ours
        and the fastest peer. With `cpus`, every command runs pinned to those CPUs (its whole
        shell, so a peer's `cd dir && tool` is pinned too)."""
        base = kind.split("-")[0]
        cmds = {"ours": f"{self.driver} {self.bindir} extract {a} {self.out}/"}
        cmds.update({k: v.format(a=a, o=self.out) for k, v in EXTRACT_PEERS[base].items()
                     if have(v.split("&&")[-1].strip())})
        if cpus:
            cmds = {k: pinned(cpus, v) for k, v in cmds.items()}
        # Each scenario starts its first round at another tool, so ours is not always first.
        med = alternate(cmds, rounds, self.prep(), start=len(self.results))
        best = min((k for k in med if k != "ours"), key=med.get, default=None) if peer_peak else None
        mem = {k: peak_kb(cmds[k], self.prep()) for k in ("ours", best) if k}
        self.add({"scenario": scenario, "median": med, "peak_kb": mem, "commands": cmds, **extra})

    def gui_list(self, scenario, a, args, **extra):
        """One gui_bench listing; the row, or None when gui_bench failed."""
        cmd = f"{self.gui} {self.bindir} list {a} {args}"
        text = subprocess.run(cmd, shell=True, capture_output=True, text=True).stdout
        m = re.search(r"gui-list .*?: ([0-9.]+) ms median of \d+, (\d+) rows", text)
        if not m:
            print("gui_bench failed:", cmd, text, flush=True)
            return None, text
        med = {"ours": float(m.group(1)) / 1000}
        cmds = {"ours": cmd}
        for pm in re.finditer(r"^peer (.+?)\s+([0-9.]+) ms$", text, re.M):
            med[pm.group(1)] = float(pm.group(2)) / 1000
            cmds[pm.group(1)] = f"{pm.group(1)} {a}"
        row = re.search(r"memory: rss \+(-?\d+) KiB \((-?[0-9.]+) B/row\), peak \+(-?\d+) KiB \((-?[0-9.]+) B/row\)", text)
        result = {"scenario": scenario, "median": med, "peak_kb": {}, "commands": cmds, "rows": int(m.group(2)),
                  "bytes_per_row": float(row.group(4)) if row else None, **extra}
        self.add(result)
        return result, text


def run_gui(b):
    # The window listings first: after hundreds of megabytes extracted by every tool, memory the
    # system hands out afresh was markedly slower for a while, and the listings touch the most of it.
    if not b.tool("gui_bench"):
        return
    for kind, name in ARCHIVES["many"].items():
        a = b.archive(name)
        if a:
            b.gui_list(f"gui list many {kind}", a, "--runs 5 --peers")


def run_gui_million(b):
    if not b.tool("gui_bench"):
        return
    usage = subprocess.run([b.gui], capture_output=True, text=True).stderr
    sort = GUI_SORT_SWITCH if GUI_SORT_SWITCH in usage else ""
    for kind in ("zip", "lzh"):
        a = b.archive(f"million.{kind}")
        if not a:
            continue
        # No peers here: the targets are the window's own (time and memory a row), and the
        # listing tools are compared through the libraries in the million set.
        _, text = b.gui_list(f"gui list million {kind}", a, f"--runs 3 {sort}".strip(),
                             limits={"seconds": 1.5, "bytes_per_row": 400})
        m = GUI_SORT_LINE.search(text or "")
        if m:
            b.add({"scenario": f"gui sort million {kind}", "median": {"ours": float(m.group(1)) / 1000},
                   "peak_kb": {}, "commands": {"ours": f"{b.gui} {b.bindir} list {a} --runs 3 {sort}"},
                   "limits": {"seconds": 1.0}})
        else:
            print(f"bench: gui_bench printed no sort time for {a}, skipped", flush=True)


def run_list_extract(b, do_list, do_extract):
    # Listing and extracting one archive after the other, as the recorded runs always did: the
    # page cache is warm from the listing for the extraction.
    for scale, kinds in ARCHIVES.items():
        for kind, name in kinds.items():
            a = b.archive(name)
            if not a:
                continue
            base = kind.split("-")[0]
            if scale == "many" and do_list:
                b.set = "list"
                cmds = {"ours": f"{b.driver} {b.bindir} list {a}", "ours (check + count)": f"{b.driver} {b.bindir} count {a}"}
                cmds.update({k: v.format(a=a) for k, v in LIST_PEERS[base].items() if have(v)})
                med = hyperfine(cmds, 5)
                mem = {k: peak_kb(c) for k, c in cmds.items()}
                count = "ours (check + count)"
                peers = [k for k in cmds if not k.startswith("ours")]
                b.add({"scenario": f"list {scale} {kind}",
                       "median": {k: med[k] for k in ["ours"] + peers},
                       "peak_kb": {k: mem[k] for k in ["ours"] + peers},
                       "commands": {k: cmds[k] for k in ["ours"] + peers}})
                b.add({"scenario": f"count {scale} {kind}",
                       "median": {"ours": med[count], **{k: med[k] for k in peers}},
                       "peak_kb": {"ours": mem[count], **{k: mem[k] for k in peers}},
                       "commands": {"ours": cmds[count], **{k: cmds[k] for k in peers}}})
            if do_extract:
                b.set = "extract"
                # No warm-up: the page cache is warm from the listing and the other tools anyway.
                # Hundreds of megabytes or 100,000 files a run, for every tool: few rounds, and peak
                # memory only for ours and the fastest peer, or the whole run would not fit.
                # A single big run was at the mercy of the previous run's half-gigabyte being freed:
                # two rounds there. mid is quick enough for a third round, whose median stands against
                # one slow run. The many extractions hold their memory flat in the entry count.
                extra = {"limits": {"peak_kb": FLAT_PEAK_KB}} if scale == "many" else {}
                b.extract_row(f"extract {scale} {kind}", a, kind, {"many": 1, "mid": 3}.get(scale, 2), **extra)


def run_print(b):
    for kind, name in {"lzh": "view.lzh", "zip": "view.zip", "arj": "view.arj"}.items():
        a = b.archive(name)
        if not a:
            continue
        cmds = {"ours": f"{b.driver} {b.bindir} print {a} view.txt"}
        med = hyperfine(cmds, 5)
        b.add({"scenario": f"print 600KB {kind}", "median": med, "peak_kb": {"ours": peak_kb(cmds["ours"])},
               "commands": cmds})


def run_startup(b):
    if not b.tool("gui_bench"):
        return
    cmd = f"{b.gui} {b.bindir} startup --runs 10"
    text = subprocess.run(cmd, shell=True, capture_output=True, text=True).stdout
    m = re.search(r"startup .*?: ([0-9.]+) ms median", text)
    if m:
        b.add({"scenario": "start-up to window shown", "median": {"ours": float(m.group(1)) / 1000},
               "peak_kb": {}, "commands": {"ours": cmd}, "limits": {"seconds": 0.3}})


def handover_query(sock_path):
    """The running window's archive list, through the query it answers with TOVRA2_HANDOVER_QUERY."""
    import socket
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as c:
        c.settimeout(2)
        c.connect(sock_path)
        c.sendall(b"tovra2-list\0\0")
        data = b""
        while not data.endswith(b"\0\0"):
            chunk = c.recv(65536)
            if not chunk:
                break
            data += chunk
    return [p.decode() for p in data.split(b"\0")[1:] if p]


def run_handover(b, rounds=20):
    """A window runs (offscreen, its own runtime folder); each round a second start names a fresh
    copy of an archive, and the time runs from that start until the window's list holds it. Both
    processes on the same two CPUs."""
    program = b.tool("Tovra2")
    if not program:
        return
    pin = ["taskset", "-c", "0,1"] if have("taskset") else []
    work = tempfile.mkdtemp(prefix="tovra2-handover-")
    runtime = os.path.join(work, "run")
    os.makedirs(runtime, mode=0o700)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=runtime, TOVRA2_HANDOVER_QUERY="1",
               HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"))
    env.pop("TOVRA2_BENCH_SHOWN", None)
    sock_path = os.path.join(runtime, "tovra2-window")
    sources = {"three.zip": os.path.join(HERE, "..", "tests", "data", "app", "three.zip")}
    mid = os.path.join(b.arc, "mid.zip")
    if os.path.exists(mid):
        sources["mid.zip"] = mid
    window = subprocess.Popen(pin + [program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(500):
            try:
                handover_query(sock_path)
                break
            except OSError:
                time.sleep(0.02)
        else:
            print("bench: the window never listened, handover skipped", flush=True)
            return
        for label, source in sources.items():
            times, ends = [], []
            for i in range(rounds):
                archive = os.path.join(work, f"{i}-{label}")
                shutil.copyfile(source, archive)
                began = time.perf_counter()
                second = subprocess.run(pin + [program, archive], env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
                ended = time.perf_counter()
                while archive not in handover_query(sock_path):
                    if time.perf_counter() - began > 10:
                        break
                times.append(time.perf_counter() - began)
                ends.append(ended - began)
                if second.returncode != 0:
                    print(f"bench: the second start ended with {second.returncode}", flush=True)
            b.add({"scenario": f"second start adds {label} to the window", "median": {"ours": statistics.median(times)},
                   "max": {"ours": max(times)}, "second_start_ends": {"ours": statistics.median(ends)},
                   "peak_kb": {}, "commands": {"ours": f"{program} ARCHIVE (a window running)"},
                   "limits": {"seconds": 0.3}})
    finally:
        window.terminate()
        window.wait()
        shutil.rmtree(work, ignore_errors=True)


def usrinclude_data(b, name="usrinclude"):
    """What a real-data set holds: its files and bytes, and what gen_data.py left out."""
    src = os.path.join(b.root, "src", name)
    files = size = 0
    for folder, _, names in os.walk(src):
        files += len(names)
        size += sum(os.path.getsize(os.path.join(folder, n)) for n in names)
    skipped = os.path.join(b.root, "src", name + ".skipped")
    left_out = sum(1 for _ in open(skipped)) if os.path.exists(skipped) else None
    return {"files": files, "bytes": size, "left_out": left_out}


def run_usrinclude(b):
    data = usrinclude_data(b)
    for kind in ("zip", "lzh", "cab", "arj"):
        a = b.archive(f"usrinclude.{kind}")
        if a:
            # As many rounds as mid: a few hundred milliseconds for ours, seconds for some peers.
            b.extract_row(f"extract usrinclude {kind}", a, kind, 3, target=0.5, data=data)


# The real sets (gen_data.py's REAL_SETS) and their archives as make_archives.sh names them;
# TOVRA2_BENCH_REAL names some of them (comma-separated), so that each can run on its own CPUs.
REAL_SETS = tuple(os.environ.get("TOVRA2_BENCH_REAL", "realsmall,realbig,realmixed").split(","))
REAL_KINDS = {"zip": "{s}.zip", "zip-bzip2": "{s}-bz2.zip", "lzh": "{s}-lh5.lzh", "lzh-lh7": "{s}-lh7.lzh",
              "cab": "{s}.cab", "arj": "{s}.arj"}


def pinned(cpus, cmd):
    """`cmd` run by a shell pinned to `cpus`, whose children inherit the pin."""
    return f"taskset -c {cpus} bash -c {shlex.quote(cmd)}" if have("taskset") else cmd


def run_real(b):
    """Every real set in every kind: extracted on two CPUs (target 0.5 of the fastest peer) and on
    one (0.8), ours and the peers pinned alike, peak memory under 16 MiB; and each real cabinet
    listed against cabextract -l (0.5). One round each, and the peak of ours alone: the run covers
    18 archives twice over."""
    two = CLI_CPUS
    one = two.split(",")[0].split("-")[0]
    for name in REAL_SETS:
        data = usrinclude_data(b, name)
        for kind, pattern in REAL_KINDS.items():
            a = b.archive(pattern.format(s=name))
            if not a:
                continue
            for cpus, label, goal in ((two, "2 CPUs", 0.5), (one, "1 CPU", 0.8)):
                b.extract_row(f"extract {name} {kind} ({label})", a, kind, 1, cpus=cpus, peer_peak=False, target=goal,
                              limits={"peak_kb": FLAT_PEAK_KB}, data=data, real=name)
            if kind == "cab" and have("cabextract"):
                cmds = {"ours": pinned(two, f"{b.driver} {b.bindir} list {a}"),
                        "cabextract -l": pinned(two, f"cabextract -l {a}")}
                med = hyperfine(cmds, 5)
                b.add({"scenario": f"list {name} cab (2 CPUs)", "median": med,
                       "peak_kb": {k: peak_kb(c) for k, c in cmds.items()}, "commands": cmds,
                       "versus": ["cabextract -l"], "target": 0.5})


def run_baseline(b):
    """Our extraction against the machine. Each archive is extracted once beforehand (by ours) into
    a reference folder, which bare_writer reads into memory before its clock starts; then ours,
    bare_writer (plain, and --atomic: published as ours publishes) and decode_bench run in alternating rounds,
    pinned to the two CPUs of CLI_CPUS, each timing its own work only."""
    bare, decode = b.tool("bare_writer"), b.tool("decode_bench")
    if not bare or not decode:
        return
    ref = os.path.join(b.root, "ref")
    for scale, kinds in ARCHIVES.items():
        for kind, name in kinds.items():
            a = b.archive(name)
            if not a:
                continue
            # Synced, so that hundreds of megabytes of it still waiting to be written do not hold
            # back the writes of the first round (the kernel throttles writers past its dirty limit).
            made = subprocess.run(f"rm -rf {ref} && mkdir -p {ref} && {b.driver} {b.bindir} extract {a} {ref}/ && sync",
                                  shell=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if made.returncode != 0:
                print(f"bench: no reference extraction of {a}, skipped", flush=True)
                continue
            cmds = {"ours": f"{b.driver} {b.bindir} extract {a} {b.out}/",
                    "bare writer": f"{bare} {ref} {b.out}",
                    "atomic writer": f"{bare} {ref} {b.out} --atomic",
                    "decode only": f"{decode} {a}"}
            med = alternate(cmds, {"many": 2}.get(scale, 3), b.prep(), start=len(b.results), own_time=set(cmds),
                            pin=True)
            if scale == "big":
                # One member: decoding it and writing it are the two halves of the extraction.
                row = {"scenario": f"{scale} {kind} / decode + bare writer", "versus": ["decode only", "bare writer"],
                       "target": 1.15}
            else:
                # The limit for a writer that never shows a half-written file: the same files
                # published as ours publishes them (the plain writer's figure stays beside it).
                row = {"scenario": f"{scale} {kind} / atomic writer", "versus": ["atomic writer"], "target": 1.3}
            b.add({**row, "median": med, "peak_kb": {}, "commands": cmds, "own_time": True})
    shutil.rmtree(ref, ignore_errors=True)


def run_delete(b):
    """Deleting 10,000 of the 100,000 files of many.lzh (every tenth) in one command, against
    rewriting the archive: a plain copy of the file through read and write, synced as the delete
    syncs its new file. That is the least any rewrite costs; the target's factor of 2 leaves room
    for what a safe delete adds (walking the headers, reading the new file back). Our own delete of
    one member is shown beside them: it shares every cost of the delete but the names looked up,
    so as the divisor it would hide a slow rewrite."""
    a = b.archive("many.lzh")
    if not a:
        return
    names = os.path.join(b.root, "delete-10000.txt")
    one = os.path.join(b.root, "delete-1.txt")
    # The names gen_data.py gives the many set's files.
    with open(names, "w") as f:
        f.write("".join(f"d{i // 1000:03d}/f{i:06d}.txt\n" for i in range(0, 100_000, 10)))
    with open(one, "w") as f:
        f.write("d050/f050000.txt\n")
    work = os.path.join(b.out, "delete.lzh")
    prep = f"{b.prep()} && cp {a} {work}"
    copy = "copy (read/write + fsync)"
    cmds = {"ours": f"{b.driver} {b.bindir} delete {work} {names}",
            copy: f"dd if={a} of={work}.copy bs=1M conv=fsync status=none",
            "ours (delete 1)": f"{b.driver} {b.bindir} delete {work} {one}"}
    check = subprocess.run(f"{prep} && {cmds['ours']}", shell=True, capture_output=True, text=True)
    if check.returncode != 0:
        print(f"bench: deleting from {a} failed: {check.stdout} {check.stderr}", flush=True)
        return
    med = alternate(cmds, 3, prep, start=len(b.results))
    b.add({"scenario": "delete 10,000 of many lzh", "median": med,
           "peak_kb": {"ours": peak_kb(cmds["ours"], prep)}, "commands": cmds,
           "versus": [copy], "target": 2.0, "check": check.stdout.strip()})


def run_million(b):
    for kind in ("zip", "lzh"):
        a = b.archive(f"million.{kind}")
        if not a:
            continue
        cmds = {"ours": f"{b.driver} {b.bindir} list {a}", "ours (check + count)": f"{b.driver} {b.bindir} count {a}"}
        cmds.update({k: v.format(a=a) for k, v in LIST_PEERS[kind].items()
                     if have(v) and k not in MILLION_LIST_SKIP[kind]})
        # Seconds a run for every peer: rounds, as the extractions, rather than hyperfine's warm-up
        # and five runs each.
        med = alternate(cmds, 3, "true", start=len(b.results))
        count = "ours (check + count)"
        peers = [k for k in cmds if not k.startswith("ours")]
        best = min(peers, key=med.get, default=None)
        mem = {k: peak_kb(cmds[k]) for k in ("ours", count, best) if k}
        b.add({"scenario": f"list million {kind}", "median": {k: med[k] for k in ["ours"] + peers},
               "peak_kb": {k: mem[k] for k in ("ours", best) if k in mem},
               "commands": {k: cmds[k] for k in ["ours"] + peers}, "target": 0.1})
        b.add({"scenario": f"count million {kind}", "median": {"ours": med[count], **{k: med[k] for k in peers}},
               "peak_kb": {"ours": mem[count], **{k: mem[k] for k in (best,) if k in mem}},
               "commands": {"ours": cmds[count], **{k: cmds[k] for k in peers}}})
        # Extracting a million files: its memory is the target. One run, timed by /usr/bin/time
        # as well; removing the million files before and after takes longer than any peer would.
        cmd = f"{b.driver} {b.bindir} extract {a} {b.out}/"
        subprocess.run(b.prep(), shell=True, check=False)
        r = subprocess.run(["/usr/bin/time", "-f", "%e %M", "bash", "-c", cmd + " >/dev/null 2>&1"],
                           capture_output=True, text=True)
        try:
            secs, kb = r.stderr.strip().splitlines()[-1].split()
            b.add({"scenario": f"extract million {kind}", "median": {"ours": float(secs)},
                   "peak_kb": {"ours": int(kb)}, "commands": {"ours": cmd}, "limits": {"peak_kb": FLAT_PEAK_KB},
                   "target": None})
        except (ValueError, IndexError):
            print(f"bench: extracting {a} failed: {r.stderr}", flush=True)
        subprocess.run(f"rm -rf {b.out}", shell=True, check=False)


def run_cli(b):
    program = b.tool("Tovra2")
    if not program or not b.tool("bench_driver"):
        return
    pin = f"taskset -c {CLI_CPUS}" if have("taskset") else ""
    for scale, kinds in ARCHIVES.items():
        for kind, name in kinds.items():
            a = b.archive(name)
            if not a:
                continue
            # Whole processes on both sides: the program's start, its libraries' loading and its
            # argument handling are what the command line adds to the library's extraction.
            cmds = {"ours": f"{pin} {program} --extract --to {b.out} {a}",
                    "bench_driver extract": f"{pin} {b.driver} {b.bindir} extract {a} {b.out}/"}
            med = alternate(cmds, {"many": 3, "mid": 5}.get(scale, 3), b.prep(), start=len(b.results))
            b.add({"scenario": f"cli extract {scale} {kind}", "median": med,
                   "peak_kb": {k: peak_kb(c, b.prep()) for k, c in cmds.items()}, "commands": cmds,
                   "versus": ["bench_driver extract"], "target": 1.05})
    for kind in ("zip", "lzh", "arj"):
        a = b.archive(f"view.{kind}")
        if not a:
            continue
        cmds = {"ours": f"{pin} {program} --list {a}"}
        med = hyperfine(cmds, 30, warmup=3)
        b.add({"scenario": f"cli list one entry {kind}", "median": med, "peak_kb": {"ours": peak_kb(cmds["ours"])},
               "commands": cmds, "limits": {"seconds": 0.03}})


def merge(old, new, sets):
    """The rows of `old` with those of the sets run now replaced by `new`'s: each in the place of the
    row of the same scenario; rows of those sets that did not come again are dropped."""
    def set_of(row):
        if "set" in row:
            return row["set"]
        s = row["scenario"]
        for prefix, name in (("gui list many", "gui"), ("list many", "list"), ("count many", "list"),
                             ("extract ", "extract"), ("print ", "print"), ("start-up", "startup")):
            if s.startswith(prefix):
                return name
        return None

    fresh = {r["scenario"]: r for r in new}
    merged = []
    for row in old:
        if set_of(row) not in sets:
            merged.append(row)
        elif row["scenario"] in fresh:
            merged.append(fresh.pop(row["scenario"]))
    # Rows the old results did not have go after the last row of their set, or at the end.
    for row in new:
        if row["scenario"] not in fresh:
            continue
        last = max((i for i, r in enumerate(merged) if set_of(r) == row["set"]), default=len(merged) - 1)
        merged.insert(last + 1, row)
    return merged


def main():
    args = sys.argv[1:]
    only, results_path = None, os.path.join(HERE, "results.json")
    positional = []
    while args:
        a = args.pop(0)
        if a == "--only" and args:
            only = [s.strip() for s in args.pop(0).split(",") if s.strip()]
        elif a == "--results" and args:
            results_path = os.path.abspath(args.pop(0))
        else:
            positional.append(a)
    if not positional:
        sys.exit(__doc__)
    unknown = [s for s in (only or []) if s not in SETS]
    if unknown:
        sys.exit(f"unknown sets: {', '.join(unknown)} (known: {', '.join(SETS)})")
    chosen = [s for s in SETS if only is None or s in only]
    b = Bench(os.path.abspath(positional[0]), positional[1] if len(positional) > 1 else "/tmp/tovra2-bench")

    began = time.perf_counter()
    runners = {"gui": run_gui, "guimillion": run_gui_million, "print": run_print, "startup": run_startup,
               "usrinclude": run_usrinclude, "real": run_real, "baseline": run_baseline, "delete": run_delete, "million": run_million,
               "handover": run_handover, "cli": run_cli}
    for name in chosen:
        if name == "extract" and "list" in chosen:
            continue  # run together with the listing
        set_began = time.perf_counter()
        b.set = name
        if name in ("list", "extract"):
            run_list_extract(b, "list" in chosen, "extract" in chosen)
        else:
            runners[name](b)
        both = " and extract" if name == "list" and "extract" in chosen else ""
        print(f"bench: {name}{both} took {time.perf_counter() - set_began:.0f} s", flush=True)
    print(f"bench: the run took {time.perf_counter() - began:.0f} s", flush=True)

    old = []
    if only is not None and os.path.exists(results_path):
        with open(results_path) as f:
            old = json.load(f)
    with open(results_path, "w") as f:
        json.dump(merge(old, b.results, set(chosen)), f, indent=1)
    shutil.rmtree(b.out, ignore_errors=True)


if __name__ == "__main__":
    main()
