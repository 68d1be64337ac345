// The browser host's application object: it runs the hidden command dialog
// modally and ends the program when the dialog ends.
#pragma once

#include "platform/afx/AfxApp.h"

class CCefApp : public CWinAppEx {
public:
    CCefApp() = default;
    // Runs the whole program; FALSE, so that no message loop runs after it.
    BOOL InitInstance() override;
};

extern CCefApp theApp;
