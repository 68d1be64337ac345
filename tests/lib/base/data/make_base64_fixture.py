#!/usr/bin/env python3
"""Writes base64_fixture.txt: inputs and their Base64 text from Python's base64
module, one "hex<TAB>base64" line each. Run from this folder."""
import base64

inputs = [
    bytes(range(256)),
    bytes(range(255, -1, -1)),
    b'ab\x00cd',
    b'\x00',
    b'\x00\x00',
    b'\x00\x00\x00\x00',
    '中文\x00文本'.encode('gb18030'),
    b'\xff\xfe\xfd',
]
with open('base64_fixture.txt', 'w', newline='\n') as f:
    for data in inputs:
        f.write(data.hex() + '\t' + base64.b64encode(data).decode('ascii') + '\n')
