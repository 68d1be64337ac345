// Include from exactly one source file of a test binary whose code draws
// text. The controls draw with Xft over fontconfig, whose configuration parser
// (Debian 12's fontconfig 2.14) loses a few blocks it allocates while reading
// its XML files, once per process. Those are the library's own and outside
// this system's reach; the leak check ignores them and nothing else.
#pragma once

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
