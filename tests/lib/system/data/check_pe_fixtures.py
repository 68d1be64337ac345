#!/usr/bin/env python3
"""Reads the PE fixtures with python3-pefile, a reader independent of ours,
and checks the version texts the tests expect of them."""
import os
import sys

import pefile

EXPECTED = {
    "pe32_version.exe": (0x10B, {"ProductVersion": "1, 0, 0, 3", "OriginalFilename": "Sample.exe"}, "040904b0"),
    "pe64_upper_key.dll": (0x20B, {"ProductVersion": "2, 5, 1, 0", "OriginalFilename": "Upper.dll"}, "080404b0"),
    "pe32_no_translation.exe": (0x10B, {"ProductVersion": "3, 0, 0, 0"}, None),
    "pe32_no_version.exe": (0x10B, None, None),
}


def strings_of(image):
    found = {}
    for info in getattr(image, "FileInfo", None) or []:
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                found[table.LangID.decode().lower()] = {k.decode(): v.decode() for k, v in table.entries.items()}
    return found


def translation_of(image):
    for info in getattr(image, "FileInfo", None) or []:
        for entry in info:
            for var in getattr(entry, "Var", []):
                value = var.entry.get(b"Translation")
                if value:
                    language, codepage = value.split()
                    return "%04x%04x" % (int(language, 16), int(codepage, 16))
    return None


def main():
    folder = os.path.dirname(os.path.abspath(__file__))
    failures = 0
    for name, (magic, strings, translation) in EXPECTED.items():
        image = pefile.PE(os.path.join(folder, name))
        problems = []
        if image.OPTIONAL_HEADER.Magic != magic:
            problems.append("magic %#x" % image.OPTIONAL_HEADER.Magic)
        tables = strings_of(image)
        if strings is None:
            if tables:
                problems.append("unexpected version strings %r" % tables)
        else:
            values = next(iter(tables.values()), {})
            for key, text in strings.items():
                if values.get(key) != text:
                    problems.append("%s is %r" % (key, values.get(key)))
        if translation_of(image) != translation:
            problems.append("translation %r" % translation_of(image))
        print(name, "ok" if not problems else "; ".join(problems))
        failures += bool(problems)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
