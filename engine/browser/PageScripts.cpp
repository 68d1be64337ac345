/*
 * Gives the alert script its binding: a name made once per process, and the script text with that
 * name and the every-alert switch put in.
 */
#include "engine/browser/PageScripts.h"

#include "engine/chromium/ChromiumProcess.h"

namespace cef::detail {

const std::string& AlertBindingName()
{
    // Made on first use and kept, so every page and script gets the same name.
    static const std::string name = UnguessableName("lhost");
    return name;
}

std::string AlertScript(bool everyAlert)
{
    std::string script = kAlertScript;
    // Only the first '@' and the first "ALL" are replaced; the script text must contain both.
    script.replace(script.find('@'), 1, AlertBindingName());
    script.replace(script.find("ALL"), 3, everyAlert ? "true" : "false");
    return script;
}

}  // namespace cef::detail
