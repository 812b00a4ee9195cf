#!/usr/bin/env python3
"""Writes the benchmark's source trees, the same bytes on every run (fixed seeds).

Usage: gen_data.py [ROOT [SET ...]]; with sets named, only those (mid's bytes then differ from a
full run's, which draws many's sizes first).

many/ : 100,000 text-like files of 1 to 8 KiB in 100 folders (the CAB takes the first 60,000)
mid/  : 1,000 files of 256 KiB, half text-like, half random
big/  : one 512 MiB file, alternating 1 MiB of text-like and random data
view/ : one 600 KB text file, for printing
"""
import os
import random
import sys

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


if __name__ == "__main__":
    # gen_data.py [ROOT [SET ...]]: only the named sets (many, mid, big, view) when any are named.
    main(sys.argv[1] if len(sys.argv) > 1 else "/tmp/tovra2-bench/src", set(sys.argv[2:]))
