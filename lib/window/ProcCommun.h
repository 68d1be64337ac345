// The process channel: the receiving and the sending end.
#pragma once

#include "lib/window/ProcCommunIncept.h"
#include "lib/window/ProcCommunSend.h"
