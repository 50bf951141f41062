# The wall-clock helpers the bench scripts share; sourced, not run.
now() { date +%s%N; }
# Runs one command, echoes its wall time in ms, or "fail".
timeit() {
  local start end
  start=$(now)
  if bash -c "$1" > /dev/null 2>&1; then end=$(now); echo $(( (end - start) / 1000000 )); else echo fail; fi
}
# The median of the numbers on standard input, "-" when there are none.
median() { tr ' ' '\n' | { grep -E '^[0-9]+$' || true; } | sort -n | awk '{a[NR]=$1} END {if (NR==0) print "-"; else if (NR%2) print a[(NR+1)/2]; else print int((a[NR/2]+a[NR/2+1])/2)}'; }
# The median of the ratios a / b of two lists of times taken in turn (a
# run of each in every round), pair by pair, so that a machine whose speed
# drifts between rounds moves both sides of each ratio; "-" without pairs.
paired_ratio() {
  paste -d' ' <(tr ' ' '\n' <<< "$1" | { grep -v '^$' || true; }) <(tr ' ' '\n' <<< "$2" | { grep -v '^$' || true; }) |
    awk '$1 ~ /^[0-9]+$/ && $2 ~ /^[0-9]+$/ && $2 > 0 { print $1 / $2 }' | sort -g |
    awk '{a[NR]=$1} END {if (NR==0) print "-"; else if (NR%2) printf "%.2f\n", a[(NR+1)/2]; else printf "%.2f\n", (a[NR/2]+a[NR/2+1])/2}'
}
