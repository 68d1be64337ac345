#!/usr/bin/env python3
"""Writes the INI fixtures: one file of every line kind, and the same lines
with a Chinese section, name and value as UTF-16LE with FF FE and as GB18030.
Also prints the '%.32g' texts of the float cases and the GB18030 save bytes
that the tests expect. Run from this folder."""

LINES = ['before=dropped', '; comment', '[A]', 'x=1', 'k=1', 'K=2', 'e=a=b', 'empty=', 'name = value',
         'no equals here', ' [X]', '#x=1', 'trail=kept  ', '[A]  ', 'after=header', '[B]', '[a]', 'y=2', '[]', 'in=empty',
         '[Last]', 'z=end  ']
with open('ini_lines.ini', 'wb') as f:
    f.write(b'\xff\xfe' + '\r\n'.join(LINES).encode('utf-16-le'))

CHINESE = '[配置]\r\n名字=中文值\r\nplain=1\r\n'
with open('ini_utf16.ini', 'wb') as f:
    f.write(b'\xff\xfe' + CHINESE.encode('utf-16-le'))
with open('ini_gb18030.ini', 'wb') as f:
    f.write(CHINESE.encode('gb18030'))

if __name__ == '__main__':
    for x in (0.1, 1 / 3, 1e300, 5e-324, -0.0):
        print('%.32g' % x)
    print('[Paths]\r\nRoot=中文\r\n'.encode('gb18030'))
