#!/usr/bin/env bash
# Golden check: runs every line of commands.txt over the bundled sample with the tool of a
# build folder and compares the SHA-256 of each output with hashes.txt.
#
#   tests/golden/check.sh BUILD_DIR            check (exit 1 on any difference)
#   tests/golden/check.sh --update BUILD_DIR   rewrite hashes.txt from this build
#
# BUILD_DIR/golden.env, written by CMake, says how to run that build's programs (through
# qemu-user or Wine for a cross build).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
update=0
if [ "${1:-}" = --update ]; then update=1; shift; fi
[ $# -eq 1 ] || { echo "usage: $0 [--update] BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
[ -f "$build/golden.env" ] || { echo "$0: no golden.env in $build (configure it with CMake first)" >&2; exit 2; }

# Sets IMAGE_PLATFORM (linux or windows), IMAGE_EMULATOR (words before a program, or empty),
# IMAGE_TOOL, and IMAGE_TRACE_HOST and IMAGE_MODULE where the build has the module.
. "$build/golden.env"

commands=$here/commands.txt
hashes=$here/hashes.txt
sample=$root/samples/coffee.bmp
work=$(mktemp -d "${TMPDIR:-/tmp}/image-golden-XXXXXX")
trap 'rm -rf "$work"' EXIT

# File names in commands.txt are relative to the top of the repository.
cd "$root"
read -r -a emulator <<< "${IMAGE_EMULATOR:-}"
run() { "${emulator[@]}" "$@"; }

declare -A expected=()
if [ "$update" = 0 ]; then
  [ -f "$hashes" ] || { echo "$0: no $hashes: run with --update on a trusted build" >&2; exit 2; }
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    expected["${line#*  }"]=${line%%  *}
  done < "$hashes"
fi

run_line() {  # runs $line (words in $words) into $out and $work/err, setting status
  if [ "${words[0]}" = Trace ]; then
    run "$IMAGE_TRACE_HOST" "$IMAGE_MODULE" "$sample" "$out" "${words[1]}" > "$work/err" 2>&1 || status=$?
  elif [ "$line" = - ]; then
    run "$IMAGE_TOOL" < "$sample" > "$out" 2> "$work/err" || status=$?
  else
    run "$IMAGE_TOOL" "${words[@]}" < "$sample" > "$out" 2> "$work/err" || status=$?
  fi
}

passed=0 failed=0 skipped=0
new=()
while IFS= read -r line || [ -n "$line" ]; do
  case "$line" in ''|'#'*) continue ;; esac
  # "skip-<platform> " markers, any number of them, leave the line out on those platforms.
  skip=0
  while [[ "$line" =~ ^skip-([a-z]+)\ (.*)$ ]]; do
    [ "${BASH_REMATCH[1]}" = "$IMAGE_PLATFORM" ] && skip=1
    line=${BASH_REMATCH[2]}
  done
  if [ "$skip" = 1 ] && [ "$update" = 0 ]; then
    echo "skipped on $IMAGE_PLATFORM: $line"
    skipped=$((skipped + 1))
    continue
  fi
  out=$work/out.bmp
  rm -f "$out"
  read -r -a words <<< "$line"
  if [ "${words[0]}" = Trace ] && [ -z "${IMAGE_TRACE_HOST:-}" ]; then
    echo "FAIL (this build has no module): $line"
    failed=$((failed + 1))
    continue
  fi
  status=0
  run_line
  # The tool never fails without saying why; under Wine a program that
  # could not start (its server going away) fails silently: once more.
  if [ "$status" != 0 ] && [ "$IMAGE_PLATFORM" = windows ] && [ ! -s "$work/err" ]; then
    echo "retried on windows after a silent status $status: $line"
    status=0
    run_line
  fi
  if [ "$status" != 0 ]; then
    echo "FAIL (status $status): $line"
    sed 's/^/    /' "$work/err" | head -5
    failed=$((failed + 1))
    continue
  fi
  hash=$(sha256sum < "$out" | cut -d' ' -f1)
  if [ "$update" = 1 ]; then
    new+=("$hash  $line")
  elif [ -z "${expected[$line]:-}" ]; then
    echo "FAIL (no hash in hashes.txt; run check.sh --update): $line"
    failed=$((failed + 1))
  elif [ "${expected[$line]}" != "$hash" ]; then
    echo "FAIL (got $hash, expected ${expected[$line]}): $line"
    failed=$((failed + 1))
  else
    passed=$((passed + 1))
  fi
done < "$commands"

if [ "$update" = 1 ]; then
  [ "$failed" = 0 ] || { echo "$0: not updating $hashes: $failed runs failed" >&2; exit 1; }
  printf '%s\n' "${new[@]}" > "$hashes"
  echo "wrote ${#new[@]} hashes to $hashes"
  exit 0
fi
echo "golden check on ${IMAGE_TARGET:-$IMAGE_PLATFORM}"
echo "golden: $passed passed, $failed failed, $skipped skipped"
[ "$failed" = 0 ]
