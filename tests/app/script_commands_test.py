#!/usr/bin/env python3
"""The command line for scripts, through the real program: tovra2 --list, --extract and --test.

Usage: script_commands_test.py PROGRAM TEST_DATA [unittest arguments]

Every run has no display (DISPLAY and WAYLAND_DISPLAY unset, the xcb platform asked for), so a
window object made by mistake would end the program. Fixtures are the real tools' archives under
tests/data; 7zz extracts and lists the same archives for comparison.
"""
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest
import zipfile

PROGRAM = ""
DATA = ""

# One real tool's archive of each kind, with ASCII names so that 7zz reads them the same way.
FIXTURES = {
    "LZH": "lzh/long_lh6.lzh",
    "ZIP": "zip/methods.zip",
    "CAB": "cab/mszip.cab",
    "ARJ": "arj/m1.arj",
}
# One of each kind with a stored member, whose bytes the archive holds as they are.
STORED = {
    "LZH": "lzh/jlha_h1_lh6.lzh",
    "ZIP": "zip/methods.zip",
    "CAB": "cab/stored.cab",
    "ARJ": "arj/m0.arj",
}


def env():
    e = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    e["QT_QPA_PLATFORM"] = "xcb"
    e["TZ"] = "UTC"
    e["LC_ALL"] = "C.UTF-8"
    return e


def run(*args, cwd=None):
    # A session of its own: no controlling terminal, so no password can be asked for.
    return subprocess.run([PROGRAM, *args], cwd=cwd, env=env(), capture_output=True, text=True, timeout=60,
                          start_new_session=True)


def pty_chunk(master, wait):
    """What the program wrote to its terminal within `wait` seconds: None when nothing came, b""
    once the terminal is closed."""
    ready, _, _ = select.select([master], [], [], wait)
    if not ready:
        return None
    try:
        return os.read(master, 4096)
    except OSError:
        return b""


def data(rel):
    return os.path.join(DATA, rel)


def tree(root):
    """Every file below root with its bytes, folders as None."""
    out = {}
    for folder, dirs, files in os.walk(root):
        for d in dirs:
            out[os.path.relpath(os.path.join(folder, d), root)] = None
        for f in files:
            p = os.path.join(folder, f)
            with open(p, "rb") as fh:
                out[os.path.relpath(p, root)] = fh.read()
    return out


def library_lines_in_japanese(case, kind, stderr):
    """Every line a library wrote (indented under the archive, "KIND: ...") is Japanese after the
    member's name, with English only in a technical detail in full-width parentheses."""
    lines = [l.strip() for l in stderr.splitlines() if l.strip().startswith(kind + ": ")]
    case.assertTrue(lines, stderr)
    for line in lines:
        bare = line
        while re.search("（[^（）]*）", bare):
            bare = re.sub("（[^（）]*）", "", bare)
        head = bare.rsplit(": ", 1)[-1]
        case.assertRegex(head, "[\u3040-\u30ff\u4e00-\u9fff]", line)
        case.assertIsNone(re.search("[A-Za-z]{2,}[ ,;]+[A-Za-z]{2,}", head), line)


def seven_zip(archive, into):
    subprocess.run(["7zz", "x", "-y", "-o" + into, archive], check=True, capture_output=True)


