// Installed by the window host before the page's own scripts. Replaces alert and confirm with the
// program's native message boxes. (Links meant for another window are the page's own rule,
// ui/src/links.ts, the same in the window and in browser mode.)
// Requests of this script count their ids down from the largest safe integer so they never meet
// the page's own ids, which count up from 1: both listeners hear every answer.
(() => {
  'use strict';
  const webview = window.chrome?.webview;
  if (!webview) return;

  const waiting = new Map();
  let nextId = Number.MAX_SAFE_INTEGER;

  webview.addEventListener('message', ({ data }) => {
    const resolve = typeof data?.id === 'number' ? waiting.get(data.id) : undefined;
    if (!resolve) return;
    waiting.delete(data.id);
    resolve(data);
  });

  // Resolves to the host's answer, {ok, value} or {ok: false, error}.
  const shell = (op, args) =>
    new Promise((resolve) => {
      const id = nextId--;
      waiting.set(id, resolve);
      webview.postMessage({ kind: 'shell', op, args, id });
    });

  // Like the originals: a missing text is empty, anything else is shown as a string.
  const text = (args) => (args.length === 0 ? '' : String(args[0]));

  // Shows the box and returns at once.
  window.alert = function alert() {
    shell('alert', { text: text(arguments) });
  };

  // Answers later: true when the user chose OK.
  window.confirm = function confirm() {
    return shell('confirm', { text: text(arguments) }).then(
      (answer) => answer.ok === true && answer.value === true,
    );
  };
})();
