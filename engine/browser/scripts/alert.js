(function () {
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
})();