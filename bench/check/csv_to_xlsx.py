"""Writes the rows of a GBK CSV list as an .xlsx, as office suites save
one: texts as shared strings, numbers as numbers, with cell references
(without them with --no-refs, as some writers save a large sheet).

    csv_to_xlsx.py [--no-refs] IN.csv OUT.xlsx
"""
import csv
import io
import sys
import zipfile
from xml.sax.saxutils import escape

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"


def column(c):
    name = ""
    c += 1
    while c:
        c, r = divmod(c - 1, 26)
        name = chr(65 + r) + name
    return name


def is_number(text):
    try:
        float(text)
    except ValueError:
        return False
    return text.strip() == text and text != "" and text.lower() not in ("nan", "inf", "-inf", "infinity")


def main(src, out, refs=True):
    with open(src, encoding="gbk", newline="") as f:
        rows = list(csv.reader(f))
    strings, index = [], {}
    sheet = io.StringIO()
    sheet.write('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<worksheet xmlns="%s"><sheetData>' % MAIN)
    for r, row in enumerate(rows, 1):
        sheet.write('<row r="%d">' % r if refs else "<row>")
        for c, text in enumerate(row):
            ref = ' r="%s%d"' % (column(c), r) if refs else ""
            if text == "":
                continue
            if is_number(text) and not text.startswith("0") or text == "0":
                sheet.write('<c%s><v>%s</v></c>' % (ref, text))
            else:
                if text not in index:
                    index[text] = len(strings)
                    strings.append(text)
                sheet.write('<c%s t="s"><v>%d</v></c>' % (ref, index[text]))
        sheet.write("</row>")
    sheet.write("</sheetData></worksheet>")
    sst = io.StringIO()
    sst.write('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<sst xmlns="%s" count="%d" uniqueCount="%d">'
              % (MAIN, len(strings), len(strings)))
    for text in strings:
        sst.write('<si><t xml:space="preserve">%s</t></si>' % escape(text))
    sst.write("</sst>")
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>')
        z.writestr("_rels/.rels", '<Relationships xmlns="%s"><Relationship Id="r1" Type="%s/officeDocument" '
                   'Target="xl/workbook.xml"/></Relationships>' % (PKG, REL))
        z.writestr("xl/workbook.xml", '<workbook xmlns="%s" xmlns:r="%s"><sheets><sheet name="S" sheetId="1" '
                   'r:id="r1"/></sheets></workbook>' % (MAIN, REL))
        z.writestr("xl/_rels/workbook.xml.rels", '<Relationships xmlns="%s"><Relationship Id="r1" '
                   'Type="%s/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="r2" '
                   'Type="%s/sharedStrings" Target="sharedStrings.xml"/></Relationships>' % (PKG, REL, REL))
        z.writestr("xl/worksheets/sheet1.xml", sheet.getvalue())
        z.writestr("xl/sharedStrings.xml", sst.getvalue())


if __name__ == "__main__":
    args = sys.argv[1:]
    refs = "--no-refs" not in args
    args = [a for a in args if a != "--no-refs"]
    main(args[0], args[1], refs)
