#!/usr/bin/env python3
"""Writes the string-list file fixtures: the same lines as UTF-16LE with the
mark FF FE and as GB18030 without a mark. Run from this folder."""

TEXT = 'k=中文\r\nx\r\n'

with open('stringlist_utf16.txt', 'wb') as f:
    f.write(b'\xff\xfe' + TEXT.encode('utf-16-le'))
with open('stringlist_gb18030.txt', 'wb') as f:
    f.write(TEXT.encode('gb18030'))
