#!/usr/bin/env python3
"""Writes the workbook fixtures of the workbook reader's tests.

people.xlsx  -- openpyxl: number formats, dates, booleans, a sheet named
                with spaces and non-ASCII, a hidden sheet, an empty sheet.
people.ods   -- odfpy: the same list as an OpenDocument spreadsheet.
excel.xlsx   -- written part by part as Excel writes it: shared strings
                with rich-text runs and a phonetic guide, an inline string,
                formulas with their cached values, an error value, cells
                without references, the 1904 date system, "_x000D_".

Run from this folder: python3 make_workbooks.py
"""
import datetime
import zipfile

import openpyxl
from odf.opendocument import OpenDocumentSpreadsheet
from odf.table import Table, TableRow, TableCell
from odf.text import P, LineBreak, S

HEADER = ["Name", "Email", "Amount", "Share", "Joined", "Time", "Active", "Count", "", "Note"]
ROWS = [
    ["Ana Lind", "ana@example.org", 1234.5, 0.256, datetime.date(2024, 3, 1),
     datetime.time(14, 30), True, 3, "x", "line one\nline two"],
    ["Björn Ök", "bjorn@example.org", -42, 1, datetime.date(1999, 12, 31),
     datetime.time(9, 5, 7), False, 1234567890123456, "y", None],
]
FORMATS = {2: "#,##0.00", 3: "0%", 4: "dd.mm.yyyy", 5: "h:mm AM/PM"}


def write_xlsx():
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "Contacts"
    sheet.append(HEADER)
    for row in ROWS:
        sheet.append(row)
        for col, fmt in FORMATS.items():
            sheet.cell(row=sheet.max_row, column=col + 1).number_format = fmt
    sheet.cell(row=3, column=3).number_format = '"€"#,##0.00;[Red]-"€"#,##0.00'
    sheet.cell(row=2, column=8).number_format = "000"
    hidden = book.create_sheet("Hidden one")
    hidden.sheet_state = "hidden"
    hidden.append(["Key"])
    hidden.append(["secret"])
    book.create_sheet("Empty")
    other = book.create_sheet("Grüße 2024")
    other.append(["Wert", "Datum"])
    other.append([0.1 + 0.2, datetime.datetime(2024, 2, 29, 23, 59, 59)])
    other.cell(row=2, column=2).number_format = "yyyy-mm-dd hh:mm:ss"
    # Trailing blank rows and a styled empty column are no records or fields.
    other.cell(row=10, column=6).number_format = "0.00"
    book.save("people.xlsx")


def write_ods():
    doc = OpenDocumentSpreadsheet()
    table = Table(name="Contacts")

    def cell(_, shown, **attrs):
        c = TableCell(**attrs)
        if shown is not None:
            p = P()
            parts = shown.split("\n")
            for i, part in enumerate(parts):
                if i:
                    p.addElement(LineBreak())
                p.addText(part)
            c.addElement(p)
        return c

    row = TableRow()
    for name in HEADER:
        row.addElement(cell(None, name, valuetype="string") if name else TableCell())
    table.addElement(row)
    row = TableRow()
    row.addElement(cell(None, "Ana Lind", valuetype="string"))
    row.addElement(cell(None, "ana@example.org", valuetype="string"))
    row.addElement(cell(None, "1,234.50", valuetype="float", value="1234.5"))
    row.addElement(cell(None, "26%", valuetype="percentage", value="0.256"))
    row.addElement(cell(None, "01.03.2024", valuetype="date", datevalue="2024-03-01"))
    row.addElement(cell(None, "02:30 PM", valuetype="time", timevalue="PT14H30M00S"))
    row.addElement(cell(None, "TRUE", valuetype="boolean", booleanvalue="true"))
    row.addElement(cell(None, "3", valuetype="float", value="3"))
    row.addElement(cell(None, "x", valuetype="string"))
    row.addElement(cell(None, "line one\nline two", valuetype="string"))
    table.addElement(row)
    row = TableRow()
    row.addElement(cell(None, "Björn Ök", valuetype="string"))
    row.addElement(cell(None, "bjorn@example.org", valuetype="string"))
    # No paragraph: the value alone, as some writers leave it.
    row.addElement(TableCell(valuetype="float", value="-42"))
    row.addElement(TableCell(valuetype="percentage", value="1"))
    row.addElement(TableCell(valuetype="date", datevalue="1999-12-31"))
    row.addElement(TableCell(valuetype="time", timevalue="PT09H05M07S"))
    row.addElement(TableCell(valuetype="boolean", booleanvalue="false"))
    row.addElement(cell(None, "1234567890123456", valuetype="float", value="1234567890123456"))
    p = P(text="y")
    row.addElement(cell(None, None, valuetype="string"))
    row.lastChild.addElement(p)
    row.addElement(TableCell(numbercolumnsrepeated="1000"))
    table.addElement(row)
    # Spaces kept: "a  b" is written with text:s.
    row = TableRow()
    c = TableCell(valuetype="string")
    para = P(text="a")
    para.addElement(S(c=2))
    para.addText("b")
    c.addElement(para)
    row.addElement(c)
    table.addElement(row)
    table.addElement(TableRow(numberrowsrepeated="1048000"))
    doc.spreadsheet.addElement(table)
    empty = Table(name="Empty")
    doc.spreadsheet.addElement(empty)
    other = Table(name="Grüße 2024")
    row = TableRow()
    row.addElement(cell(None, "Wert", valuetype="string"))
    other.addElement(row)
    row = TableRow(numberrowsrepeated="3")
    row.addElement(cell(None, "7", valuetype="float", value="7"))
    other.addElement(row)
    doc.spreadsheet.addElement(other)
    doc.save("people.ods")


