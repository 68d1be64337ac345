#include "engine/browser/PageScripts.h"

#include "engine/chromium/ChromiumProcess.h"

namespace cef::detail {

// Installed before any page script when the menu handler suppresses menus.
const char* const kNoContextMenuScript =
    "addEventListener('contextmenu', function (e) { e.preventDefault(); }, true);";

// Visible mode: the page's window is its view's to place and size; a page
// asking to move or resize it would only see a passing resize.
const char* const kNoWindowMovesScript =
    "['moveTo', 'moveBy', 'resizeTo', 'resizeBy'].forEach(function (n) { window[n] = function () {}; });";

// Visible mode: the keys of Chromium's own commands are the page's. Chromium
// gives a key to the page first and acts on it only when the page did not
// cancel it, so the first listener of all cancels these keys; the page's own
// listeners still get them. Keys are told by their key code, as Chromium's
// own table tells them (any keyboard layout). Editing keys (copy, paste,
// select all, undo, word moves), reload and the context menu key are left
// alone, and so is Ctrl+U where it underlines (in an editable element).
const char* const kPageKeysScript = R"JS((function () {
  var keys = {};
  function add(modifiers, codes) { codes.forEach(function (c) { keys[modifiers + c] = true; }); }
  function letters(text) { return text.split('').map(function (c) { return c.charCodeAt(0); }); }
  var digits = [49, 50, 51, 52, 53, 54, 55, 56, 57];
  // Ctrl: bookmark, search, find, find next, history, downloads, location,
  // new window, open, print, quit, save, source, new tab, close; tabs in turn
  // or by number, close by F4; zoom in, out and back.
  add('c', letters('DEFGHJKLNOPQSTUW').concat(digits, [9, 33, 34, 115, 187, 189, 107, 109, 48, 96]));
  // Ctrl+Shift: tab search, bookmark bar, developer tools, bookmark all,
  // find previous, profile menu, incognito, bookmark manager, print dialog,
  // quit, reopen, close window; the previous tab, clearing data, zoom in.
  add('cs', letters('ABCDGIJMNOPQTW').concat([9, 46, 187, 107]));
  // Alt: back, forward, home, location, menus, close; Alt+Shift: feedback,
  // toolbar and notification focus.
  add('a', letters('DEF').concat(digits, [37, 39, 36, 115]));
  add('as', letters('AIT'));
  // Help, find next, pane focus, caret browsing, menu focus, full screen,
  // developer tools, the keyboard's own back, forward, search, favourites and
  // home keys; Shift: task manager, find previous.
  add('', [112, 114, 117, 118, 121, 122, 123, 166, 167, 170, 171, 172]);
  add('s', [27, 114]);
  addEventListener('keydown', function (e) {
    if (e.metaKey) return;
    var modifiers = (e.ctrlKey ? 'c' : '') + (e.altKey ? 'a' : '') + (e.shiftKey ? 's' : '');
    if (!keys[modifiers + e.keyCode]) return;
    if (modifiers === 'c' && e.keyCode === 85 && e.target && e.target.isContentEditable) return;
    e.preventDefault();
  }, true);
})();)JS";

// A frame's alert that carries a controller message (a JSON object with a
// positive "command") from the page's own origin goes to the engine through
// the binding and returns at once: no dialog takes the keys or dims the page.
// Headless, where nobody could answer a dialog, every alert goes that way.
// Any other alert is the frame's own and opens Chromium's dialog as before.
// confirm and prompt get the answers the engine always gave them (no, and
// nothing) without a dialog. The binding is taken out of the page's reach
// before the page's scripts run; the original alert stays under a second
// name for the engine, should the handler leave a message to the user after
// all. @ stands for the binding's name, ALL for whether every alert goes to
// the binding.
const char* const kAlertScript = R"JS((function () {
  var name = '@';
  var all = ALL;
  var send = window[name];
  if (typeof send !== 'function') return;
  try { delete window[name]; } catch (e) {}
  var original = window.alert;
  Object.defineProperty(window, name + '_alert', {value: original});
  var parse = JSON.parse;
  function carriesCommand(text) {
    var o;
    try { o = parse(text); } catch (e) { return false; }
    if (o === null || typeof o !== 'object' || Array.isArray(o)) return false;
    var c = o.command;
    if (typeof c === 'number') return c >= 1 || c <= -2147483648;
    return c === true || (typeof c === 'string' && parseInt(c, 10) >= 1);
  }
  function ofThePage() {
    if (window === window.top) return true;
    try { return window.top.location.origin === location.origin; } catch (e) { return false; }
  }
  window.alert = function alert(message) {
    if (typeof message !== 'symbol') {
      var text = arguments.length > 0 ? String(message) : '';
      if (all || (carriesCommand(text) && ofThePage())) {
        send(text);
        return;
      }
    }
    return original.apply(this, arguments);
  };
  window.confirm = function confirm() { return false; };
  window.prompt = function prompt() { return null; };
})();)JS";

// The binding's name: unguessable, so that no page finds it by name.
const std::string& AlertBindingName()
{
    static const std::string name = UnguessableName("lhost");
    return name;
}

std::string AlertScript(bool everyAlert)
{
    std::string script = kAlertScript;
    script.replace(script.find('@'), 1, AlertBindingName());
    script.replace(script.find("ALL"), 3, everyAlert ? "true" : "false");
    return script;
}

}  // namespace cef::detail
