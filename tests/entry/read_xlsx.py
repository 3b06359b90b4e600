#!/usr/bin/env python3
"""Reads an exported workbook back for the tests: the active sheet's name and every row as a
list of [type, value, number format] cells (type: number, text, datetime, duration in seconds,
bool or empty), as JSON.

With --sheets FIRST, for workbooks too long to hand over whole: every sheet's name, its number of
rows, its first FIRST rows as above, its last row, and the first column of every row after them
as plain values ("column")."""
import datetime
import json
import sys

import openpyxl


def typed(value):
    if value is None:
        return ["empty", None]
    if isinstance(value, bool):
        return ["bool", value]
    if isinstance(value, (int, float)):
        return ["number", value]
    # A number of days under an elapsed-time format such as [h]:mm:ss comes as a time of day
    # below one day and as a time span from one day on.
    if isinstance(value, datetime.timedelta):
        return ["duration", value.total_seconds()]
    if isinstance(value, datetime.time):
        return ["duration", value.hour * 3600 + value.minute * 60 + value.second +
                value.microsecond / 1e6]
    if isinstance(value, (datetime.datetime, datetime.date)):
        return ["datetime", value.isoformat()]
    return ["text", str(value)]


def cell(c):
    # A date's number format decides how it reads on screen: the value alone cannot tell
    # 2026-03-09 from 2026-09-03.
    return typed(c.value) + [getattr(c, "number_format", None)]


def main(path):
    book = openpyxl.load_workbook(path, read_only=True)
    sheet = book.active
    rows = [[cell(c) for c in row] for row in sheet.iter_rows()]
    json.dump({"sheet": sheet.title, "rows": rows}, sys.stdout, ensure_ascii=False)


def sheets(path, first):
    book = openpyxl.load_workbook(path, read_only=True)
    out = []
    for sheet in book.worksheets:
        head, column, last, count = [], [], [], 0
        for row in sheet.iter_rows():
            count += 1
            if count <= first:
                head.append([cell(c) for c in row])
            else:
                column.append(row[0].value if row else None)
            last = row
        out.append({"name": sheet.title, "rows": count, "head": head,
                    "last": [cell(c) for c in last], "column": column})
    json.dump({"sheets": out}, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--sheets":
        sheets(sys.argv[3], int(sys.argv[2]))
    else:
        main(sys.argv[1])
