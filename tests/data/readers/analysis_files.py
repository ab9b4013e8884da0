# Reads the CSV and Excel workbook exports with pandas and openpyxl and
# compares every cell with the database's rows in the JSON file named by
# the first argument. Prints the differences and exits 1 when there are any.
import datetime, json, sys

import openpyxl
import pandas as pd
from openpyxl.utils import get_column_letter

expected = json.load(open(sys.argv[1], encoding="utf-8"))
problems = []


def note(text):
    problems.append(text)


def csv_equal(got, want, kind):
    if want is None:
        return got == ""
    if kind == "integer":
        return int(got) == want
    if kind == "real":
        return float(got) == want  # exactly: the text must keep every bit
    return got == want


def xlsx_equal(cell, want, kind):
    value = cell.value
    if want is None:
        return value is None
    if kind == "integer":
        return isinstance(value, (int, float)) and value == want
    if kind == "real":
        return isinstance(value, (int, float)) and abs(value - want) <= 1e-15 * max(1.0, abs(want))
    if kind == "time":
        return isinstance(value, datetime.time) and value.strftime("%H:%M:%S") == want
    if kind == "datetime":
        return isinstance(value, datetime.datetime) and value.isoformat() == want
    if want == "":
        return value is None  # a workbook's cell holds no empty text
    return cell.data_type == "s" and value == want


for table in expected["tables"]:
    columns = [c["name"] for c in table["columns"]]
    kinds = [c["kind"] for c in table["columns"]]
    rows = table["rows"]

    raw = pd.read_csv(table["csv"], dtype=str, keep_default_na=False, encoding="utf-8")
    if list(raw.columns) != columns:
        note(f"{table['csv']}: header {list(raw.columns)}")
    if len(raw) != len(rows):
        note(f"{table['csv']}: {len(raw)} rows, not {len(rows)}")
    else:
        for r, row in enumerate(rows):
            for c, want in enumerate(row):
                if not csv_equal(raw.iat[r, c], want, kinds[c]):
                    note(f"{table['csv']}: row {r + 1} {columns[c]}: {raw.iat[r, c]!r}, not {want!r}")
    dates = [n for n, k in zip(columns, kinds) if k == "datetime"]
    typed = pd.read_csv(table["csv"], parse_dates=dates)
    for n in dates:
        if not pd.api.types.is_datetime64_any_dtype(typed[n]):
            note(f"{table['csv']}: pandas reads {n} as {typed[n].dtype}")
    for n, k in zip(columns, kinds):
        if k in ("integer", "real") and not pd.api.types.is_numeric_dtype(typed[n]):
            note(f"{table['csv']}: pandas reads {n} as {typed[n].dtype}")

    book = openpyxl.load_workbook(table["xlsx"])
    if book.sheetnames != ["data", "Legend"]:
        note(f"{table['xlsx']}: sheets {book.sheetnames}")
        continue
    sheet = book["data"]
    if sheet.freeze_panes != "A2":
        note(f"{table['xlsx']}: frozen at {sheet.freeze_panes}")
    if sheet.max_row != len(rows) + 1:
        note(f"{table['xlsx']}: {sheet.max_row} rows, not {len(rows) + 1}")
    for c, name in enumerate(columns):
        head = sheet.cell(1, c + 1)
        if head.value != name or not head.font.b:
            note(f"{table['xlsx']}: header {c + 1} is {head.value!r}, bold {head.font.b}")
        dim = sheet.column_dimensions[get_column_letter(c + 1)]
        if not dim.customWidth or dim.width < len(name):
            note(f"{table['xlsx']}: column {name} width {dim.width}")
        for r, row in enumerate(rows):
            cell = sheet.cell(r + 2, c + 1)
            if not xlsx_equal(cell, row[c], kinds[c]):
                note(f"{table['xlsx']}: row {r + 1} {name}: {cell.value!r} ({cell.data_type}), not {row[c]!r}")
    legend = book["Legend"]
    found = [(legend.cell(r, 1).value, legend.cell(r, 2).value) for r in range(2, legend.max_row + 1)]
    if found != list(zip(columns, table["meanings"])):
        note(f"{table['xlsx']}: legend {found}")
    if not legend.cell(1, 1).font.b or legend.freeze_panes != "A2":
        note(f"{table['xlsx']}: the legend's header is not bold and frozen")

if problems:
    print("\n".join(problems), file=sys.stderr)
    sys.exit(1)
print("ok")
