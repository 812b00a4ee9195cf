#!/usr/bin/env python3
"""Writes the benchmark's source trees, the same bytes on every run (fixed seeds).

Usage: gen_data.py [ROOT [SET ...]]; with sets named, only those (mid's bytes then differ from a
full run's, which draws many's sizes first).

many/ : 100,000 text-like files of 1 to 8 KiB in 100 folders (the CAB takes the first 60,000)
mid/  : 1,000 files of 256 KiB, half text-like, half random
big/  : one 512 MiB file, alternating 1 MiB of text-like and random data
view/ : one 600 KB text file, for printing
usrinclude/ : the system's own /usr/include (from libc6-dev and the other -dev packages
        installed), real data beside the generated sets: its regular files only, under names
        every archiver here stores as they are; what is left out is listed in usrinclude.skipped
realsmall/, realbig/, realmixed/ : more real data, copied the same way (see REAL_SETS): Python's
        and other packages' libraries; the six largest shared libraries; /usr/share/doc with
        /usr/share/locale/ja
"""
import os
import random
import re
import shutil
import sys

# Names every archiver of the benchmark takes unchanged: jlha and arj read a leading "-" as a
# switch, and the tools disagree over blanks, non-ASCII bytes and shell characters.
SAFE_PART = re.compile(r"^[A-Za-z0-9_+.][A-Za-z0-9_+.-]*$")

WORDS = ("archive lzh zip cab arj header method folder extract member entry crc ratio size date time "
         "tovra name path shift jis kanji kana window list view status panel button option").split()


def text_block(rng, size):
    out = []
    n = 0
    while n < size:
        line = " ".join(rng.choice(WORDS) for _ in range(rng.randint(4, 14))) + "\n"
        out.append(line)
        n += len(line)
    return "".join(out).encode()[:size]


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main(root, only=None):
    rng = random.Random(20261215)
    pool = text_block(rng, 1 << 20)
    many = os.path.join(root, "many")
    if only and "many" not in only:
        pass
    elif not os.path.isdir(many):
        for i in range(100_000):
            size = rng.randint(1024, 8192)
            start = rng.randrange(0, len(pool) - size)
            write(os.path.join(many, f"d{i // 1000:03d}", f"f{i:06d}.txt"), pool[start:start + size])
    mid = os.path.join(root, "mid")
    if not os.path.isdir(mid):
        for i in range(1000):
            half = 128 * 1024
            start = rng.randrange(0, len(pool) - half)
            write(os.path.join(mid, f"m{i:04d}.bin"), pool[start:start + half] + rng.randbytes(half))
    big = os.path.join(root, "big", "big.bin")
    if only and "big" not in only:
        pass
    elif not os.path.exists(big):
        os.makedirs(os.path.dirname(big), exist_ok=True)
        with open(big, "wb") as f:
            for i in range(512):
                f.write(pool if i % 2 == 0 else rng.randbytes(1 << 20))
    view = os.path.join(root, "view", "view.txt")
    if only and "view" not in only:
        pass
    elif not os.path.exists(view):
        write(view, text_block(random.Random(7), 600_000))
    if not only or "usrinclude" in only:
        copy_usrinclude("/usr/include", os.path.join(root, "usrinclude"), os.path.join(root, "usrinclude.skipped"))
    # Real data of three shapes, from the system's own files.
    for name, sources in REAL_SETS.items():
        if not only or name in only:
            copy_set(sources(), os.path.join(root, name))


def largest_libraries(count=6):
    """The `count` largest shared libraries of the system's library folder, as (path, name)."""
    lib = "/usr/lib/x86_64-linux-gnu"
    found = []
    for name in os.listdir(lib):
        path = os.path.join(lib, name)
        if ".so" in name and os.path.isfile(path) and not os.path.islink(path):
            found.append((os.path.getsize(path), name))
    return [(os.path.join(lib, n), n) for _, n in sorted(found, key=lambda f: (-f[0], f[1]))[:count]]


# Each set: the folders (or files) it is copied from, and the name each gets in it.
REAL_SETS = {
    # Small files in many small folders: Python's library and other packages' scripts and data.
    "realsmall": lambda: [(p, n) for p, n in (("/usr/lib/python3.11", "python3.11"), ("/usr/lib/python3", "python3"),
                                              ("/usr/share/perl", "perl"), ("/usr/share/perl5", "perl5"),
                                              ("/usr/lib/x86_64-linux-gnu/perl", "perl-lib"),
                                              ("/usr/share/cmake-3.25", "cmake"))
                          if os.path.isdir(p)],
    # A few big files: the six largest shared libraries.
    "realbig": largest_libraries,
    # Documentation, much of it already gzipped (stored by the archivers), and translations.
    "realmixed": lambda: [(p, n) for p, n in (("/usr/share/doc", "doc"), ("/usr/share/locale/ja", "locale-ja"))
                          if os.path.isdir(p)],
}


def copy_set(sources, target):
    """Copies each source (a folder, or one file) below `target` under its name, as copy_usrinclude
    copies a folder; what is left out is listed in `target`.skipped."""
    if os.path.isdir(target):
        return
    tmp = target + ".part"
    shutil.rmtree(tmp, ignore_errors=True)
    os.makedirs(tmp)
    skipped = []
    for source, name in sources:
        if os.path.isdir(source):
            copy_usrinclude(source, os.path.join(tmp, name), tmp + ".skipped")
            with open(tmp + ".skipped") as f:
                skipped += [name + "/" + line for line in f.read().splitlines()]
            os.remove(tmp + ".skipped")
        else:
            with open(source, "rb") as f:
                write(os.path.join(tmp, name), f.read())
    os.rename(tmp, target)
    with open(target + ".skipped", "w") as f:
        f.write("".join(line + "\n" for line in sorted(skipped)))


def copy_usrinclude(source, target, skipped_list):
    """Copies the regular files of `source` below `target`, in name order. Links are left out
    (gcab and arj store none, and zip and jlha would each store them their own way), as are names
    that SAFE_PART refuses; both are listed in `skipped_list`."""
    if os.path.isdir(target):
        return
    skipped = []
    tmp = target + ".part"
    shutil.rmtree(tmp, ignore_errors=True)
    for folder, dirs, files in os.walk(source):
        dirs.sort()
        rel = os.path.relpath(folder, source)
        parts = [] if rel == "." else rel.split(os.sep)
        for name in sorted(files):
            path = os.path.join(folder, name)
            relname = "/".join(parts + [name])
            if os.path.islink(path) or not os.path.isfile(path):
                skipped.append(relname + "\tnot a regular file")
            elif not all(SAFE_PART.match(p) for p in parts + [name]):
                skipped.append(relname + "\tname")
            else:
                with open(path, "rb") as f:
                    write(os.path.join(tmp, *parts, name), f.read())
        # A linked folder is not walked into: its files are already there under their own name.
        for d in [d for d in dirs if os.path.islink(os.path.join(folder, d))]:
            skipped.append("/".join(parts + [d]) + "\tnot a regular file")
    os.rename(tmp, target)
    with open(skipped_list, "w") as f:
        f.write("".join(line + "\n" for line in sorted(skipped)))


if __name__ == "__main__":
    # gen_data.py [ROOT [SET ...]]: only the named sets (many, mid, big, view, usrinclude, realsmall, realbig,
    # realmixed) when any are named.
    main(sys.argv[1] if len(sys.argv) > 1 else "/tmp/tovra2-bench/src", set(sys.argv[2:]))
