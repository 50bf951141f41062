#!/usr/bin/env bash
# The manual page renders without warnings, the completion completes, and
# the README's and doc/*.md's relative links lead somewhere. (Their option
# lists are made from the option table; the test OptionFiles.Current keeps
# them so.)
set -euo pipefail
cd "$(dirname "$0")/../.."

tool=build/image
[ -x "$tool" ] || { cmake -S . -B build && cmake --build build -j"$(nproc)"; }

status=0
complain() { echo "docs: $*" >&2; status=1; }

if command -v groff >/dev/null; then
  warnings=$(groff -man -Tutf8 -wall -z doc/image.1 2>&1)
  [ -z "$warnings" ] || complain "doc/image.1: $warnings"
fi

# Every relative link of the README and doc/*.md names a file that exists, and an anchor one of
# that page's headings (as GitHub makes them: lower case, punctuation dropped, spaces as hyphens).
links=$(python3 - README.md doc/*.md <<'PYTHON'
import os, re, sys

def anchors(path):
    found, fenced = set(), False
    for line in open(path, encoding="utf-8"):
        if line.startswith("```"):
            fenced = not fenced
        elif not fenced and line.startswith("#"):
            title = line.lstrip("#").strip().lower()
            found.add(re.sub(r"[^\w\- ]", "", title).replace(" ", "-"))
    return found

for page in sys.argv[1:]:
    text = re.sub(r"```.*?```", "", open(page, encoding="utf-8").read(), flags=re.S)
    for target in re.findall(r"\]\(([^)\s]+)\)", text):
        if re.match(r"[a-z]+:", target):
            continue
        path, _, anchor = target.partition("#")
        file = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
        if not os.path.exists(file):
            print(f"{page}: the link {target} names no file")
        elif anchor and file.endswith(".md") and anchor not in anchors(file):
            print(f"{page}: the link {target} names no heading of {file}")
PYTHON
)
[ -z "$links" ] || complain "$links"

# A few completions, as bash would ask for them.
check() {
  local want=$1
  shift
  local got
  got=$(bash -c 'source completion/image.bash
    COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _image; echo "${COMPREPLY[*]}"' _ "$@")
  [ "$got" = "$want" ] || complain "completing '$*' gave '$got', not '$want'"
}
check "-saturation -sampling" image -sa
check "<method no> (e.g. 1)" image -blur 3 -sampling ""
check "<height> (e.g. 150)" image -crop 1 2 3 ""
check "-FloydSteinbergDither" image -crop 1 2 3 4 -F
check "-format" image -sharpen -fo
check "bmp" "$tool" -format b
check "<q> (e.g. 90)" image -quality ""
check "<t> (e.g. 0.5)" image -morph a.bmp lines.txt ""
check "<ty> (e.g. -5)" image -shift 1 ""

exit $status
