# Sourced by the benchmarks that run the tool beside a peer: peer_run LABEL
# COMMAND prints one table row of wall seconds and peak resident MiB (GNU
# time); peer_pair LABEL TOOL_COMMAND PEER_COMMAND runs the two in turn,
# $runs times. $dir is a scratch folder.

# The options of such a benchmark, NAME [--tool PATH] [--runs N] FOLDER:
# sets tool, runs and dir, and checks that the tool and vips are there.
peer_options() {
  local name=$1
  shift
  tool=$(realpath build/image 2>/dev/null || echo build/image)
  runs=3
  while [ $# -gt 1 ]; do
    case "$1" in
      --tool) tool=$(realpath "$2"); shift 2 ;;
      --runs) runs=$2; shift 2 ;;
      *) break ;;
    esac
  done
  [ $# -eq 1 ] || { echo "usage: bench/$name [--tool PATH] [--runs N] FOLDER" >&2; exit 2; }
  dir=$(realpath "$1")
  [ -x "$tool" ] || { echo "bench/$name: build the tool first ($tool not found)" >&2; exit 1; }
  command -v vips > /dev/null || { echo "bench/$name: vips not found (apt-get install -y libvips-tools)" >&2; exit 1; }
}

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
