# Sourced by the benchmarks of big pictures: big_ppm TOOL FOLDER WIDTH HEIGHT
# writes FOLDER/small.ppm (the sample at 6000 x 4000) and FOLDER/big.ppm,
# that picture repeated to WIDTH x HEIGHT row by row.
big_ppm() {
  "$1" -sampling 1 -size 6000 4000 -format pnm < samples/coffee.bmp > "$2/small.ppm"
  python3 - "$2/small.ppm" "$2/big.ppm" "$3" "$4" <<'EOF_PY'
import sys
src, dst, w, h = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
data = open(src, "rb").read()
head = b"P6\n6000 4000\n255\n"
assert data.startswith(head)
rows = [data[len(head) + 18000 * y:len(head) + 18000 * (y + 1)] for y in range(4000)]
with open(dst, "wb") as out:
    out.write(b"P6\n%d %d\n255\n" % (w, h))
    for y in range(h):
        row = rows[y % 4000]
        out.write((row * (w // 6000 + 1))[:3 * w])
EOF_PY
}
