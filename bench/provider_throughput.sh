#!/usr/bin/env bash
# Throughput of the provider engine: 100 MB of OpenAI-style events from the scripted server, read
# by norvex-bridge (format_text, every delta event written out) and by `curl -sN` into /dev/null,
# timed in the same hyperfine run.
#   bench/provider_throughput.sh [--megabytes 100] [--runs 10]      # BUILD_DIR=build by default
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
MEGABYTES=100
RUNS=10
while [[ $# -gt 0 ]]; do
  case $1 in
    --megabytes) MEGABYTES=$2; shift 2 ;;
    --runs) RUNS=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

work=$(mktemp -d)
mkfifo "$work/server-in"
node scripts/provider-server.mjs < "$work/server-in" > "$work/server-out" &
server_pid=$!
exec 3> "$work/server-in"  # the server runs until this closes
cleanup() {
  exec 3>&-
  wait "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
until [[ -s "$work/server-out" ]]; do sleep 0.05; done
port=$(node -e 'console.log(JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).port)' "$work/server-out")

# Realistic chunks: about 230 bytes of JSON around a word or two of text.
curl -sf --noproxy '*' -X POST "http://127.0.0.1:$port/__control/scenarios" -d "{\"id\":\"bulk\",\"play\":\"openai\",
  \"fragments\":[\"Lorem \",\"ipsum \",\"dolor \",\"sit \",\"amet, \",\"consectetur \"],
  \"totalBytes\":$((MEGABYTES * 1000000))}" > /dev/null

data="$work/home/.local/share/com.quendry.norvex"
mkdir -p "$data"
printf '{"providers":{"custom":{"base_url":"http://127.0.0.1:%s/bulk","model":"m"}}}' "$port" > "$data/settings.json"
printf '{"id":1,"cmd":"format_text","args":{"requestId":"r","providerId":"custom","systemPrompt":"s","userText":"u","onEvent":{"channel":1}}}\n' > "$work/request.jsonl"
bridge="env -u http_proxy -u HTTP_PROXY HOME=$work/home DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent $BUILD_DIR/norvex-bridge < $work/request.jsonl"

# One checked run first: every event and the whole reply arrive.
eval "$bridge" > "$work/out.jsonl"
events=$(grep -c '"event"' "$work/out.jsonl")
reply=$(tail -n 1 "$work/out.jsonl" | node -e 'const r = JSON.parse(require("fs").readFileSync(0, "utf8")); console.log(r.ok ? r.ok.length : "error: " + r.error)')
body=$(curl -sN --noproxy '*' -X POST "http://127.0.0.1:$port/bulk/chat/completions" -d '{}' | wc -c)
echo "body: $body bytes; bridge: $events delta events, reply of $reply characters"

hyperfine --warmup 1 --runs "$RUNS" \
  -n "curl -sN > /dev/null" "curl -sN --noproxy '*' -X POST http://127.0.0.1:$port/bulk/chat/completions -d '{}' -o /dev/null" \
  -n "norvex-bridge format_text > /dev/null" "$bridge > /dev/null" \
  -n "norvex-bridge format_text | cat > /dev/null" "$bridge | cat > /dev/null"
