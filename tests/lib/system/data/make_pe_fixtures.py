#!/usr/bin/env python3
"""Writes the minimal PE images the version-text tests read.

Each image has one section holding a resource tree: type 16 (version), one
name, one language, and a VS_VERSIONINFO block built here field by field.
Run from this folder; the files are committed, so the tests need no Python.
"""
import struct


def align4(data):
    return data + b"\0" * (-len(data) % 4)


def utf16z(text):
    return text.encode("utf-16-le") + b"\0\0"


def block(key, value=b"", text=False, children=(), value_length=None):
    """One version block: wLength, wValueLength, wType, key, value, children."""
    head = struct.pack("<HHH", 0, 0, 1 if text else 0) + utf16z(key)
    body = align4(head) + value
    if children:
        body = align4(body) + b"".join(align4(c) for c in children)
    if value_length is None:
        value_length = len(value) // 2 if text else len(value)
    return struct.pack("<HHH", len(body), value_length, 1 if text else 0) + body[6:]


def string(key, text):
    return block(key, utf16z(text), text=True)


def version_info(strings, table_key, translation):
    fixed = struct.pack("<13I", 0xFEEF04BD, 0x00010000, 0x00010000, 0x00000000, 0x00010000, 0x00000000,
                        0x3F, 0, 0x40004, 1, 0, 0, 0)
    children = [block("StringFileInfo", text=True,
                      children=[block(table_key, text=True, children=[string(k, v) for k, v in strings])])]
    if translation is not None:
        children.append(block("VarFileInfo", text=True,
                              children=[block("Translation", struct.pack("<HH", *translation))]))
    return block("VS_VERSION_INFO", fixed, children=children)


def resource_section(va, version, language, resource_type=16):
    """Root directory -> type -> name 1 -> language -> data entry -> data."""
    def directory(entries):
        return struct.pack("<IIHHHH", 0, 0, 0, 0, 0, len(entries)) + b"".join(
            struct.pack("<II", ident, target) for ident, target in entries)
    root_at, type_at, name_at, entry_at = 0, 24, 48, 72
    data_at = 88
    tree = directory([(resource_type, 0x80000000 | type_at)])
    tree += directory([(1, 0x80000000 | name_at)])
    tree += directory([(language, entry_at)])
    tree += struct.pack("<IIII", va + data_at, len(version), 0, 0)
    assert len(tree) == data_at
    return tree + version


def pe(plus, section_data, rsrc_size=None):
    file_align, section_align, va = 0x200, 0x1000, 0x1000
    raw_size = (len(section_data) + file_align - 1) // file_align * file_align
    optional_size = 240 if plus else 224
    dos = b"MZ" + b"\0" * 58 + struct.pack("<I", 0x40)
    coff = struct.pack("<HHIIIHH", 0x8664 if plus else 0x14C, 1, 0, 0, 0, optional_size,
                       0x0022 if plus else 0x0102)
    size_of_image = va + (len(section_data) + section_align - 1) // section_align * section_align
    if plus:
        optional = struct.pack("<HBBIIIII", 0x20B, 14, 0, 0, raw_size, 0, 0, 0)
        optional += struct.pack("<QII", 0x140000000, section_align, file_align)
    else:
        optional = struct.pack("<HBBIIIIII", 0x10B, 14, 0, 0, raw_size, 0, 0, 0, 0)
        optional += struct.pack("<III", 0x400000, section_align, file_align)
    optional += struct.pack("<HHHHHHIIIIHH", 6, 0, 0, 0, 6, 0, 0, size_of_image, 0x200, 0, 3, 0)
    if plus:
        optional += struct.pack("<QQQQII", 0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
    else:
        optional += struct.pack("<IIIIII", 0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
    directories = [(0, 0)] * 16
    directories[2] = (va, len(section_data) if rsrc_size is None else rsrc_size)
    optional += b"".join(struct.pack("<II", *d) for d in directories)
    assert len(optional) == optional_size
    section = struct.pack("<8sIIIIIIHHI", b".rsrc", len(section_data), va, raw_size, 0x200, 0, 0, 0, 0,
                          0x40000040)
    headers = dos + b"PE\0\0" + coff + optional + section
    headers += b"\0" * (0x200 - len(headers))
    return headers + section_data + b"\0" * (raw_size - len(section_data))


def main():
    va = 0x1000
    sample = version_info([("CompanyName", "Fixture"), ("ProductVersion", "1, 0, 0, 3"),
                           ("OriginalFilename", "Sample.exe")], "040904b0", (0x0409, 0x04B0))
    with open("pe32_version.exe", "wb") as f:
        f.write(pe(False, resource_section(va, sample, 0x409)))

    upper = version_info([("ProductVersion", "2, 5, 1, 0"), ("OriginalFilename", "Upper.dll")],
                         "080404B0", (0x0804, 0x04B0))
    with open("pe64_upper_key.dll", "wb") as f:
        f.write(pe(True, resource_section(va, upper, 0x804)))

    untranslated = version_info([("ProductVersion", "3, 0, 0, 0")], "040904b0", None)
    with open("pe32_no_translation.exe", "wb") as f:
        f.write(pe(False, resource_section(va, untranslated, 0)))

    # An icon-type resource only: no version resource.
    with open("pe32_no_version.exe", "wb") as f:
        f.write(pe(False, resource_section(va, b"\0" * 16, 0, resource_type=3)))


if __name__ == "__main__":
    main()
