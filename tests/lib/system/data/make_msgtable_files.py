#!/usr/bin/env python3
"""Writes the message-table fixtures: one file of every line kind, and the
same entries with a Chinese key and text as UTF-16LE with FF FE and as GB18030.
Run from this folder."""

LINES = ['k|v', 'kv|v|', 'k1|', 'a|b|c', '|empty key', 'kk||', 'K|w', 'k | v', 'no separator',
         'mid|y  ', 'x|y  ']
with open('msgtable_lines.txt', 'wb') as f:
    f.write(b'\xff\xfe' + '\r\n'.join(LINES).encode('utf-16-le'))

CHINESE = '中文|文本\r\nkey|值\r\n'
with open('msgtable_utf16.txt', 'wb') as f:
    f.write(b'\xff\xfe' + CHINESE.encode('utf-16-le'))
with open('msgtable_gb18030.txt', 'wb') as f:
    f.write(CHINESE.encode('gb18030'))