def flip_stored_byte(archive, extracted):
    """Flips a byte in the middle of a member stored as it is; gives that member's name."""
    with open(archive, "rb") as fh:
        raw = bytearray(fh.read())
    for name, content in sorted(tree(extracted).items()):
        if content is None or len(content) < 4:
            continue
        at = raw.find(content)
        if at < 0 or raw.find(content, at + 1) >= 0:
            continue
        raw[at + len(content) // 2] ^= 0x20
        with open(archive, "wb") as fh:
            fh.write(raw)
        return name
    raise AssertionError("no stored member in " + archive)


class Case(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="tovra-cli-")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def copy(self, rel, name=None):
        target = self.path(name or os.path.basename(rel))
        shutil.copyfile(data(rel), target)
        return target


class Listing(Case):
    def test_every_kind_lists_what_7zz_lists(self):
        for kind, rel in FIXTURES.items():
            with self.subTest(kind):
                r = run("--list", data(rel))
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stderr, "")
                rows = {}
                for line in r.stdout.splitlines():
                    fields = line.split("\t")
                    self.assertEqual(len(fields), 5, line)
                    name, size, packed, stamp, method = fields
                    self.assertRegex(stamp, r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$")
                    self.assertTrue(method, line)
                    rows[name] = (int(size), int(packed))
                seen = subprocess.run(["7zz", "l", "-slt", "-ba", data(rel)], check=True, capture_output=True,
                                      text=True).stdout
                for block in seen.split("\n\n"):
                    f = dict(l.split(" = ", 1) for l in block.splitlines() if " = " in l)
                    if "Path" not in f or f.get("Folder") == "+" or f.get("Attributes", "").startswith("D"):
                        continue
                    self.assertIn(f["Path"], rows)
                    self.assertEqual(rows[f["Path"]][0], int(f["Size"]), f["Path"])
                    if f.get("Packed Size"):
                        self.assertEqual(rows[f["Path"]][1], int(f["Packed Size"]), f["Path"])

    def test_zip_rows_are_the_central_directory(self):
        r = run("--list", data("zip/methods.zip"))
        methods = {0: "Stored", 8: "Deflate", 12: "BZip2", 14: "LZMA"}
        with zipfile.ZipFile(data("zip/methods.zip")) as z:
            want = ["\t".join([i.filename, str(i.file_size), str(i.compress_size),
                               "%04d-%02d-%02d %02d:%02d:%02d" % i.date_time, methods[i.compress_type]])
                    for i in z.infolist()]
        self.assertEqual(r.stdout.splitlines(), want)

    def test_kinds_come_from_the_table_in_any_letter_case(self):
        # .LHA is one of LZH's extensions in the kind table; .txt is none.
        upper = self.copy("lzh/long_lh6.lzh", "LONG.LHA")
        r = run("--list", upper)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(r.stdout.startswith("long.txt\t348237\t"), r.stdout)
        other = self.copy("zip/methods.zip", "methods.txt")
        r = run("--list", other)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout, "")
        self.assertIn("対応していない種類の書庫です", r.stderr)

    def test_a_damaged_or_missing_archive_fails_with_its_reason(self):
        junk = self.path("junk.zip")
        with open(junk, "wb") as fh:
            fh.write(b"PK\x03\x04" + b"\0" * 100)
        r = run("--list", junk)
        self.assertEqual((r.returncode, r.stdout), (1, ""))
        self.assertIn("書庫の形式が違うか、ヘッダーが壊れています", r.stderr)
        r = run("--list", self.path("missing.zip"))
        self.assertEqual((r.returncode, r.stdout), (1, ""))
        self.assertIn("ファイルがありません", r.stderr)


# Self-extracting programs (tests/data/exe) and the archive after each program, alone. 7zz reads
# such programs too; its names of the CP932 LZH would differ, so that one is compared with ours only.
PROGRAMS = {
    "exe/lzh.exe": ("lzh/jlha_h1_lh6.lzh", False),
    "exe/dos_lzh.exe": ("app/three.lzh", True),
    "exe/zip.exe": ("app/three.zip", True),
    "exe/zip_adjusted.exe": ("app/three.zip", True),
    "exe/cab.exe": ("cab/mszip.cab", True),
    "exe/arj.exe": ("arj/m1.arj", True),
    "exe/7z.exe": ("exe/plain.7z", True),
}


