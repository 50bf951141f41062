#!/usr/bin/env bash
# A real viewer on the tool's pyramids: OpenSeadragon (npm, locked in
# tests/web/package-lock.json) in Debian's chromium through puppeteer-core
# opens the Deep Zoom, IIIF and Zoomify pyramids of the sample and must draw
# the picture. What cannot be installed is skipped with a line saying so.
set -euo pipefail
cd "$(dirname "$0")/../.."

skip() { echo "viewer: SKIPPED: $*"; exit 0; }

if ! dpkg-query -W -f='${Status}' chromium 2>/dev/null | grep -q 'install ok installed'; then
  echo "viewer: installing chromium"
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y --no-install-recommends chromium ||
    { apt-get update && apt-get install -y --no-install-recommends chromium; } ||
    skip "cannot install chromium from Debian's packages"
fi
command -v node > /dev/null || skip "no node"
[ -x build/image ] || { cmake -S . -B build && cmake --build build -j"$(nproc)" --target image; }
(cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund) ||
  skip "cannot install OpenSeadragon and puppeteer-core from npm"
timeout 300 node tests/web/viewer.mjs build/image
