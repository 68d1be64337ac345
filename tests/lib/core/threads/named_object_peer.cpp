// The named-object peer process and name helpers of the platform tests
// (tests/platform/win32/files/shm_peer.h), built into this test binary as well so
// that the stream and mutex tests can start the same peer.
#include "tests/platform/win32/files/shm_peer.cpp"