class SelfExtracting(Case):
    def test_each_lists_and_extracts_as_the_archive_after_its_program(self):
        for exe, (plain, like_7zz) in PROGRAMS.items():
            with self.subTest(exe):
                r = run("--list", data(exe))
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                self.assertEqual(r.stdout, run("--list", data(plain)).stdout)
                ours, alone = self.path(exe, "ours"), self.path(exe, "alone")
                r = run("--extract", "--to", ours, data(exe))
                self.assertEqual((r.returncode, r.stdout, r.stderr), (0, "", ""))
                self.assertEqual(run("--extract", "--to", alone, data(plain)).returncode, 0)
                self.assertEqual(tree(ours), tree(alone))
                if like_7zz:
                    ref = self.path(exe, "ref")
                    seven_zip(data(exe), ref)
                    self.assertEqual(tree(ours), tree(ref))
                self.assertEqual(run("--test", data(exe)).returncode, 0)

    def test_a_program_that_holds_no_archive_is_refused_with_its_reason(self):
        for args in (["--list"], ["--extract", "--to", self.path("out")], ["--test"]):
            with self.subTest(args[0]):
                r = run(*args, data("exe/stub.exe"))
                self.assertEqual((r.returncode, r.stdout), (1, ""))
                self.assertIn("自己解凍書庫ではありません", r.stderr)
        self.assertFalse(os.path.exists(self.path("out")))


