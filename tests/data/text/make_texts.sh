#!/usr/bin/env bash
# Writes the viewer's text fixtures: one Japanese text in each encoding the viewer detects,
# converted from UTF-8 by glibc's iconv (run it here to remake them).
set -euo pipefail
cd "$(dirname "$0")"
text='日本語のテキストです。
ソフトウェアの表示を確かめます。
漢字・ひらがな・カタカナ、ABC 123。
'
printf '%s' "$text" > utf8.txt
{ printf '\xEF\xBB\xBF'; printf '%s' "$text"; } > utf8_bom.txt
printf '%s' "$text" | iconv -f UTF-8 -t UTF-16 > utf16_bom.txt      # little-endian, with a mark
printf '%s' "$text" | iconv -f UTF-8 -t UTF-16BE > utf16be.txt
{ printf '\xFE\xFF'; cat utf16be.txt; } > utf16be_bom.txt && rm utf16be.txt
printf '%s' "$text" | iconv -f UTF-8 -t CP932 > sjis.txt
printf '%s' "$text" | iconv -f UTF-8 -t EUC-JP > eucjp.txt
printf '%s' "$text" | iconv -f UTF-8 -t ISO-2022-JP > jis.txt
# UTF-16 without a mark, either way, and the four UTF-16 texts as members of one ZIP made by zip.
printf '%s' "$text" | iconv -f UTF-8 -t UTF-16LE > utf16le.txt
printf '%s' "$text" | iconv -f UTF-8 -t UTF-16BE > utf16be.txt
rm -f utf16.zip && zip -q -X utf16.zip utf16_bom.txt utf16be_bom.txt utf16le.txt utf16be.txt
