#include "lib/window/picker/SelectDirectory.h"

#include "lib/window/picker/SelectDirectoryDlg.h"
#include "platform/afx/AfxApp.h"

namespace {

// The picker with a title set once its window exists.
class CaptionedPicker : public CSelectDirectoryDlg {
public:
    CaptionedPicker(CWnd* parent, const std::u16string& caption) : CSelectDirectoryDlg(parent), m_caption(caption) {}

protected:
    BOOL OnInitDialog() override
    {
        const BOOL result = CSelectDirectoryDlg::OnInitDialog();
        if (!m_caption.empty())
            SetWindowText(m_caption.c_str());
        return result;
    }

private:
    std::u16string m_caption;
};

}  // namespace

bool SelectDirectory(const LStringW& caption, LStringW* path)
{
    // Without a live main window the dialog has no owner.
    CWnd* main = AfxGetMainWnd();
    if (main != nullptr && !IsWindow(main->GetSafeHwnd()))
        main = nullptr;
    CaptionedPicker dialog(main, caption);
    if (dialog.DoModal() != IDOK)
        return false;
    if (path != nullptr)
        *path = LStringW(static_cast<const std::u16string&>(dialog.m_path));
    return true;
}
