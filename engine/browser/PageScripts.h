// The scripts a browser installs in its pages, and the binding its alert
// script hands controller messages to.
#pragma once

#include <string>

namespace cef::detail {

extern const char* const kNoContextMenuScript;
extern const char* const kNoWindowMovesScript;
extern const char* const kPageKeysScript;

// The binding's name: unguessable, so that no page finds it by name.
const std::string& AlertBindingName();
// The alert script for the binding; everyAlert sends every alert to the
// binding (headless), else only controller messages.
std::string AlertScript(bool everyAlert);

}  // namespace cef::detail
