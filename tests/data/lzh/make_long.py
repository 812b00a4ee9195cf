#!/usr/bin/env python3
# Writes long.txt (348,237 bytes of word-salad paragraphs that repeat near and far, with short
# runs of random bytes between them; fixed seed) into the current folder. long_lh6.lzh and
# long_lh7.lzh are jlha's archives of it: see README.md.
import random

r = random.Random(20261216)
words = [''.join(r.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(r.randint(2, 9))) for _ in range(3000)]


def para(n):
    out, k = [], 0
    while k < n:
        w = r.choice(words)
        out.append(w)
        k += len(w) + 1
    return (' '.join(out) + '\n').encode()


near = [para(1024) for _ in range(5)]
far = [para(3000) for _ in range(16)]
data = bytearray()
while len(data) < 340 * 1024:
    data += r.choice(near) if r.random() < 0.7 else r.choice(far)
    data += bytes(r.randrange(256) for _ in range(r.randrange(24)))
open('long.txt', 'wb').write(bytes(data[:340 * 1024 + 77]))
