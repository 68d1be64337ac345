// The leak check's suppressions of this test binary.
#include "tests/support/fontconfig_leak_suppression.h"
