#!/usr/bin/env python3
"""Prints what a spreadsheet reader finds in a workbook, with the standard
library only: the sheet names on the first line (comma-separated), then one
line per cell: reference, tab, cell type, tab, the text (UTF-8). Shared
strings are resolved through xl/sharedStrings.xml."""
import sys
import zipfile
import xml.etree.ElementTree as ET

NS = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main"}


def text_of(si):
    return "".join(t.text or "" for t in si.iter("{%s}t" % NS["m"]))


def main(path):
    with zipfile.ZipFile(path) as z:
        if z.testzip() is not None:
            raise SystemExit("damaged zip member")
        book = ET.fromstring(z.read("xl/workbook.xml"))
        names = [s.get("name") for s in book.find("m:sheets", NS)]
        print(",".join(names))
        shared = []
        if "xl/sharedStrings.xml" in z.namelist():
            shared = [text_of(si) for si in ET.fromstring(z.read("xl/sharedStrings.xml"))]
        sheet = ET.fromstring(z.read("xl/worksheets/sheet1.xml"))
        for c in sheet.iter("{%s}c" % NS["m"]):
            kind = c.get("t", "n")
            v = c.find("m:v", NS)
            if kind == "s":
                value = shared[int(v.text)]
            elif kind == "inlineStr":
                value = text_of(c.find("m:is", NS))
            else:
                value = v.text if v is not None else ""
            sys.stdout.write("%s\t%s\t%s\n" % (c.get("r"), kind, value))


if __name__ == "__main__":
    main(sys.argv[1])
