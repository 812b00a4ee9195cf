#!/usr/bin/env python3
"""Writes the ZIPs whose names are in legacy code pages other than CP932, and one with macOS's
decomposed (NFD) names, with Python's zipfile (run it here to remake them)."""
import unicodedata
import zipfile

T = (2024, 5, 6, 7, 8, 10)


class RawInfo(zipfile.ZipInfo):
    """A name stored as given bytes, the UTF-8 flag cleared: how DOS and Windows tools wrote them."""
    raw = b""

    def _encodeFilenameFlags(self):
        return self.raw, self.flag_bits & ~0x800


def legacy(path, codepage, names, host=0):
    with zipfile.ZipFile(path, "w") as z:
        for name in names:
            zi = RawInfo(name.replace("\\", "/"), T)
            zi.raw = name.encode(codepage)
            zi.create_system = host
            zi.external_attr = 0x20
            z.writestr(zi, (name + "\n").encode("utf-8"))


# Western DOS (made on MS-DOS): "\" as well as "/" between folders.
legacy("cp437.zip", "cp437", ["Übersicht/Größe.txt", "Übersicht/Café Menü.doc", "Résumé.txt", "Niño\\Año.txt"])
# Chinese Windows: 誠 is 0xD5 0x5C in GBK, a trail byte that must not part folders.
legacy("cp936.zip", "gbk", ["中文/文档.txt", "简体中文说明.txt", "数据\\报告.doc", "数据\\誠信.txt", "新建文件夹/图片.jpg"])
# Russian DOS.
legacy("cp866.zip", "cp866", ["Документы/отчёт.txt", "Привет мир.txt", "Новая папка\\файл.doc", "Россия.txt"])

# Short name sets, one to three files, as most archives from Chinese, Korean, Taiwanese and Western
# systems are: the ones whose bytes CP932 also reads. Host 0 (MS-DOS) as Windows tools write;
# the Latin-1 one from Unix (host 3), where ISO-8859-1 locales wrote such names.
legacy("gbk_short.zip", "gbk", ["新建文本文档.txt", "说明.txt"])
legacy("cp949_short.zip", "cp949", ["새 텍스트 문서.txt", "한글\\자료.hwp"])
legacy("big5_short.zip", "cp950", ["新增文字文件.txt", "說明\\資料.doc"])
legacy("cp437_short.zip", "cp437", ["Résumé.txt", "Café.doc"])
legacy("latin1_short.zip", "latin-1", ["café.txt", "Zürich\\Straße.txt", "naïve.doc"], host=3)

# macOS: UTF-8 flag set, names decomposed (ガ = カ + U+3099, é = e + U+0301).
with zipfile.ZipFile("nfd.zip", "w") as z:
    for name in ["ガイド/データ.txt", "Café.txt", "パス/ポート.txt"]:
        zi = zipfile.ZipInfo(unicodedata.normalize("NFD", name), T)
        zi.create_system = 3
        zi.external_attr = 0o100644 << 16
        z.writestr(zi, (name + "\n").encode("utf-8"))
