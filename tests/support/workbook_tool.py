#!/usr/bin/python3
"""Workbooks for the exchange tests, through an independent reader and writer (openpyxl) and as
raw parts, the way Excel itself lays them out.

  workbook_tool.py read BOOK.xlsx         prints the first sheet's rows as JSON (null: blank),
                                          its name and the cell its panes are frozen at
  workbook_tool.py write BOOK.xlsx ROWS   makes a workbook from ROWS, a JSON file of rows
  workbook_tool.py zip BOOK.xlsx PARTS    packs PARTS, a JSON object of part name -> text

openpyxl 3.0 leaves Excel's "_xHHHH_" escapes (ECMA-376 Part 1, 22.9.2.19) in the text it reads;
`read` turns them back into their characters as Excel does."""

import json
import re
import sys
import zipfile

import openpyxl

ESCAPE = re.compile(r"_x([0-9A-Fa-f]{4})_")


def unescape(value):
    if isinstance(value, str):
        return ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), value)
    return value


def read(path):
    book = openpyxl.load_workbook(path)
    sheet = book.worksheets[0]
    rows = [[unescape(cell) for cell in row] for row in sheet.iter_rows(values_only=True)]
    json.dump({"sheet": sheet.title, "freeze": sheet.freeze_panes, "rows": rows}, sys.stdout,
              ensure_ascii=False)


def write(path, rows_file):
    with open(rows_file, encoding="utf-8") as f:
        rows = json.load(f)
    book = openpyxl.Workbook()
    sheet = book.active
    for row in rows:
        sheet.append(row)
    book.save(path)


def pack(path, parts_file):
    with open(parts_file, encoding="utf-8") as f:
        parts = json.load(f)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as book:
        for name, text in parts.items():
            book.writestr(name, text.encode("utf-8"))


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "read":
        read(sys.argv[2])
    elif command == "write":
        write(sys.argv[2], sys.argv[3])
    elif command == "zip":
        pack(sys.argv[2], sys.argv[3])
    else:
        sys.exit(f"unknown command {command}")
