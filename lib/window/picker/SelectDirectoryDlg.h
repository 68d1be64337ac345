// CSelectDirectoryDlg: the modal folder picker. A tree of the shell namespace
// (control 19000), the selected folder's path beneath it (control 19001) and
// an OK button that is enabled only while the selection is a file-system
// folder. After OK, m_path holds the folder's path.
//
// The dialog's layout is registered under template id 19001. The library
// registers a default one (the tree, the path label, OK and Cancel) when the
// program has registered none; a program may register its own with
// afx::RegisterDialogLayout, with at least those controls.
#pragma once

#include "lib/window/picker/ShellTree.h"
#include "platform/afx/AfxControls.h"
#include "platform/afx/AfxDialog.h"
#include "platform/afx/AfxString.h"

#include <memory>

class CSelectDirectoryDlg : public CDialog {
public:
    static constexpr UINT IDD = 19001;
    static constexpr int kTreeId = 19000;
    static constexpr int kPathLabelId = 19001;

    explicit CSelectDirectoryDlg(CWnd* parent = nullptr);
    ~CSelectDirectoryDlg() override;

    // The library's layout for template 19001: the tree, the path label, OK
    // and Cancel, shown when the dialog starts.
    static afx::DialogLayout DefaultLayout();
    // Registers DefaultLayout when no layout is registered for 19001 yet.
    static void RegisterDefaultLayout();

    // The selected folder's path; empty while the selection is no
    // file-system folder.
    CString m_path;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    void OnItemExpanding(NMHDR* header, LRESULT* result);
    void OnSelChanged(NMHDR* header, LRESULT* result);
    void OnRightClick(NMHDR* header, LRESULT* result);

    // The tree bound to control 19000 while the dialog runs.
    std::unique_ptr<CShellTree> m_tree;
    CStatic m_pathLabel;
    CButton m_okButton;

    DECLARE_MESSAGE_MAP()
};
