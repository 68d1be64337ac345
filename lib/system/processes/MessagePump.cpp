/*
 * Drains the thread's message queue once, either dispatching quit messages or discarding them.
 */
#include "lib/system/processes/MessagePump.h"

#include "platform/win32/x11/WinUser.h"

int ProcessMessages(UINT message)
{
    MSG msg{};
    while (PeekMessageW(&msg, 0, 0, 0, PM_REMOVE)) {
        if (message == WM_QUIT && msg.message == WM_QUIT)
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
