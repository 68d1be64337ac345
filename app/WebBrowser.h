// LWebBrowser: the browser host window of one controller object id.
//
// A frame window that fills and follows a window of the controller. The
// first address given to any host window of the process starts the browser
// engine; the first one given to a window creates its browser (as a child
// of the window, asynchronously); once the browser exists, addresses load
// and scripts run in its main frame, and it keeps the window's size. Page
// messages from the engine client arrive as user message 2 and go to the
// controller as comJSONEvent.
//
// Everything here runs on the main thread, the window's thread.
#pragma once

#include "app/SimpleHandler.h"
#include "lib/window/frames/FrameObject.h"

#include <string>

class LProcCommunSend;

class LWebBrowser : public LFrameObject {
public:
    // The user-message command of a page message.
    static constexpr int kPageMessage = 2;
    static constexpr int comJSONEvent = 206;

    // Creates the window inside parent at once (none for parent 0; a failed
    // creation is logged). sender is not owned and must outlive the window.
    LWebBrowser(HWND parent, const std::u16string& objectId, LProcCommunSend* sender);
    // Detaches the handler, asks the browsers to close on the engine's UI
    // thread and releases the handler; the base destroys the window.
    ~LWebBrowser() override;

    // The first call of the process starts the engine, the first of the
    // window creates its browser with url; any call loads url in a browser
    // that exists. Addresses given while the browser is pending are dropped.
    void LoadURL(const char16_t* url);
    // Runs code in the main frame of an existing browser; dropped otherwise.
    void ExecuteJS(const char16_t* code);

    void OnCreate() override {}
    // Keeps the browser's window the size of this window.
    void OnSize() override;
    // Command 2 becomes {"command":206,"objectid":...,"data":...} for the
    // controller; any other command is an error entry.
    void OnUserMessage(int command, LVariantList* params, LMemoryStream* stream) override;

    const std::u16string& GetObjectId() const { return m_objectId; }
    // NULL until the first LoadURL.
    CefRefPtr<SimpleHandler> GetHandler() const { return m_handler; }

private:
    // Once per process: the engine with this system's settings, refused for
    // an engine of another build revision. A failure is logged, never
    // retried.
    static void StartEngine();
    // The browser with the window's client rectangle and a new handler.
    void CreateBrowser(const char16_t* url);

    CefRefPtr<SimpleHandler> m_handler;
    LProcCommunSend* m_sender;
    std::u16string m_objectId;
};
