/*
 * Builds and runs the folder picker dialog. The constructor makes sure the tree, static and button
 * control classes exist and that a layout is registered under IDD. OnInitDialog binds a fresh
 * CShellTree to the tree control and fills it from the desktop. The tree's notifications are
 * routed back into it: expansion is handed to the tree, and each selection change asks the tree
 * for the folder's path, which drives m_path, the path label and whether OK is enabled.
 */
#include "lib/window/picker/SelectDirectoryDlg.h"

BEGIN_MESSAGE_MAP(CSelectDirectoryDlg, CDialog)
    ON_NOTIFY(TVN_ITEMEXPANDINGW, CSelectDirectoryDlg::kTreeId, &CSelectDirectoryDlg::OnItemExpanding)
    ON_NOTIFY(TVN_SELCHANGEDW, CSelectDirectoryDlg::kTreeId, &CSelectDirectoryDlg::OnSelChanged)
    ON_NOTIFY(NM_RCLICK, CSelectDirectoryDlg::kTreeId, &CSelectDirectoryDlg::OnRightClick)
END_MESSAGE_MAP()

afx::DialogLayout CSelectDirectoryDlg::DefaultLayout()
{
    afx::DialogLayout layout;
    layout.style = WS_POPUP | WS_VISIBLE | DS_CENTER;
    layout.x = 40;
    layout.y = 30;
    layout.cx = 220;
    layout.cy = 200;
    // Dialog units: the tree fills the top, the path label sits under it, and OK and Cancel share
    // the bottom row. Every control keeps a 7-unit margin from the 220-unit edge, e.g. Cancel ends
    // at 163 + 50 = 213.
    layout.controls = {
        {afx::TreeViewClass(), u"", kTreeId, WS_VISIBLE | WS_TABSTOP, 0, 7, 7, 206, 148},
        {afx::StaticClass(), u"", kPathLabelId, WS_VISIBLE | SS_PATHELLIPSIS, 0, 7, 160, 206, 12},
        {afx::ButtonClass(), u"OK", IDOK, WS_VISIBLE | WS_TABSTOP, 0, 109, 178, 50, 14},
        {afx::ButtonClass(), u"Cancel", IDCANCEL, WS_VISIBLE | WS_TABSTOP, 0, 163, 178, 50, 14},
    };
    return layout;
}

void CSelectDirectoryDlg::RegisterDefaultLayout()
{
    // A layout the program registered first is kept, and calling this again changes nothing.
    if (!afx::FindDialogLayout(IDD))
        afx::RegisterDialogLayout(IDD, DefaultLayout());
}

CSelectDirectoryDlg::CSelectDirectoryDlg(CWnd* parent) : CDialog(IDD, parent)
{
    // The control classes exist before any layout names them.
    afx::TreeViewClass();
    afx::StaticClass();
    afx::ButtonClass();
    RegisterDefaultLayout();
}

CSelectDirectoryDlg::~CSelectDirectoryDlg() = default;

void CSelectDirectoryDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    // Binding the label and the OK button lets OnSelChanged set their text and enabled state.
    DDX_Control(pDX, kPathLabelId, m_pathLabel);
    DDX_Control(pDX, IDOK, m_okButton);
}

BOOL CSelectDirectoryDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // A tree of an earlier run let go of its window when that was destroyed.
    m_tree = std::make_unique<CShellTree>();
    if (CWnd* control = GetDlgItem(kTreeId))
        m_tree->SubclassWindow(control->m_hWnd);
    m_tree->AttachSystemImageList();
    // Filling selects the first root item, so the starting selection is reported like any later
    // one.
    m_tree->FillFromDesktop();
    // TRUE lets the dialog manager place the focus itself.
    return TRUE;
}

void CSelectDirectoryDlg::OnItemExpanding(NMHDR* header, LRESULT* result)
{
    // Whatever the tree writes is overwritten with 0, which lets the expansion go ahead.
    if (m_tree != nullptr)
        m_tree->ExpandItem(reinterpret_cast<NMTREEVIEWW*>(header), result);
    *result = 0;
}

void CSelectDirectoryDlg::OnSelChanged(NMHDR* header, LRESULT* result)
{
    // The tree fills m_path only for a file-system folder; otherwise path, label and OK are all
    // cleared, so OK never returns a stale path.
    if (m_tree != nullptr && m_tree->QuerySelectedFolder(reinterpret_cast<NMTREEVIEWW*>(header), result, &m_path)) {
        m_pathLabel.SetWindowText(m_path);
        m_okButton.EnableWindow(TRUE);
    } else {
        m_path.Empty();
        m_pathLabel.SetWindowText(u"");
        m_okButton.EnableWindow(FALSE);
    }
    *result = 0;
}

// Returning 0 leaves the click to the control's default handling; the dialog adds nothing.
void CSelectDirectoryDlg::OnRightClick(NMHDR*, LRESULT* result) { *result = 0; }
