#!/usr/bin/env bash
# request_memory.sh - what a large POST body costs before any login: peak
# memory and time of one whole request, against the smallest request and
# the anchor figures
#
#   big value   an url-encoded body just under the 64 MB limit in one value
#               (refused by name once past the longest value a field takes,
#               4 MB); anchor before this work: 249 MB and 3.6 s
#   kept        an url-encoded body of 15 values of 4 MB (60 MB the request
#               must keep); goal: growth at most 1.25 times what it keeps
#   one line    a multipart body of one 50 MB text line (refused as above);
#               anchor: 216 MB a view for such a message
# The floor of time is `cat` of the same body; the memory base is the peak of
# the smallest request (a GET without a command word). Prints
# "RATIO name value goal" lines (value at most goal is met) and the figures.
#
#   bench/request_memory.sh [RUNS]     (default 5)
set -euo pipefail
source "$(dirname "$0")/common.sh"
runs=${1:-5}

bench_program
bench_area
trap 'rm -rf "$area"' EXIT
printf 'templates %s\nworkarea %s\n' "$area/templates/marble" "$area/work" > "$area/fendra.ini"
export SCRIPT_NAME=/cgi-bin/fendra SERVER_NAME=localhost REMOTE_ADDR=127.0.0.1 SERVER_PORT=80
limit=$((64 << 20))
mb4=$((4 << 20))
python3 - "$area" "$limit" "$mb4" <<'PY'
import sys
a, limit, mb4 = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
with open(f"{a}/big", "wb") as f:
    head = b"cmd=nosuch&message="
    f.write(head + b"x" * (limit - 1024 - len(head)))
with open(f"{a}/kept", "wb") as f:
    f.write(b"&".join(b"v%d=" % i + b"y" * (mb4 - 16) for i in range(15)))
with open(f"{a}/line", "wb") as f:
    f.write(b"--XyZ\r\nContent-Disposition: form-data; name=\"message\"\r\n\r\n" + b"z" * (50 << 20) +
            b"\r\n--XyZ--\r\n")
PY

# run NAME TYPE FILE - peak KB and mean seconds of POSTing FILE
run() {
  local type=$2 file=$3 size peak t0 t1
  size=$(stat -c %s "$file")
  peak=$(cd "$area" && REQUEST_METHOD=POST CONTENT_TYPE=$type CONTENT_LENGTH=$size QUERY_STRING= \
    /usr/bin/time -f %M "$area/fendra" < "$file" 2>&1 >/dev/null | tail -1)
  t0=$(date +%s%N)
  for _ in $(seq "$runs"); do
    (cd "$area" && REQUEST_METHOD=POST CONTENT_TYPE=$type CONTENT_LENGTH=$size QUERY_STRING= \
      "$area/fendra" < "$file" >/dev/null)
  done
  t1=$(date +%s%N)
  echo "$1 $peak $(( (t1 - t0) / runs / 1000 ))"
}
floor() {
  local t0 t1
  t0=$(date +%s%N)
  for _ in $(seq "$runs"); do cat "$1" > /dev/null; done
  t1=$(date +%s%N)
  echo "$(( (t1 - t0) / runs / 1000 ))"
}
base=$(cd "$area" && REQUEST_METHOD=GET QUERY_STRING= /usr/bin/time -f %M "$area/fendra" 2>&1 >/dev/null | tail -1)
ue=application/x-www-form-urlencoded
{
  run big $ue "$area/big"
  run kept $ue "$area/kept"
  run line "multipart/form-data; boundary=XyZ" "$area/line"
  echo "floor_big 0 $(floor "$area/big")"
  echo "floor_kept 0 $(floor "$area/kept")"
} > "$area/figures"
python3 - "$area/figures" "$base" "$mb4" <<'PY'
import sys
f = {l.split()[0]: (int(l.split()[1]), int(l.split()[2])) for l in open(sys.argv[1])}
base, mb4 = int(sys.argv[2]), int(sys.argv[3]) / 1024
def grow(n): return (f[n][0] - base)
print(f"smallest request: peak {base / 1024:.1f} MB")
print(f"63 MB body, one value: peak {f['big'][0] / 1024:.1f} MB, {f['big'][1] / 1000:.1f} ms"
      f" (cat {f['floor_big'][1] / 1000:.1f} ms); anchor 249 MB, 3600 ms")
print(f"60 MB body of 15 values kept: peak {f['kept'][0] / 1024:.1f} MB, {f['kept'][1] / 1000:.1f} ms"
      f" (cat {f['floor_kept'][1] / 1000:.1f} ms)")
print(f"50 MB multipart text line: peak {f['line'][0] / 1024:.1f} MB, {f['line'][1] / 1000:.1f} ms; anchor 216 MB")
print(f"RATIO request_63mb_value_growth_vs_field_limit {grow('big') / mb4:.2f} 1.25")
print(f"RATIO request_63mb_value_peak_vs_anchor {f['big'][0] / 1024 / 249:.3f} 0.100")
print(f"RATIO request_63mb_value_time_vs_anchor {f['big'][1] / 1000 / 3600:.3f} 0.100")
print(f"RATIO request_60mb_kept_growth_vs_kept {grow('kept') / (15 * mb4):.2f} 1.25")
print(f"RATIO request_60mb_kept_time_vs_cat {f['kept'][1] / max(1, f['floor_kept'][1]):.1f} 20.0")
print(f"RATIO request_50mb_line_growth_vs_field_limit {grow('line') / mb4:.2f} 1.25")
PY
