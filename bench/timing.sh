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
