#!/usr/bin/env python3
"""Runs every file of the third-party corpus through our libraries (the probe from a sanitizer
build: check, count, listing, extraction into a fresh folder) and through bsdtar, 7zz, lhasa (LZH
only) and lsar from unar, and writes the table of outcomes as Markdown.

    python3 tests/faults/corpus_table.py [--build build-faults-asan] [--corpus /work/shared/corpus]
                                         [--out tests/CORPUS_RESULTS.md] [--only SUBSTRING]

Our outcome per file:
  ok            extraction returned 0 and the listing matches the one the corpus README gives
  ok*           extraction returned 0, the README gives no listing to compare
  differs       extraction returned 0 but the listing does not match the README (see the notes)
  refused N     a non-zero result N with a reason, nothing left behind: a clean failure
  BUG ...       anything else: a crash, a sanitizer report, a hang, a failure without a reason,
                a temporary left behind, or a write outside the destination
"""
import argparse
import binascii
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
TIMEOUT_OURS = 300
TIMEOUT_PEER = 120


def decode_name(raw):
    """A README name cell: `name`, `hex:... (cp932: shown)` or a bare `hex:...`, which stays
    unknown (None) unless it is plain UTF-8: its code page is the point of the file."""
    raw = raw.strip()
    m = re.match(r"hex:([0-9a-f]+)(?:\s*\((?:[\w-]+): (.*)\))?$", raw)
    if m:
        if m.group(2) is not None:
            return m.group(2)
        try:
            return binascii.unhexlify(m.group(1)).decode("utf-8")
        except UnicodeDecodeError:
            return None
    return raw


def normalise(name, stored=False):
    """Names compared without a folder's trailing "/" and without a Unix link's "|target";
    the README shows stored names, where "\\" separates folders."""
    if name is None:
        return None
    if stored:
        name = name.replace("\\|", "|")
        if "|" in name:
            name = name.split("|", 1)[0]
        name = name.replace("\\", "/")
    return name.rstrip("/")


def readme_listings(readme):
    """File name -> list of (name, size) from the tables' entry columns, where a table has them."""
    out = {}
    for line in open(readme, encoding="utf-8"):
        if not line.startswith("| `"):
            continue
        cells = [c.strip() for c in re.split(r"(?<!\\)\|", line.strip())[1:-1]]
        fname = re.match(r"`([^`]+)`", cells[0])
        if not fname:
            continue
        fname = fname.group(1)
        entries = None
        for cell in cells[1:]:
            if " · " in cell and "`" in cell:
                entries = cell
        if entries is None:
            continue
        items = []
        for part in entries.split("<br>"):
            part = part.replace("*raw:*", "").strip()
            m = re.match(r"`(.+?)`\s*·\s*(\d+)", part)
            if not m:
                continue
            name = decode_name(m.group(1))
            hexed = re.match(r"hex:([0-9a-f]+)", m.group(1))
            if hexed and "utf8-flag" in part:
                # The entry says its name is UTF-8, whatever the README's rendering guessed.
                name = binascii.unhexlify(hexed.group(1)).decode("utf-8", "replace")
            items.append((normalise(name, stored=True), int(m.group(2))))
        if items:
            out.setdefault(fname, items)
    return out


def run(cmd, timeout, cwd=None, env=None):
    start = time.time()
    try:
        p = subprocess.run(cmd, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=timeout)
        return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace"), time.time() - start
    except subprocess.TimeoutExpired:
        return None, "", "", time.time() - start


def word(rc):
    if rc is None:
        return "timeout"
    if rc < 0:
        return "signal %d" % -rc
    return "ok" if rc == 0 else "error"


def peers(path, kind, scratch):
    res = {}
    rc, _, _, _ = run(["sh", "-c", 'bsdtar -xOf "$1" >/dev/null', "sh", path], TIMEOUT_PEER)
    res["bsdtar"] = rc
    rc, _, _, _ = run(["7zz", "t", "-p-", "-bso0", "-bsp0", path], TIMEOUT_PEER)
    res["7zz"] = rc
    if kind == "lzh":
        rc, _, _, _ = run(["lhasa", "t", path], TIMEOUT_PEER)
        res["lhasa"] = rc
    rc, _, _, _ = run(["lsar", "-t", "-p", "", path], TIMEOUT_PEER)
    res["unar"] = rc
    return res


SANITIZER = re.compile(r"ERROR: (Address|Leak|Memory)Sanitizer|runtime error:|SUMMARY: UndefinedBehaviorSanitizer")


