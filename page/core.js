// The page's one way to the core and to the desktop: window.norvex, which the shell injects
// before the page's scripts run (ARCHITECTURE.md, "The page's side of the bridge"). It is looked
// up at each call, so that modules importing this one also load in Node's tests.
const norvex = () => window.norvex;

// Runs a command of the core: a Promise of its value, rejected with the core's Italian sentence.
// options: {historyReplies: 'versioned'} asks the history commands for versioned replies
// (store.js).
export function invoke(command, args, options) {
  return norvex().invoke(command, args, options);
}

// An event channel to pass as a command's argument; each event of the call goes to onMessage.
export function openChannel(onMessage) {
  const channel = new (norvex().Channel)();
  channel.onmessage = onMessage;
  return channel;
}

export function askQuestion(text, options) {
  return norvex().dialog.ask(text, options);
}

export function showMessage(text, options) {
  return norvex().dialog.message(text, options);
}

export function chooseSavePath(options) {
  return norvex().dialog.save(options);
}

export function writeClipboard(text) {
  return norvex().clipboard.writeText(text);
}

// A formatted document: `html` for the programs that paste formatting, `text` for the others.
export function writeClipboardHtml(html, text) {
  return norvex().clipboard.writeHtml(html, text);
}

// Opens an address in the user's browser; rejects when the opener's rules refuse it. A failure
// to reach the opener at all rejects too, so callers need only one catch.
export function openUrl(url) {
  return Promise.resolve().then(() => norvex().opener.openUrl(url));
}

// Prints the page through the system's print dialog, as the page's print style sheet shows it:
// true once printed (or saved as PDF), false when the user cancelled. documentName (without an
// extension) names the PDF when the user prints to a file.
export function printPage(documentName) {
  return norvex().print.page({ documentName });
}
