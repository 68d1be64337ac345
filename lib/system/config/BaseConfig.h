// The process-wide lookups of the application's configuration folder: the
// message texts and the base configuration.
#pragma once

#include "lib/base/text/LString.h"

class LIniFileConfig;

// The process message table's text for key (Config/msgtable.txt beside the
// application); the key itself when the table has none. A table that cannot
// be read gives the key too: the failure is logged under "GetMessageText"
// the first time only, and later calls try to read the table again.
LStringW GetMessageText(const LStringW& key);

// The base configuration, read once per process from
// "Config/QorvConfig.ini" beside the application into a configuration that
// holds no file name (it is never written back) and is never freed. A
// missing file logs "Not find the specified file:" followed by the path
// under "GetSystemBaseConfig" and gives null, as does every later call,
// without trying again.
LIniFileConfig* GetSystemBaseConfig();