class Extraction(Case):
    def test_every_kind_extracts_what_7zz_extracts(self):
        for kind, rel in FIXTURES.items():
            with self.subTest(kind):
                ours, ref = self.path(kind, "ours"), self.path(kind, "ref")
                r = run("--extract", "--to", ours, data(rel))
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual((r.stdout, r.stderr), ("", ""))
                seven_zip(data(rel), ref)
                self.assertEqual(tree(ours), tree(ref))

    def test_default_destination_is_the_current_folder(self):
        r = run("--extract", data("zip/methods.zip"), cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("stored.txt", os.listdir(self.tmp))
        # A relative --to is below the current folder.
        r = run("--extract", "--to", "rel/out", data("arj/m1.arj"), cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(os.path.isfile(self.path("rel", "out", "text.txt")))

    def test_subfolder_is_named_after_each_archive_unless_one_top_entry(self):
        one = self.path("one.zip")
        with zipfile.ZipFile(one, "w") as z:
            z.writestr("top/a.txt", "a\n")
            z.writestr("top/sub/b.txt", "b\n")
        single = self.path("single.zip")
        with zipfile.ZipFile(single, "w") as z:
            z.writestr("only.txt", "only\n")
        out = self.path("out")
        r = run("--extract", "--subfolder", "--to", out, data("zip/methods.zip"), data("arj/m1.arj"), one, single)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(sorted(os.listdir(out)), ["m1", "methods", "only.txt", "top"])
        self.assertTrue(os.path.isfile(os.path.join(out, "methods", "lzma.txt")))
        self.assertTrue(os.path.isfile(os.path.join(out, "m1", "sub", "in.txt")))
        self.assertTrue(os.path.isfile(os.path.join(out, "top", "sub", "b.txt")))

    def test_damaged_member_fails_with_its_reason_and_the_others_are_written(self):
        archive = self.copy("zip/methods.zip")
        seven_zip(archive, self.path("ref"))
        name = flip_stored_byte(archive, self.path("ref"))
        out = self.path("out")
        r = run("--extract", "--to", out, archive, data("arj/m1.arj"))
        self.assertEqual(r.returncode, 1)
        self.assertIn("データが壊れています", r.stderr)
        self.assertIn("ZIP: " + name + ": ", r.stderr)
        library_lines_in_japanese(self, "ZIP", r.stderr)
        written = tree(out)
        self.assertNotIn(name, written)
        self.assertIn("deflate.txt", written)
        self.assertIn("text.txt", written)  # the next archive is still extracted

    def test_usage_errors_are_exit_code_2(self):
        for args in (["--extract"], ["--list"], ["--list", "a.zip", "b.zip"], ["--extract", "--to"],
                     ["--extract", "--bogus", "a.zip"], ["--test", "--to", "x", "a.zip"],
                     ["--extract", "--password-file"], ["--list", "--names", "CP999", "a.zip"],
                     ["--list", "--names"]):
            with self.subTest(args):
                r = run(*args, cwd=self.tmp)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertEqual(r.stdout, "")
                self.assertIn("tovra2 --help", r.stderr)
        self.assertEqual(os.listdir(self.tmp), [])

    def test_help_describes_every_word(self):
        r = run("--help")
        self.assertEqual(r.returncode, 0)
        for word in ("--list", "--extract", "--to", "--subfolder", "--overwrite", "--skip", "--keep-both", "--test",
                     "--password-file", "--names", "Ctrl+C"):
            self.assertIn(word, r.stdout)


class NamesCodePage(Case):
    """--names reads the names the archive does not mark as UTF-8 in the page given, for the
    listing, the extraction and the test alike."""

    def test_each_command_reads_names_in_the_page_given(self):
        cases = [("zip/gbk_short.zip", "GBK", ["新建文本文档.txt", "说明.txt"]),
                 # What CP932 makes of them, an undecodable byte as its escape.
                 ("zip/gbk_short.zip", "cp932", ["ﾐﾂｽｨﾎﾄｱｾﾎﾄｵｵ.txt", "ﾋｵﾃ\\xF7.txt"]),
                 ("lzh/amiga_h2.lzh", "CP1252", ["català/mui.catalog", "català/Léame.txt"]),
                 ("cab/koi8r.cab", "KOI8-R", ["Документы/отчёт.txt", "Привет.txt", "новая папка/файл.doc"]),
                 # Stored as UTF-8 (the flag): never read again.
                 ("zip/utf8.zip", "CP936", ["日本語", "日本語/ファイル.txt"])]
        for n, (archive, page, names) in enumerate(cases):
            with self.subTest(archive=archive, page=page):
                r = run("--list", "--names", page, data(archive))
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(sorted(line.split("\t")[0] for line in r.stdout.splitlines()), sorted(names))
                out = self.path("out%d" % n)
                r = run("--extract", "--names", page, "--to", out, data(archive))
                self.assertEqual(r.returncode, 0, r.stderr)
                written = tree(out)
                for name in names:
                    self.assertIn(name, written)
                r = run("--test", "--names=" + page, data(archive))
                self.assertEqual(r.returncode, 0, r.stderr)


class Passwords(Case):
    def password_file(self, text):
        p = self.path("pw")
        with open(p, "w") as fh:
            fh.write(text)
        os.chmod(p, 0o600)
        return p

    def test_without_a_password_the_member_fails_with_its_reason(self):
        out = self.path("out")
        r = run("--extract", "--to", out, data("zip/zipcrypto.zip"))
        self.assertEqual(r.returncode, 1)
        self.assertIn("暗号化されています", r.stderr)
        self.assertIn("--password-file", r.stderr)
        self.assertNotIn("data.txt", tree(out) if os.path.exists(out) else {})

    def test_the_password_file_opens_it_and_is_never_repeated(self):
        ref = self.path("ref")
        subprocess.run(["7zz", "x", "-psecret", "-o" + ref, data("zip/zipcrypto.zip")], check=True,
                       capture_output=True)
        for args in (["--extract", "--to", self.path("out")], ["--test"]):
            with self.subTest(args[0]):
                r = run(*args, "--password-file", self.password_file("secret\n"), data("zip/zipcrypto.zip"))
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertNotIn("secret", r.stdout + r.stderr)
        self.assertEqual(tree(self.path("out")), tree(ref))
        # ARJ garbling takes the same file.
        r = run("--test", "--password-file", self.password_file("secret"), data("arj/secret.arj"))
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_a_wrong_password_fails(self):
        r = run("--extract", "--to", self.path("out"), "--password-file", self.password_file("guess\n"),
                data("zip/7z_aes.zip"))
        self.assertEqual(r.returncode, 1)
        self.assertIn("パスワードが違います", r.stderr)
        self.assertNotIn("guess", r.stdout + r.stderr)

    def test_never_from_the_command_line(self):
        for args in (["-psecret"], ["--password", "secret"], ["--password=secret"], ["-p", "secret"]):
            with self.subTest(args):
                r = run("--extract", "--to", self.path("out"), *args, data("zip/zipcrypto.zip"))
                self.assertEqual(r.returncode, 2)
                self.assertFalse(os.path.exists(self.path("out")))
                self.assertNotIn("secret", r.stdout + r.stderr)

    def test_the_terminal_is_asked_without_echo(self):
        out = self.path("out")
        pid, master = pty.fork()
        if pid == 0:
            os.execve(PROGRAM, [PROGRAM, "--extract", "--to", out, data("zip/zipcrypto.zip")], env())
        seen, echo_at_prompt = b"", None
        deadline = time.monotonic() + 20
        try:
            while time.monotonic() < deadline:
                chunk = pty_chunk(master, 0.2)
                if chunk is None:
                    continue
                if not chunk:
                    break
                seen += chunk
                if echo_at_prompt is None and "パスワード".encode() in seen and seen.endswith(b": "):
                    echo_at_prompt = bool(termios.tcgetattr(master)[3] & termios.ECHO)
                    os.write(master, b"secret\n")
        finally:
            _, status = os.waitpid(pid, 0)
            os.close(master)
        self.assertEqual(echo_at_prompt, False, seen)
        self.assertNotIn(b"secret", seen)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0, seen.decode(errors="replace"))
        self.assertTrue(os.path.isfile(os.path.join(out, "data.txt")))


class InTheWay(Case):
    """Files in the way of --extract: the three flags, the question on a terminal, none without."""

    def setUp(self):
        super().setUp()
        self.archive = self.path("new.zip")
        with zipfile.ZipFile(self.archive, "w") as z:
            z.writestr("a.txt", "new a\n")
            z.writestr("sub/b.txt", "new b\n")
            z.writestr("c.txt", "new c\n")
        self.out = self.path("out")
        os.makedirs(os.path.join(self.out, "sub"))
        for name, text in (("a.txt", "old a\n"), ("sub/b.txt", "old b\n")):
            with open(os.path.join(self.out, name), "w") as fh:
                fh.write(text)
        os.chmod(os.path.join(self.out, "a.txt"), 0o444)  # read-only: asked about like any other

    def files(self):
        return {k: v for k, v in tree(self.out).items() if v is not None}

    def test_each_flag_decides_without_asking(self):
        cases = {
            "--overwrite": ({"a.txt": b"new a\n", "sub/b.txt": b"new b\n"}, "上書き 2 個"),
            "--skip": ({"a.txt": b"old a\n", "sub/b.txt": b"old b\n"}, "スキップ 2 個"),
            "--keep-both": ({"a.txt": b"old a\n", "sub/b.txt": b"old b\n", "a (2).txt": b"new a\n",
                             "sub/b (2).txt": b"new b\n"}, "両方残す 2 個"),
        }
        for flag, (expected, counted) in cases.items():
            with self.subTest(flag):
                self.tearDown()
                self.setUp()
                r = run("--extract", flag, "--to", self.out, self.archive)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(self.files(), {**expected, "c.txt": b"new c\n"})
                self.assertIn("同じ名前のファイル：" + counted, r.stderr)
        # Nothing in the way, nothing said.
        r = run("--extract", "--skip", "--to", self.path("fresh"), self.archive)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        # Two different decisions are a usage error; the same one twice is not.
        r = run("--extract", "--skip", "--overwrite", "--to", self.out, self.archive)
        self.assertEqual(r.returncode, 2)
        self.assertIn("どれか一つだけ", r.stderr)
        self.assertEqual(run("--extract", "--skip", "--skip", "--to", self.out, self.archive).returncode, 0)
        # Only --extract takes them.
        self.assertEqual(run("--test", "--overwrite", self.archive).returncode, 2)

    def test_without_a_terminal_the_old_files_stay_and_the_exit_code_is_1(self):
        r = subprocess.run([PROGRAM, "--extract", "--to", self.out, self.archive], env=env(), capture_output=True,
                           text=True, timeout=60, start_new_session=True, stdin=subprocess.DEVNULL)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertEqual(self.files(), {"a.txt": b"old a\n", "sub/b.txt": b"old b\n", "c.txt": b"new c\n"})
        for name in ("a.txt", "sub/b.txt"):
            self.assertIn("スキップしました", r.stderr)
            self.assertIn(os.path.join(self.out, name) + "\n", r.stderr)
        self.assertIn("--overwrite", r.stderr)
        self.assertIn("同じ名前のファイル：スキップ 2 個", r.stderr)

    def ask(self, answers):
        """Runs --extract on a terminal, typing the next answer at each prompt; what was shown and
        the exit code."""
        pid, master = pty.fork()
        if pid == 0:
            os.execve(PROGRAM, [PROGRAM, "--extract", "--to", self.out, self.archive], env())
        seen, typed = b"", 0
        deadline = time.monotonic() + 20
        try:
            while time.monotonic() < deadline:
                chunk = pty_chunk(master, 0.2)
                if chunk is None:
                    continue
                if not chunk:
                    break
                seen += chunk
                while seen.count("以降すべてに適用）: ".encode()) > typed and typed < len(answers):
                    os.write(master, answers[typed].encode() + b"\n")
                    typed += 1
        finally:
            _, status = os.waitpid(pid, 0)
            os.close(master)
        return seen.decode(errors="replace"), os.waitstatus_to_exitcode(status)

    def test_the_terminal_is_asked(self):
        # An answer not understood is asked again; k keeps both, then S skips this and the rest.
        seen, code = self.ask(["x", "k", "S"])
        self.assertEqual(code, 0, seen)
        self.assertIn("同じ名前のファイルがあります: " + os.path.join(self.out, "a.txt"), seen)
        self.assertIn("今あるファイル: 6 バイト", seen)
        self.assertIn("書庫のファイル: 6 バイト", seen)
        self.assertEqual(seen.count("同じ名前のファイルがあります"), 2)
        self.assertEqual(self.files(), {"a.txt": b"old a\n", "a (2).txt": b"new a\n", "sub/b.txt": b"old b\n",
                                        "c.txt": b"new c\n"})
        self.assertIn("スキップ 1 個、両方残す 1 個", seen)

    def test_q_stops_and_leaves_the_old_file(self):
        seen, code = self.ask(["q"])
        self.assertEqual(code, 1, seen)
        self.assertIn("中止", seen)
        files = self.files()
        self.assertEqual(files["a.txt"], b"old a\n")
        self.assertEqual(files["sub/b.txt"], b"old b\n")
        self.assertFalse(any(".tovra-" in name for name in files), files)


class Testing(Case):
    def test_sound_archives_are_zero_and_nothing_is_written(self):
        r = run("--test", *[data(rel) for rel in FIXTURES.values()], cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(len(r.stdout.splitlines()), len(FIXTURES))
        self.assertEqual(os.listdir(self.tmp), [])

    def test_a_flipped_byte_is_found_in_each_kind(self):
        for kind, rel in STORED.items():
            with self.subTest(kind):
                archive = self.copy(rel)
                ref = self.path(kind + "-ref")
                r = run("--extract", "--to", ref, archive)
                self.assertEqual(r.returncode, 0, r.stderr)
                name = flip_stored_byte(archive, ref)
                before = sorted(os.listdir(self.tmp))
                r = run("--test", archive, cwd=self.tmp)
                self.assertEqual(r.returncode, 1)
                self.assertIn(kind + ": " + name + ": ", r.stderr)
                self.assertIn("データが壊れています", r.stderr)
                library_lines_in_japanese(self, kind, r.stderr)
                self.assertEqual(sorted(os.listdir(self.tmp)), before)


class WindowStart(Case):
    """Everything that is not a script command goes to the window program beside the program file,
    with its arguments as they came; here a stand-in window program prints what reached it."""

    ECHO = "#!/bin/sh\necho {name}\nfor a in \"$@\"; do echo \"[$a]\"; done\n"

    def program_folder(self, window=None, mode=0o755):
        folder = self.path("prog")
        os.mkdir(folder)
        shutil.copy2(PROGRAM, os.path.join(folder, "Tovra2"))
        if window is not None:
            w = os.path.join(folder, "Tovra2-window")
            with open(w, "w") as f:
                f.write(window)
            os.chmod(w, mode)
        return os.path.join(folder, "Tovra2")

    def start(self, program, *args, cwd=None, path=None):
        e = env()
        if path is not None:
            e["PATH"] = path + os.pathsep + e.get("PATH", "")
        return subprocess.run([program, *args], cwd=cwd or self.tmp, env=e, capture_output=True, text=True,
                              timeout=60, start_new_session=True)

    def test_the_window_program_beside_it_gets_the_arguments_unchanged(self):
        program = self.program_folder(self.ECHO.format(name="beside"))
        # Decoys where a search by name would look: the current folder and PATH.
        decoys = self.path("decoys")
        os.mkdir(decoys)
        decoy = os.path.join(decoys, "Tovra2-window")
        with open(decoy, "w") as f:
            f.write(self.ECHO.format(name="decoy"))
        os.chmod(decoy, 0o755)
        # Reached through a link in another folder, as bin/tovra2 is.
        link = self.path("tovra2")
        os.symlink(program, link)
        for args in ([], ["a b.zip", "--new-window", "c.lzh"], ["--extract-here", "x.zip"], ["--bogus", ""],
                     ["-platform", "offscreen", "x.zip"], ["a.zip", "--help"]):
            with self.subTest(args):
                r = self.start(link, *args, cwd=decoys, path=decoys)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout, "beside\n" + "".join(f"[{a}]\n" for a in args))

    def test_without_the_window_program_it_says_why_and_exits_1(self):
        for window, mode, reason in ((None, 0, "ファイルがありません"),
                                     ("#!/bin/sh\necho no\n", 0o644, "実行が許可されていません")):
            with self.subTest(reason):
                program = self.program_folder(window, mode)
                r = self.start(program, "a.zip")
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stdout, "")
                self.assertIn(os.path.join(os.path.dirname(program), "Tovra2-window"), r.stderr)
                self.assertIn(reason, r.stderr)
                shutil.rmtree(os.path.dirname(program))

    def test_help_version_and_script_commands_never_start_it(self):
        program = self.program_folder(self.ECHO.format(name="STAND-IN"))
        for args in (["--help"], ["-h"], ["--version"], ["--list", data(FIXTURES["ZIP"])], ["--extract"]):
            with self.subTest(args):
                r = self.start(program, *args)
                self.assertNotIn("STAND-IN", r.stdout, r.stderr)


