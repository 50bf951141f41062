#!/usr/bin/env bash
# The library in the browser: the WebAssembly build (Debian's emscripten), the golden check
# of its tool under Node, the page's option table, and the browser test of the site in
# Debian's chromium through puppeteer-core (npm, locked in tests/web/package-lock.json).
# What cannot be installed is skipped with a line saying so.
set -euo pipefail
cd "$(dirname "$0")/../.."

skip() { echo "web: SKIPPED: $*"; exit 0; }

wanted=(emscripten node-acorn chromium)
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "web: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y --no-install-recommends "${missing[@]}" ||
    { apt-get update && apt-get install -y --no-install-recommends "${missing[@]}"; } ||
    skip "cannot install ${missing[*]} from Debian's packages"
fi
command -v node > /dev/null || skip "no node"

# emscripten's JavaScript optimiser finds acorn through NODE_PATH.
# (grep reads the whole list: stopping early would end dpkg by SIGPIPE and fail the pipe.)
acorn=$(dpkg -L node-acorn | { grep '/acorn/package.json$' || true; } | sed -n 1p)
[ -n "$acorn" ] || skip "node-acorn installs no acorn module"
export NODE_PATH=$(dirname "$(dirname "$acorn")")

emcmake cmake -S . -B build-web > build-web.configure.log 2>&1 || { cat build-web.configure.log; exit 1; }
cmake --build build-web -j"$(nproc)"

node --no-experimental-fetch tests/web/golden.mjs build-web
node tests/web/options.mjs

# The browser test compares with the native tool, which the README's test command built.
[ -x build/image ] || { cmake -S . -B build && cmake --build build -j"$(nproc)" --target image; }
(cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund) ||
  skip "the browser test: cannot install puppeteer-core from npm (the build and the Node tests passed)"
node tests/web/browser.mjs build-web/web build/image
