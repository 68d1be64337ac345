(function () {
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
})();