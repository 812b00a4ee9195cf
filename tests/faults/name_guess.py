#!/usr/bin/env python3
"""Measures the libraries' guess of a name set's code page (NameSurvey, through name_guess_probe).

Names: short translated texts of this machine's message catalogues (/usr/share/locale/<lang>/
LC_MESSAGES/*.mo, the strings of real programs, as long as file names are), each given a file
extension, encoded in each code page that language is written in. Archives of one to three such
names are drawn with a fixed seed, as the one-file archives that fail most often. A guess counts as
right when the names it gives are the ones stored (a page that reads the same bytes the same way,
CP437 for CP850 names without the letters they differ in, counts). Writes the Markdown table of
tests/CORPUS_RESULTS.md's section on names.

  python3 tests/faults/name_guess.py build/bin/name_guess_probe
"""
import gettext
import glob
import random
import re
import subprocess
import sys

CODECS = {"CP932": "cp932", "EUC-JP": "euc_jp", "CP936": "gbk", "BIG5": "cp950", "CP949": "cp949",
          "CP437": "cp437", "CP850": "cp850", "CP1252": "cp1252", "CP866": "cp866", "KOI8-R": "koi8_r",
          "CP1251": "cp1251", "ISO-8859-2": "iso8859_2", "UTF-8": "utf-8",
          "CP950": "cp950"}  # how the guess before KOI8-R and ISO-8859-2 named BIG5
# Code page, languages, the maker a real archive of it names (ZIP host / LZH OS ID).
PAGES = [("CP932", ["ja"], "dos"), ("CP932 half-width", ["ja"], "dos"), ("EUC-JP", ["ja"], "unix"),
         ("CP936", ["zh_CN"], "dos"), ("BIG5", ["zh_TW"], "dos"), ("CP949", ["ko"], "dos"),
         ("CP437", ["de", "fr", "es"], "dos"), ("CP850", ["de", "fr", "es", "pt"], "dos"),
         ("CP1252", ["de", "fr", "es", "pt"], "unix"), ("CP866", ["ru"], "dos"), ("KOI8-R", ["ru"], "unix"),
         ("CP1251", ["ru", "uk"], "dos"), ("ISO-8859-2", ["cs", "pl", "hu"], "unix")]
EXTENSIONS = [".txt", ".doc", ".jpg", ".pdf", ".xls", "", ".zip", ".png"]


def phrases(lang):
    out = set()
    for f in sorted(glob.glob(f"/usr/share/locale/{lang}/LC_MESSAGES/*.mo")):
        try:
            catalog = gettext.GNUTranslations(open(f, "rb"))._catalog
        except Exception:
            continue
        for v in catalog.values():
            if not isinstance(v, str):
                continue
            s = re.sub(r"\s+", " ", re.sub(r"[%&_:\n\r\t/\\*?\"<>|~{}$]", "", v)).strip()
            if 2 <= len(s) <= 20 and any(ord(c) > 127 for c in s):
                out.add(s)
    return sorted(out)


def half_width(text):
    """Full-width katakana as the half-width forms old MS-DOS names used."""
    import unicodedata
    table = {}
    for cp in range(0xFF61, 0xFFA0):
        full = unicodedata.normalize("NFKC", chr(cp))
        table.setdefault(full, chr(cp))
    for cp in range(0xFF61, 0xFFA0):  # voiced kana: the kana and its mark
        for mark in ("\uFF9E", "\uFF9F"):
            full = unicodedata.normalize("NFKC", chr(cp) + mark)
            if len(full) == 1:
                table.setdefault(full, chr(cp) + mark)
    return "".join(table.get(c, c) for c in text)


def main():
    probe = sys.argv[1]
    rng = random.Random(33)
    cache = {}
    lines, truth = [], {}
    for page, langs, maker in PAGES:
        codec = CODECS[page.split()[0]]
        pool = []
        for lang in langs:
            cache.setdefault(lang, phrases(lang))
            for p in cache[lang]:
                if page.endswith("half-width"):
                    p = half_width(p)
                    if not any(0xFF61 <= ord(c) <= 0xFF9F for c in p):
                        continue
                try:
                    b = p.encode(codec)
                except UnicodeEncodeError:
                    continue
                if any(c >= 0x80 for c in b):
                    pool.append(b)
        for count in (1, 2, 3):
            for m in ("-", maker):
                for k in range(400):
                    names = [rng.choice(pool) + rng.choice(EXTENSIONS).encode() for _ in range(count)]
                    key = f"{page}|{count}|{m}|{k}"
                    truth[key] = (page, count, m, names)
                    for n in names:
                        lines.append(f"{key}\t{m}\t{n.hex()}")
    out = subprocess.run([probe], input="\n".join(lines) + "\n", capture_output=True, text=True, check=True).stdout
    right, total = {}, {}
    for line in out.splitlines():
        key, chosen = line.split("\t")
        page, count, m, names = truth[key]
        codec = CODECS[page.split()[0]]
        ok = all(n.decode(codec, "replace") == n.decode(CODECS[chosen], "replace") for n in names)
        col = (page, count, m != "-")
        right[col] = right.get(col, 0) + ok
        total[col] = total.get(col, 0) + 1
    print("| Names stored in | 1 name | 2 names | 3 names | 1 name, maker known | 2, maker known | 3, maker known |")
    print("|---|---|---|---|---|---|---|")
    for page, _, maker in PAGES:
        cells = [f"{100 * right[(page, c, mk)] / total[(page, c, mk)]:.1f} %" for mk in (False, True) for c in (1, 2, 3)]
        print(f"| {page} ({maker}) | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
