#!/usr/bin/env python3
"""Writes gb18030_table.txt: the GB18030 mapping of every two-byte code and
every four-byte code, as decoded by Python's gb18030 codec, in ranges.

Run once; the tests read the output and need no Python. The script also checks
that the mapping is one-to-one, so that the table serves both directions.
"""
import os

def two_byte_codes():
    for lead in range(0x81, 0xFF):
        for trail in list(range(0x40, 0x7F)) + list(range(0x80, 0xFF)):
            yield bytes([lead, trail])

def four_byte(index, first):
    b4 = 0x30 + index % 10; index //= 10
    b3 = 0x81 + index % 126; index //= 126
    b2 = 0x30 + index % 10; index //= 10
    return bytes([first + index, b2, b3, b4])

def decode(code):
    try:
        text = code.decode('gb18030')
    except UnicodeDecodeError:
        return None
    assert len(text) == 1, code.hex()
    return ord(text)

def ranges(codes):
    """Groups (code, code point) pairs into runs of consecutive code points."""
    rows = []
    for code, cp in codes:
        if rows and rows[-1][1] + rows[-1][2] == cp and rows[-1][3] + 1 == code[1]:
            first, start, count, _ = rows[-1]
            rows[-1] = (first, start, count + 1, code[1])
        else:
            rows.append((code[0], cp, 1, code[1]))
    return rows

def main():
    seen = {}
    two = []
    for i, code in enumerate(two_byte_codes()):
        cp = decode(code)
        assert cp is not None, code.hex()
        two.append(((code, i), cp))
    four = []
    for i in range(39420):                      # 81 30 81 30 .. 84 31 A4 39
        code = four_byte(i, 0x81)
        cp = decode(code)
        assert cp is not None, code.hex()
        four.append(((code, i), cp))
    assert decode(four_byte(39420, 0x81)) is None
    for i in range(0x100000):                   # 90 30 81 30 .. E3 32 9A 35
        code = four_byte(i, 0x90)
        assert decode(code) == 0x10000 + i, code.hex()
    assert decode(four_byte(0x100000, 0x90)) is None
    for (code, _), cp in two + four:
        assert cp not in seen, hex(cp)
        seen[cp] = code
        assert chr(cp).encode('gb18030') == code, hex(cp)
    for cp in range(0x80, 0x10000):
        if 0xD800 <= cp < 0xE000:
            continue
        assert cp in seen, hex(cp)

    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'gb18030_table.txt')
    with open(out, 'w') as f:
        f.write('# GB18030 reference table, written by make_gb18030_table.py from Python\'s\n')
        f.write('# gb18030 codec. Each row: first code, first code point, count. The codes\n')
        f.write('# of a row follow each other (two-byte codes lead by lead, trail bytes\n')
        f.write('# 40-7E then 80-FE; four-byte codes with the last byte counting fastest)\n')
        f.write('# and map to consecutive code points. Every two-byte code and every\n')
        f.write('# four-byte code from 81308130 to 8431A439 is listed; the supplementary\n')
        f.write('# planes run linearly from 90308130 (U+10000) to E3329A35 (U+10FFFF).\n')
        for group in (two, four):
            for first, start, count, _ in ranges(group):
                f.write('%s %04X %d\n' % (first.hex().upper(), start, count))
        f.write('%s %X %d\n' % ('90308130', 0x10000, 0x100000))

main()
