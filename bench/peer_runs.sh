# Sourced by the benchmarks that run the tool beside a peer: peer_run LABEL
# COMMAND prints one table row of wall seconds and peak resident MiB (GNU
# time); peer_pair LABEL TOOL_COMMAND PEER_COMMAND runs the two in turn,
# $runs times. $dir is a scratch folder.
peer_run() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$dir/peer-peak" bash -c "$2" > /dev/null 2>&1 || true
  end=$(date +%s%N)
  awk -v l="$1" -v ns=$((end - start)) -v k="$(tail -n 1 "$dir/peer-peak")" \
    'BEGIN { printf "| %s | %.3f | %.0f |\n", l, ns / 1e9, k / 1024 }'
  rm -f "$dir/peer-peak"
}
peer_pair() {
  for _ in $(seq "$runs"); do
    peer_run "$1: image" "$2"
    peer_run "$1: vips" "$3"
  done
}
