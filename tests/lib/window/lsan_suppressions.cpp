// The controls draw text with Xft over fontconfig, whose configuration
// parser (Debian 12's fontconfig 2.14) loses a few blocks it allocates while
// reading its XML files, once per process. Those are the library's own and
// outside this system's reach; the leak check ignores them and nothing else.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
