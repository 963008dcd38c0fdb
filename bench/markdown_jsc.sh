#!/usr/bin/env bash
# The page's Markdown renderer in the window's JavaScript engine, outside the window: jsc (from
# Debian's libjavascriptcoregtk-4.0-bin, installed when missing) runs marked with the page's own
# set-up (page/lib/markdown-options.js, bundled by esbuild) on single long paragraphs that make
# marked's work grow faster than the text. Node's engine does not show these: run them here.
# Usage: bench/markdown_jsc.sh [page folder of another checkout, to compare]...
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v jsc >/dev/null; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    libjavascriptcoregtk-4.0-bin >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for page in "${@:-page}"; do
  page=$(realpath "$page")
  node_modules/.bin/esbuild --bundle --format=iife --log-level=warning bench/markdown_jsc.mjs \
    --alias:@page="$page" --outfile="$work/bundle.js"
  printf 'load(%s);\nload(%s);\n' "'$PWD/node_modules/marked/lib/marked.umd.js'" "'$work/bundle.js'" > "$work/run.js"
  echo "$page"
  jsc "$work/run.js"
done
