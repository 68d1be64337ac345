// The scripts a browser installs in its pages, and the binding its alert
// script hands controller messages to.
//
// Each script's text is a file of engine/browser/scripts, embedded at build
// time byte for byte (engine/EmbedScript.cmake) and ended by a NUL: what the
// file holds, to its last byte, is what the page gets. The comments on the
// scripts are kept here, as the page would get them too.
#pragma once

#include <string>

namespace cef::detail {

// no_context_menu.js: installed before any page script when the menu
// handler suppresses menus.
extern const char kNoContextMenuScript[];

// no_window_moves.js: visible mode: the page's window is its view's to
// place and size; a page asking to move or resize it would only see a
// passing resize.
extern const char kNoWindowMovesScript[];

// page_keys.js: visible mode: the keys of Chromium's own commands are the
// page's. Chromium gives a key to the page first and acts on it only when
// the page did not cancel it, so the first listener of all cancels these
// keys; the page's own listeners still get them. Keys are told by their key
// code, as Chromium's own table tells them (any keyboard layout). Editing
// keys (copy, paste, select all, undo, word moves), reload and the context
// menu key are left alone, and so is Ctrl+U where it underlines (in an
// editable element).
extern const char kPageKeysScript[];

// alert.js: a frame's alert that carries a controller message (a JSON
// object with a positive "command") from the page's own origin goes to the
// engine through the binding and returns at once: no dialog takes the keys
// or dims the page. Headless, where nobody could answer a dialog, every
// alert goes that way. Any other alert is the frame's own and opens
// Chromium's dialog as before. confirm and prompt get the answers the
// engine always gave them (no, and nothing) without a dialog. The binding
// is taken out of the page's reach before the page's scripts run; the
// original alert stays under a second name for the engine, should the
// handler leave a message to the user after all. @ stands for the binding's
// name, ALL for whether every alert goes to the binding (AlertScript puts
// them in).
extern const char kAlertScript[];

// The binding's name: unguessable, so that no page finds it by name.
const std::string& AlertBindingName();
// The alert script for the binding; everyAlert sends every alert to the
// binding (headless), else only controller messages.
std::string AlertScript(bool everyAlert);

}  // namespace cef::detail
