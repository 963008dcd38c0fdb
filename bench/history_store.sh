#!/usr/bin/env bash
# Times load_history, save_history_entry and delete_history_entry of norvex-bridge on a
# 10,000-entry history (about 48 MB) against cp, and cp + sync, of the same file, two ways:
#   1. hyperfine: one bridge process per call (process start, the whole load, the command, the
#      reply to /dev/null), beside cp and cp + sync; before every timed run the history is put
#      back as it was and flushed (cp + sync), so every save and delete meets the same file;
#      and the first change of a process that has loaded the history first, as the window does
#      (load_history, then save_history_entry or delete_history_entry, in one process; minus
#      load_history alone, that is the first change's cost). BASELINE_BRIDGE=<another
#      norvex-bridge> adds load_history and these two for that bridge in the same run, to
#      compare two builds;
#   2. bench/history_store.mjs: per-call latency inside one running bridge, as a client that
#      receives the whole reply through a pipe sees it.
# Builds norvex-bridge first if needed. Usage: bench/history_store.sh [--entries N] [--runs N]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
entries=10000
runs=10
while [[ $# -gt 0 ]]; do
  case "$1" in
    --entries) entries=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
if [[ ! -x "$build/norvex-bridge" ]]; then
  cmake -S . -B "$build" -G Ninja -DNORVEX_SHELL=OFF >/dev/null
  ninja -C "$build" norvex-bridge
fi
bridge=$(realpath "$build/norvex-bridge")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
data="$work/home/.local/share/com.quendry.norvex"
mkdir -p "$data"
node bench/gen_history.mjs "$data/history.json" "$entries"
text=$(printf 'Testo grezzo della riunione di oggi, con più dettagli. %.0s' $(seq 28))
printf '{"id":1,"cmd":"load_history"}\n' > "$work/load.jsonl"
printf '{"id":1,"cmd":"delete_history_entry","args":{"id":"5f0c1d2e-3a4b-4c5d-8e6f-000000000007"}}\n' > "$work/delete.jsonl"
cp "$data/history.json" "$work/history.orig"
printf '{"id":1,"cmd":"save_history_entry","args":{"category":"Note di riunione","provider":"anthropic","model":"m","inputText":"%s","sentText":"%s","outputMarkdown":"%s","title":"Oggi"}}\n' \
  "$text" "$text" "$text" > "$work/save.jsonl"

# A load, then the change, in one process: the window's first change after its start.
{ cat "$work/load.jsonl"; sed 's/"id":1,/"id":2,/' "$work/save.jsonl"; } > "$work/load-save.jsonl"
{ cat "$work/load.jsonl"; sed 's/"id":1,/"id":2,/' "$work/delete.jsonl"; } > "$work/load-delete.jsonl"
after_load=()
for name_and_bridge in "this:$bridge" ${BASELINE_BRIDGE:+"baseline:$(realpath "$BASELINE_BRIDGE")"}; do
  name=${name_and_bridge%%:*}
  which=${name_and_bridge#*:}
  if [[ $name == baseline ]]; then
    after_load+=(-n "load_history ($name)" "HOME='$work/home' '$which' < '$work/load.jsonl'")
  fi
  after_load+=(-n "load_history + save_history_entry ($name)" "HOME='$work/home' '$which' < '$work/load-save.jsonl'")
  after_load+=(-n "load_history + delete_history_entry ($name)" "HOME='$work/home' '$which' < '$work/load-delete.jsonl'")
done

printf '== one process per call (hyperfine)\n'
hyperfine --warmup 2 --runs "$runs" \
  --prepare "cp '$work/history.orig' '$data/history.json' && sync '$data/history.json' && rm -f '$work/copy.json'" \
  -n cp "cp '$data/history.json' '$work/copy.json'" \
  -n 'cp + sync' "cp '$data/history.json' '$work/copy.json' && sync '$work/copy.json'" \
  -n load_history "HOME='$work/home' '$bridge' < '$work/load.jsonl'" \
  -n save_history_entry "HOME='$work/home' '$bridge' < '$work/save.jsonl'" \
  -n delete_history_entry "HOME='$work/home' '$bridge' < '$work/delete.jsonl'" \
  "${after_load[@]}"

printf '\n== per call inside one bridge, reply read by a Node client\n'
node bench/history_store.mjs --bridge "$bridge" ${BASELINE_BRIDGE:+--baseline "$(realpath "$BASELINE_BRIDGE")"} \
  --entries "$entries" --runs "$runs"