class Interrupt(Case):
    def interrupt(self, archive, out):
        """One extraction with stderr on a terminal, so that the bar shows when it has started;
        SIGINT once it has. Its exit code and what it said."""
        master, slave = pty.openpty()
        child = subprocess.Popen([PROGRAM, "--extract", "--to", out, archive], env=env(), stderr=slave,
                                 stdout=subprocess.DEVNULL)
        os.close(slave)
        seen = b""
        try:
            while b"%" not in seen:
                ready, _, _ = select.select([master], [], [], 10)
                self.assertTrue(ready, "no progress shown")
                seen += os.read(master, 4096)
            # Held still while the interrupt arrives, so that it lands inside this extraction
            # however fast the machine writes 100 MB.
            child.send_signal(signal.SIGSTOP)
            time.sleep(0.1)
            child.send_signal(signal.SIGINT)
            child.send_signal(signal.SIGCONT)
            child.wait(20)
            while chunk := pty_chunk(master, 0.5):
                seen += chunk
        finally:
            if child.poll() is None:
                child.kill()
            os.close(master)
        return child.returncode, seen.decode(errors="replace")

    def test_ctrl_c_in_a_100_mb_extraction_leaves_only_whole_files(self):
        members = {"a.txt": b"first\n", "big.bin": os.urandom(1 << 20) * 100, "z.txt": b"last\n"}
        archive = self.path("big.zip")
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_STORED) as z:
            for name, content in members.items():
                z.writestr(name, content)
        # On a loaded machine the whole extraction may be over before the interrupt is sent;
        # then it is tried again. Whatever happened, only whole files are there.
        for attempt in range(5):
            out = self.path("out%d" % attempt)
            code, text = self.interrupt(archive, out)
            written = tree(out) if os.path.exists(out) else {}
            for name, content in written.items():
                self.assertEqual(content, members[name], name)
            if code == 0 and len(written) == len(members):
                continue
            self.assertEqual(code, 1, text)
            self.assertIn("中止しました", text)
            self.assertNotIn("big.bin", written)
            return
        self.fail("the interrupt never came before the extraction ended")


if __name__ == "__main__":
    PROGRAM, DATA = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
