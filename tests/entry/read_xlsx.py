#!/usr/bin/env python3
"""Reads an exported workbook back for the tests: the active sheet's name and every row as a
list of [type, value] cells (type: number, text, datetime, bool or empty), as JSON."""
import datetime
import json
import sys

import openpyxl


def cell(value):
    if value is None:
        return ["empty", None]
    if isinstance(value, bool):
        return ["bool", value]
    if isinstance(value, (int, float)):
        return ["number", value]
    if isinstance(value, (datetime.datetime, datetime.date)):
        return ["datetime", value.isoformat()]
    return ["text", str(value)]


def main(path):
    book = openpyxl.load_workbook(path, read_only=True)
    sheet = book.active
    rows = [[cell(v) for v in row] for row in sheet.iter_rows(values_only=True)]
    json.dump({"sheet": sheet.title, "rows": rows}, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1])