def ours(probe, path, scratch):
    box = tempfile.mkdtemp(dir=scratch)
    dest = os.path.join(box, "dest")
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = "detect_leaks=1:abort_on_error=0:exitcode=99"
    env["UBSAN_OPTIONS"] = "print_stacktrace=1:halt_on_error=1:exitcode=98"
    rc, out, err, secs = run([probe, path, dest], TIMEOUT_OURS, env=env)
    r = {"rc": rc, "secs": secs, "entries": [], "extract": None, "reason": "", "problems": []}
    for line in out.splitlines():
        if line.startswith("entry "):
            size, _attr, name = line[6:].split("\t", 2)
            r["entries"].append((normalise(name), int(size)))
        elif line.startswith("extract "):
            code, _, reason = line[8:].partition("\t")
            r["extract"] = int(code)
            r["reason"] = reason
        elif line.startswith("count "):
            r["count"] = int(line[6:])
    if rc is None:
        r["problems"].append("hang (over %d s)" % TIMEOUT_OURS)
    elif rc != 0:
        r["problems"].append("probe exit %d" % rc)
    m = SANITIZER.search(err)
    if m:
        first = next((l for l in err.splitlines() if SANITIZER.search(l)), m.group(0))
        r["problems"].append("sanitizer: " + first.strip()[:160])
    # What the extraction left: nothing beside the destination, no temporaries in it.
    for name in os.listdir(box):
        if name != "dest":
            r["problems"].append("wrote outside the destination: " + name)
    for base, dirs, files in os.walk(dest):
        for f in files + dirs:
            if ".tovra-" in f:
                r["problems"].append("temporary left: " + f)
    if r["extract"] is not None and r["extract"] != 0 and not r["reason"]:
        r["problems"].append("non-zero result without a reason")
    if r["extract"] is not None and "count" in r and r["count"] >= 0 and r["count"] != len(r["entries"]):
        r["problems"].append("count %d but %d entries listed" % (r["count"], len(r["entries"])))
    subprocess.run(["chmod", "-R", "u+rwx", box], stderr=subprocess.DEVNULL)
    shutil.rmtree(box, ignore_errors=True)
    return r


def compare(expected, got):
    """README entries (a name, or None where the README cannot show it, and a size) against our
    listing: every named one must be there with its size, the unnamed ones must match the rest by
    size, and nothing may be left over."""
    if expected is None:
        return None, ""
    rest = list(got)
    missing, sizes = [], []
    for name, size in expected:
        if name is None:
            continue
        hit = [g for g in rest if g[0] == name]
        if not hit:
            missing.append(name)
            continue
        same = [g for g in hit if g[1] == size]
        pick = same[0] if same else hit[0]
        if not same:
            sizes.append("`%s` %d, we %d" % (name, size, pick[1]))
        rest.remove(pick)
    for name, size in expected:
        if name is not None:
            continue
        same = [g for g in rest if g[1] == size]
        if same:
            rest.remove(same[0])
        else:
            missing.append("(a name in another code page, %d bytes)" % size)
    notes = []
    if missing:
        notes.append("README has " + ", ".join("`%s`" % n for n in missing[:4]) + (" …" if len(missing) > 4 else ""))
    if rest:
        notes.append("we list " + ", ".join("`%s`" % n for n, _ in rest[:4]) + (" …" if len(rest) > 4 else ""))
    if sizes:
        notes.append("sizes: " + "; ".join(sizes[:3]))
    return not notes, "; ".join(notes)


