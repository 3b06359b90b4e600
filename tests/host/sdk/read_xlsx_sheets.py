#!/usr/bin/env python3
"""Reads every sheet of an exported workbook straight from its XML, fast enough for sheets of a
million rows: per sheet its name, the number of rows, the first six and the last row (cells as
[reference, type, value]), the frozen pane, the autofilter and the merged ranges, as JSON."""
import json
import re
import sys
import zipfile
from xml.sax.saxutils import unescape

CELL = re.compile(rb'<c r="([A-Z]+\d+)"([^>]*?)(?:/>|>(.*?)</c>)', re.S)
VALUE = re.compile(rb'<v>(.*?)</v>', re.S)
TEXT = re.compile(rb'<t[^>]*>(.*?)</t>', re.S)
KIND = re.compile(rb't="(\w+)"')


def text(raw):
    return unescape(raw.decode("utf-8"), {"&quot;": '"', "&apos;": "'"})


def cells(row, shared):
    out = []
    for ref, attrs, inner in CELL.findall(row):
        kind = KIND.search(attrs)
        kind = kind.group(1).decode() if kind else "n"
        inner = inner or b""
        if kind == "inlineStr":
            value = "".join(text(t) for t in TEXT.findall(inner))
        elif kind == "s":
            value = shared[int(VALUE.search(inner).group(1))]
        else:
            v = VALUE.search(inner)
            value = text(v.group(1)) if v else None
        out.append([ref.decode(), kind, value])
    return out


def main(path):
    book = zipfile.ZipFile(path)
    names = book.namelist()
    shared = []
    if "xl/sharedStrings.xml" in names:
        for si in re.findall(rb"<si>(.*?)</si>", book.read("xl/sharedStrings.xml"), re.S):
            shared.append("".join(text(t) for t in TEXT.findall(si)))
    workbook = book.read("xl/workbook.xml")
    rels = dict(re.findall(rb'<Relationship Id="(\w+)" Type="[^"]*" Target="([^"]+)"',
                           book.read("xl/_rels/workbook.xml.rels")))
    sheets = []
    for name, rid in re.findall(rb'<sheet name="([^"]*)" sheetId="\d+" r:id="(\w+)"', workbook):
        data = book.read("xl/" + rels[rid].decode())
        starts = [m.start() for m in re.finditer(rb"<row ", data)]
        end = data.find(b"</sheetData>")
        rows = [data[a:b] for a, b in zip(starts, starts[1:] + [end])]
        pane = re.search(rb'<pane ([^>]*)/>', data)
        autofilter = re.search(rb'<autoFilter ref="([^"]+)"', data)
        last = re.search(rb'<row r="(\d+)"', rows[-1]).group(1) if rows else b"0"
        sheets.append({
            "name": text(name),
            "rows": len(rows),
            "lastRow": int(last),
            "head": [cells(r, shared) for r in rows[:6]],
            "last": cells(rows[-1], shared) if rows else [],
            "pane": dict((k.decode(), v.decode()) for k, v in
                         re.findall(rb'(\w+)="([^"]*)"', pane.group(1))) if pane else {},
            "autoFilter": autofilter.group(1).decode() if autofilter else "",
            "merged": [m.decode() for m in re.findall(rb'<mergeCell ref="([^"]+)"', data)],
        })
    json.dump({"sheets": sheets}, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1])
