#!/usr/bin/env python3
"""Reads an exported workbook back for the tests: the active sheet's name and every row as a
list of [type, value, number format] cells (type: number, text, datetime, duration in seconds,
bool or empty), as JSON."""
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


if __name__ == "__main__":
    main(sys.argv[1])