CONTENT_TYPES = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/><Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>"""
ROOT_RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>"""
WORKBOOK = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><workbookPr date1904="1"/><sheets><sheet name="Liste" sheetId="1" r:id="rId1"/></sheets></workbook>"""
WORKBOOK_RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/><Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>"""
STYLES = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><numFmts count="1"><numFmt numFmtId="164" formatCode="dd/mm/yyyy"/></numFmts><cellStyleXfs count="1"><xf numFmtId="0"/></cellStyleXfs><cellXfs count="4"><xf numFmtId="0" xfId="0"/><xf numFmtId="164" xfId="0" applyNumberFormat="1"/><xf numFmtId="3" xfId="0" applyNumberFormat="1"/><xf numFmtId="14" xfId="0" applyNumberFormat="1"/></cellXfs></styleSheet>"""
STRINGS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="5" uniqueCount="5"><si><t>Name</t></si><si><t>Born</t></si><si><r><rPr><b/></rPr><t xml:space="preserve">Rich </t></r><r><t>text</t></r><rPh sb="0" eb="1"><t>ignored</t></rPh></si><si><t>Total</t></si><si><t xml:space="preserve">carriage_x000D_
return</t></si></sst>"""
SHEET = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>
<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>3</v></c><c r="D1" t="inlineStr"><is><t>Check</t></is></c></row>
<row r="2"><c r="A2" t="s"><v>2</v></c><c r="B2" s="1"><v>0</v></c><c r="C2" s="2"><f>SUM(1000,234)</f><v>1234</v></c><c r="D2" t="e"><f>NA()</f><v>#N/A</v></c></row>
<row r="3"><c t="s"><v>4</v></c><c s="3"><v>43890</v></c><c t="str"><f>"a"&amp;"b"</f><v>ab</v></c><c t="b"><v>1</v></c></row>
<row r="5"><c r="A5" t="inlineStr"><is><r><t>in</t></r><r><t>line</t></r></is></c><c r="C5"><f>C2*2</f></c></row>
</sheetData></worksheet>"""


def write_excel_like():
    with zipfile.ZipFile("excel.xlsx", "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("_rels/.rels", ROOT_RELS)
        z.writestr("xl/workbook.xml", WORKBOOK)
        z.writestr("xl/_rels/workbook.xml.rels", WORKBOOK_RELS)
        z.writestr("xl/styles.xml", STYLES)
        z.writestr("xl/sharedStrings.xml", STRINGS)
        z.writestr("xl/worksheets/sheet1.xml", SHEET)


if __name__ == "__main__":
    write_xlsx()
    write_ods()
    write_excel_like()