def loosen(name):
    """The README's entries come partly from lhasa's header dump, which shows MS-DOS names in
    lower case, a link as "name → target", an empty name as "(empty)" and an absolute path with its
    leading "/"; ours keep the stored case, list the link by its name, an empty name as
    "\\(unnamed)" and never a leading "/"."""
    if name is None:
        return None
    name = re.split(r"`? → `?", name, maxsplit=1)[0]
    if name == "(empty)" or name.endswith("/(empty)"):
        name = name[: -len("(empty)")] + "\\(unnamed)"
    return name.lstrip("/").lower()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build-faults-asan"))
    ap.add_argument("--corpus", default="/work/shared/corpus")
    ap.add_argument("--out", default=os.path.join(ROOT, "tests", "CORPUS_RESULTS.md"))
    ap.add_argument("--only", default="")
    args = ap.parse_args()
    probe = os.path.join(args.build, "bin", "corpus_probe")
    if not os.path.exists(probe):
        probe = os.path.join(args.build, "tests", "faults", "corpus_probe")
    listings = readme_listings(os.path.join(args.corpus, "README.md"))
    scratch = tempfile.mkdtemp(prefix="tovra-corpus-")
    files = []
    for base, _, names in os.walk(args.corpus):
        for n in names:
            if n.lower().endswith((".lzh", ".zip", ".cab", ".arj")):
                files.append(os.path.join(base, n))
    files.sort(key=lambda p: os.path.relpath(p, args.corpus))
    if args.only:
        files = [f for f in files if args.only in f]
    rows = []
    counts = {}
    bugs = []
    for path in files:
        rel = os.path.relpath(path, args.corpus)
        kind = rel.split("/", 1)[0]
        r = ours(probe, path, scratch)
        p = peers(path, kind, scratch)
        expected = listings.get(os.path.basename(path))
        match, note = compare(expected, r["entries"])
        loose = False
        if match is False:
            loose, _ = compare([(loosen(n), sz) for n, sz in expected], [(loosen(n), sz) for n, sz in r["entries"]])
            if loose:
                note = "as the README once letter case, link targets, empty names and a leading / are set aside"
        if r["problems"]:
            outcome = "BUG"
            note = "; ".join(r["problems"]) + ("; " + note if note else "")
            bugs.append((rel, note))
        elif r["extract"] == 0:
            outcome = "ok" if match else ("ok*" if match is None else ("ok~" if loose else "differs"))
        else:
            outcome = "refused %d" % r["extract"]
            if match is False and not loose:
                note = "listing: " + note
        if outcome.startswith("refused") and r["reason"]:
            note = ("“%s”" % r["reason"].replace("|", "\\|")) + ("; " + note if note else "")
        counts[outcome.split()[0]] = counts.get(outcome.split()[0], 0) + 1
        cells = [
            "`%s`" % rel,
            outcome,
            str(len(r["entries"])),
            word(p["bsdtar"]),
            word(p["7zz"]),
            word(p.get("lhasa")) if kind == "lzh" else "—",
            word(p["unar"]),
            note.replace("\n", " "),
        ]
        rows.append("| " + " | ".join(cells) + " |")
        print(rel, outcome, note[:100], flush=True)
    shutil.rmtree(scratch, ignore_errors=True)

    # Sections after the table (the names' code pages, written by name_guess.py's measure) stay.
    kept = ""
    if os.path.exists(args.out):
        with open(args.out, encoding="utf-8") as f:
            old = f.read()
        at = old.find("\n## ")
        if at >= 0:
            kept = old[at:]
    with open(args.out, "w", encoding="utf-8") as f:
        f.write("# Corpus outcomes\n\n")
        f.write("Every archive of the third-party corpus (`/work/shared/corpus`, described by its README), run through our\n"
                "libraries from the sanitizer build (ASan and UBSan: `-DTOVRA_SANITIZE=ON`) by `tests/faults/corpus_probe`:\n"
                "check, count, the listing, then extracting everything into a fresh folder. Made by\n"
                "`python3 tests/faults/corpus_table.py` (re-run it after a library changes).\n\n")
        f.write("**Ours**: `ok` = result 0 and the listing equals the README's (names and sizes; a Unix link's `|target`\n"
                "dropped, `\\` read as `/`, folders without their trailing `/`); `ok*` = result 0 where the README gives no\n"
                "listing; `ok~` = result 0 and the listing is the README's once letter case (lhasa shows MS-DOS names in lower\n"
                "case), a link's `→ target`, `(empty)` for an empty name and a leading `/` are set aside; `differs` = result 0 but the listing is not the README's (see the note); `refused N` = a non-zero\n"
                "result with its reason (quoted) and nothing left behind, which is a clean failure; `BUG` = a crash, a\n"
                "sanitizer report, a hang, a failure without a reason, a temporary left or a write outside the folder.\n"
                "**Entries**: how many entries our listing gave.\n\n")
        f.write("**Peers** (exit status as one word: `ok` = 0, `error` = non-zero, `timeout`, `signal N`): `bsdtar -xOf`\n"
                "(libarchive %s, extracting to a pipe), `7zz t`, `lhasa t` (LZH only), and `lsar -t` from unar (testing every\n"
                "entry). No passwords are given to any of them.\n\n" % bsdtar_version())
        f.write("Totals: " + ", ".join("%s %d" % (k, v) for k, v in sorted(counts.items())) + " (of %d files).\n\n" % len(rows))
        f.write("| File | Ours | Entries | bsdtar | 7zz | lhasa | unar | Notes |\n|---|---|---|---|---|---|---|---|\n")
        for row in rows:
            f.write(row + "\n")
        f.write(kept)
    if bugs:
        print("\nBUGS:")
        for rel, note in bugs:
            print(" ", rel, note)
    return 1 if bugs else 0


def bsdtar_version():
    rc, out, _, _ = run(["bsdtar", "--version"], 10)
    m = re.search(r"libarchive (\S+)", out or "")
    return m.group(1) if m else "?"


if __name__ == "__main__":
    sys.exit(main())
