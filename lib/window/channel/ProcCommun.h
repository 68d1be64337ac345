// The process channel: the receiving and the sending end.
#pragma once

#include "lib/window/channel/ProcCommunIncept.h"
#include "lib/window/channel/ProcCommunSend.h"
