// LStringA and LStringW: clipboard text. Both widths travel as UTF-8 on the
// clipboard service; narrow text is converted from and to code page 54936.
#include <cstring>

#include "lib/base/text/LString.h"
#include "platform/win32/x11/Clipboard.h"
#include "platform/win32/text/CodePage.h"

namespace {

// The clipboard's text up to its first NUL byte; nullopt when there is none.
std::optional<std::string> ClipboardText()
{
    auto text = win32::clipboard::GetText();
    if (text)
        text->resize(std::strlen(text->c_str()));
    return text;
}

}  // namespace

bool LStringA::CopyToClipboard() const
{
    const LStringW wide(c_str());
    return win32::clipboard::SetText(wide.ToUTF8());
}

bool LStringA::GetFromClipboard()
{
    const auto text = ClipboardText();
    if (!text)
        return false;
    LStringA converted;
    if (!text->empty())
        converted.FromUTF8ToCodePage(text->data(), static_cast<int>(text->size()), CP_GB18030);
    assign(converted);
    return true;
}

bool LStringW::CopyToClipboard() const
{
    const LStringW view(c_str());
    return win32::clipboard::SetText(view.ToUTF8());
}

bool LStringW::GetFromClipboard()
{
    const auto text = ClipboardText();
    if (!text)
        return false;
    LStringW converted;
    if (!text->empty())
        converted.FromUTF8(text->data(), static_cast<int>(text->size()));
    assign(converted);
    return true;
}
