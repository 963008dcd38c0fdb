#!/usr/bin/env bash
# Starts Norvex as a demonstration that needs no API key and no AI: a stand-in service on this
# computer (scripts/provider-server.mjs --demo) turns the text of a run into a Markdown document
# and streams it back at a service's pace. The app runs with a throw-away home holding settings
# that point its "Ollama (locale)" service at the stand-in, with the model "dimostrazione", and on
# a session bus of its own with a throw-away keyring, so it touches neither the user's data folder
# nor the user's keyring, and a Norvex already open does not take the demonstration's place. When
# the window closes, the stand-in stops and the throw-away home is removed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if [[ "${1:-}" == --in-session ]]; then
  # Second stage, inside the private session bus: a keyring for this bus alone, then the app.
  # The keyring gets a runtime folder of its own and never hears of the user's (GNOME_KEYRING_CONTROL
  # or $XDG_RUNTIME_DIR/keyring): told to unlock, it would otherwise hand the password to the
  # user's running keyring.
  keyring_pid=
  if command -v gnome-keyring-daemon >/dev/null; then
    mkdir -m 0700 "$HOME/.keyring-run"
    printf 'norvex-demo' | env -u GNOME_KEYRING_CONTROL XDG_RUNTIME_DIR="$HOME/.keyring-run" \
      gnome-keyring-daemon --foreground --unlock --components=secrets \
      --control-directory="$HOME/.keyring-run/keyring" >/dev/null 2>&1 &
    keyring_pid=$!
    for _ in $(seq 50); do
      dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
        grep -q 'boolean true' && break
      sleep 0.1
    done
  fi
  status=0
  env -u GNOME_KEYRING_CONTROL "$root/build/norvex" || status=$?
  [[ -n "$keyring_pid" ]] && kill "$keyring_pid" 2>/dev/null || true
  exit "$status"
fi

if [[ ! -x build/norvex ]]; then
  echo "build/norvex is missing: run 'make demo' (or 'make build' first)." >&2
  exit 1
fi

# With no display at all, the window goes to a virtual one (as with `make run`).
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  source scripts/xvfb.sh
  start_xvfb
  export NO_AT_BRIDGE=1
fi

demo_home=$(mktemp -d "${TMPDIR:-/tmp}/norvex-demo.XXXXXX")
service_pid=
cleanup() {
  [[ -n "$service_pid" ]] && kill "$service_pid" 2>/dev/null || true
  [[ -n "${xvfb_pid:-}" ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$demo_home"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The stand-in service. Its first line names the endpoint; it serves until its input closes.
coproc SERVICE { exec node scripts/provider-server.mjs --demo; }
service_pid=$SERVICE_PID
if ! read -r -t 20 announced <&"${SERVICE[0]}"; then
  echo "The demonstration's stand-in service did not start." >&2
  exit 1
fi
endpoint=$(node -e 'process.stdout.write(JSON.parse(process.argv[1]).demo)' "$announced")

# The settings, written as the app's store writes them: the service is shown and chosen, keys are
# blank, and the one-time import from the predecessor is marked as tried (there is nothing to
# import in a new home).
data_dir="$demo_home/.local/share/com.quendry.norvex"
mkdir -p -m 0700 "$demo_home/.local/share" "$data_dir"
(umask 077 && node -e '
  const settings = {
    providers: { ollama: { enabled: true, api_key: "", model: "dimostrazione", base_url: process.argv[1], api_version: "" } },
    active_provider: "ollama",
    timeout_secs: 120,
    strict_markdown: true,
    copy_context_enabled: true,
    copy_context_text: "Desidero realizzare il progetto descritto nella seguente documentazione formattata. Analizza le specifiche ed esegui la richiesta:",
    last_category: "",
    imported_legacy: true,
  };
  process.stdout.write(JSON.stringify(settings, null, 2));' "$endpoint" >"$data_dir/settings.json")

# The user's X authority file is found through HOME unless named; name it before HOME changes.
if [[ -z "${XAUTHORITY:-}" && -f "$HOME/.Xauthority" ]]; then export XAUTHORITY="$HOME/.Xauthority"; fi
# A screen reader listens on the desktop's accessibility bus, which the private session bus would
# not lead to: name it before leaving the desktop's session bus.
if [[ -z "${AT_SPI_BUS_ADDRESS:-}" && -n "${DBUS_SESSION_BUS_ADDRESS:-}" && -z "${NO_AT_BRIDGE:-}" ]]; then
  a11y=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
    org.a11y.Bus.GetAddress 2>/dev/null | tr -d '[:space:]' || true)
  [[ -n "$a11y" ]] && export AT_SPI_BUS_ADDRESS="$a11y"
fi
export HOME="$demo_home" XDG_DATA_HOME="$demo_home/.local/share" XDG_CONFIG_HOME="$demo_home/.config" \
  XDG_CACHE_HOME="$demo_home/.cache" XDG_STATE_HOME="$demo_home/.local/state"

cat <<EOF
Norvex demonstration: no API key, no AI, nothing leaves this computer.
  stand-in service  $endpoint  ("Ollama (locale) · dimostrazione")
  throw-away home   $demo_home  (removed when the window closes,
                    with anything exported into it: export elsewhere to keep a file)
Write or paste any text, press "Formatta con Ollama" and watch the document arrive;
then open the history (Ctrl+H) and export the result ("Esporta .md").
EOF
if ! command -v gnome-keyring-daemon >/dev/null; then
  echo "No GNOME Keyring here: Norvex will say that the system keyring cannot be reached."
  echo "The demonstration needs no key: close that message and go on."
fi
if [[ -n "${xvfb_pid:-}" ]]; then
  echo "No display here: the window is on the virtual display $DISPLAY."
  echo "  look at it:  DISPLAY=$DISPLAY import -window root /tmp/norvex-demo.png"
  echo "  stop it:     Ctrl+C"
fi

# The private bus reports every service it starts; that goes to a log, shown only on a failure.
status=0
dbus-run-session -- "$root/scripts/demo.sh" --in-session 2>"$demo_home/session.log" || status=$?
if ((status != 0)); then
  cat "$demo_home/session.log" >&2
  echo "Norvex ended with status $status." >&2
fi
exit "$status"
