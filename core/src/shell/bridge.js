// The page side of Norvex's bridge, injected into the page before its own scripts. It defines
// window.norvex (commands, event channels, dialogs, clipboard, opener, print) and __norvexDeliver,
// through which the core hands over every queued reply and event once per main-loop turn.
(() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const port = handlers && handlers.norvex;
  if (!port || window.norvex) return;
  const post = port.postMessage.bind(port);

  const pending = new Map(); // call id -> {resolve, reject, channels}
  const channels = new Map(); // channel id -> {channel, uses}
  // This load of the page: a number drawn now, from 1 to 2^52, from which its calls and channels
  // count up (exact integers in JavaScript). The page is loaded again when its web process dies,
  // and a reply or an event sent to the page before can still arrive: it finds no call or channel
  // here. Every call names the page, so the core drops what it still holds for the one before and
  // cancels that page's runs.
  const page = (() => {
    const [high, low] = crypto.getRandomValues(new Uint32Array(2));
    return (high >>> 12) * 2 ** 32 + low + 1;
  })();
  let nextCall = page;
  let nextChannel = page;
  let capturing = null; // the channels met while one call's arguments are serialised

  class Channel {
    #id = nextChannel++;
    constructor() {
      this.onmessage = null;
    }
    get id() {
      return this.#id;
    }
    toJSON() {
      if (capturing) capturing.add(this);
      return { __norvexChannel: this.#id };
    }
  }

  const describe = (error) => String((error && error.message) || error);

  function release(used) {
    for (const channel of used) {
      const entry = channels.get(channel.id);
      if (entry && --entry.uses === 0) channels.delete(channel.id);
    }
  }

  function send(route, args) {
    return new Promise((resolve, reject) => {
      const id = nextCall++;
      const used = new Set();
      let text;
      capturing = used;
      try {
        text = JSON.stringify(
          args === undefined ? { id, page, ...route } : { id, page, ...route, args });
      } catch (error) {
        reject(describe(error));
        return;
      } finally {
        capturing = null;
      }
      // A channel lives while a call that carries it is running: its events come before the
      // call's reply.
      for (const channel of used) {
        const entry = channels.get(channel.id);
        if (entry) entry.uses++;
        else channels.set(channel.id, { channel, uses: 1 });
      }
      pending.set(id, { resolve, reject, used });
      try {
        post(text);
      } catch (error) {
        pending.delete(id);
        release(used);
        reject(describe(error));
      }
    });
  }

  const report = (error) =>
    typeof reportError === 'function' ? reportError(error) : setTimeout(() => { throw error; });

  function deliver(text) {
    for (const message of JSON.parse(text)) {
      try {
        if ('channel' in message) {
          const entry = channels.get(message.channel);
          if (entry && typeof entry.channel.onmessage === 'function') {
            entry.channel.onmessage(message.event);
          }
          continue;
        }
        const call = pending.get(message.id);
        if (!call) continue;
        pending.delete(message.id);
        release(call.used);
        if ('error' in message) call.reject(message.error);
        else call.resolve(message.ok);
      } catch (error) {
        report(error); // one failing handler must not cost the rest of the batch
      }
    }
  }

  const boxOptions = (options) => (typeof options === 'string' ? { title: options } : options || {});
  const native = (name, args) => send({ native: name }, args);

  const norvex = Object.freeze({
    // options.historyReplies === 'versioned': the history commands answer with the version of
    // the list and, for a save or delete, only the change (the page's store keeps the list).
    invoke: (command, args, options) => send(
      options && options.historyReplies === 'versioned'
        ? { cmd: String(command), historyReplies: 'versioned' }
        : { cmd: String(command) },
      args),
    Channel,
    dialog: Object.freeze({
      message(text, options) {
        const { title, kind } = boxOptions(options);
        return native('dialog.message', { text: String(text), title, kind });
      },
      ask(text, options) {
        const { title, kind } = boxOptions(options);
        return native('dialog.ask', { text: String(text), title, kind });
      },
      save(options) {
        const { defaultPath, filters } = options || {};
        return native('dialog.save', { defaultPath, filters: filters || [] });
      },
    }),
    clipboard: Object.freeze({
      writeText: (text) => native('clipboard.writeText', { text: String(text) }),
      writeHtml: (html, text) =>
        native('clipboard.writeHtml', { html: String(html), text: String(text) }),
      readText: () => native('clipboard.readText', {}),
    }),
    opener: Object.freeze({
      openUrl: (url) => native('opener.openUrl', { url: String(url) }),
    }),
    // Prints the page as its print style sheet shows it: true once printed, false if cancelled.
    // documentName (no extension) names the file when the user prints to a file.
    print: Object.freeze({
      page: (options) =>
        native('print.page', { documentName: String((options && options.documentName) || '') }),
    }),
  });
  Object.defineProperty(window, 'norvex', { value: norvex, enumerable: true });
  Object.defineProperty(window, '__norvexDeliver', { value: deliver });

  // A link with target _blank, or clicked with Ctrl or Shift, goes to the system browser
  // instead of the web view; the core's opener decides whether the address may be opened.
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.target instanceof Element ? event.target.closest('a[href]') : null;
    if (!(link instanceof HTMLAnchorElement)) return;
    if (link.target.toLowerCase() !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(link.protocol)) return;
    event.preventDefault();
    norvex.opener.openUrl(link.href).catch(() => {});
  });
})();
