#!/bin/sh
# Runs a Windows program under Wine, quietly, with a prefix of its own so that nothing
# touches ~/.wine: WINEPREFIX if set, else IMAGE_WINEPREFIX, else "wineprefix" in the
# build folder that holds the program (the nearest folder above it with a CMakeCache.txt).
# The first run creates the prefix, which takes a few seconds.
set -e
[ $# -ge 1 ] || { echo "usage: run-wine.sh PROGRAM.exe [ARG...]" >&2; exit 2; }
wine=${IMAGE_WINE:-}
if [ -z "$wine" ]; then
  for w in /usr/lib/wine/wine64 /usr/bin/wine64 /usr/bin/wine; do
    if [ -x "$w" ]; then wine=$w; break; fi
  done
fi
[ -n "$wine" ] || { echo "run-wine.sh: no wine64 found (Debian package wine64)" >&2; exit 127; }
if [ -z "${WINEPREFIX:-}" ]; then
  if [ -n "${IMAGE_WINEPREFIX:-}" ]; then
    WINEPREFIX=$IMAGE_WINEPREFIX
  else
    dir=$(cd "$(dirname "$1")" && pwd)
    build=$dir
    while [ "$build" != / ] && [ ! -f "$build/CMakeCache.txt" ]; do build=$(dirname "$build"); done
    [ -f "$build/CMakeCache.txt" ] || build=$dir
    WINEPREFIX=$build/wineprefix
  fi
fi
export WINEPREFIX
export WINEDEBUG=${WINEDEBUG:--all}
# Keep one wine server up across a run of programs: one that is shutting down just as the
# next program connects makes that program fail ("recvmsg: Connection reset by peer").
# A server already running for the prefix makes this a no-op.
server=$(dirname "$wine")/wineserver
if [ -x "$server" ] && [ -d "$WINEPREFIX" ]; then
  "$server" -p30 < /dev/null > /dev/null 2>&1 || true
fi
exec "$wine" "$@"
