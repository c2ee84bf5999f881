#!/usr/bin/env bash
# request_body.sh - what reading a POST body costs one whole fendra process
#
# Prints, as means of several runs:
#   - a 50 MB multipart upload (one file field) against `cat` copying the
#     same body to a file: wall time and the ratio;
#   - the peak memory of the upload at 5 MB and at 50 MB (it must not grow
#     with the upload, the body is streamed to the temporary file);
#   - a 999-field url-encoded POST against the smallest request (a GET
#     without a command word): wall time and the ratio.
#
#   bench/request_body.sh [RUNS]      (default 10 runs; 20 times as many
#                                     for the two small requests)
set -euo pipefail
source "$(dirname "$0")/common.sh"
runs=${1:-10}

bench_program
bench_area
trap 'rm -rf "$area"' EXIT
mkdir -p "$area/tmp"
printf 'templates %s\nworkarea %s\ntemp_area %s\nlog_file %s\n' \
  "$area/templates/marble" "$area/work" "$area/tmp" "$area/fendra.log" > "$area/fendra.ini"

boundary=----benchB0undary
# multipart BYTES FILE - a body with a text field and one file of that size
multipart() {
  {
    printf -- '--%s\r\nContent-Disposition: form-data; name="note"\r\n\r\nhello\r\n' "$boundary"
    printf -- '--%s\r\nContent-Disposition: form-data; name="attach"; filename="big.bin"\r\n' "$boundary"
    printf 'Content-Type: application/octet-stream\r\n\r\n'
    head -c "$1" /dev/urandom | tee "$2.data"
    printf '\r\n--%s--\r\n' "$boundary"
  } > "$2"
}
multipart $((5 << 20)) "$area/body5"
multipart $((50 << 20)) "$area/body50"
for i in $(seq 1 999); do printf '%sf%d=value%d' "$([ "$i" = 1 ] || echo '&')" "$i" "$i"; done > "$area/fields"

mp="multipart/form-data; boundary=$boundary"
declare -A length
for f in "$area/body5" "$area/body50" "$area/fields"; do length[$f]=$(stat -c %s "$f"); done

# post_run BODY TYPE [TIME...] - one POST of that body through the program
# (the length is taken beforehand; upload files of the last run are removed)
post_run() {
  local body=$1 type=$2; shift 2
  [ "$type" = "$mp" ] && rm -f "$area/tmp"/at*
  (cd "$area" && env -i PATH=/usr/bin:/bin REQUEST_METHOD=POST SCRIPT_NAME=/cgi-bin/fendra \
     SERVER_NAME=localhost CONTENT_TYPE="$type" CONTENT_LENGTH="${length[$body]}" \
     "$@" ./fendra < "$body" >/dev/null 2>&1)
}
# get_run [TIME...] - the smallest request: a GET without a command word
get_run() {
  (cd "$area" && env -i PATH=/usr/bin:/bin REQUEST_METHOD=GET SCRIPT_NAME=/cgi-bin/fendra \
     SERVER_NAME=localhost QUERY_STRING= "$@" ./fendra >/dev/null 2>&1)
}
# cat_run BODY [TIME...] - the yardstick: the body copied to a file
cat_run() { (cd "$area" && "${@:2}" sh -c "cat '$1' > '$area/copy'"); }

# series NAME RUNS CMD... - mean wall time of RUNS runs, peak memory of one
series() {
  local name=$1 n=$2; shift 2
  local start end
  start=$(date +%s%N)
  for _ in $(seq 1 "$n"); do "$@"; done
  end=$(date +%s%N)
  "$@" /usr/bin/time -f '%M' -o "$area/mem"
  local ms
  ms=$(awk -v a="$start" -v b="$end" -v n="$n" 'BEGIN { printf "%.3f", (b - a) / n / 1e6 }')
  printf '%-36s %10s ms  %8d kB peak\n' "$name" "$ms" "$(tail -1 "$area/mem")"
  echo "$ms" > "$area/last"
}

echo "fendra request body benchmark (mean of $runs runs each, $((runs * 20)) for the small requests)"
series "cat 50 MB body to a file" "$runs" cat_run "$area/body50"; cat_t=$(cat "$area/last")
series "fendra 50 MB multipart upload" "$runs" post_run "$area/body50" "$mp"; up_t=$(cat "$area/last")
cmp -s "$area/tmp"/at* "$area/body50.data" || echo "warning: the stored upload differs from the file sent" >&2
series "fendra 5 MB multipart upload" "$runs" post_run "$area/body5" "$mp"
series "fendra smallest request (GET)" $((runs * 20)) get_run; small_t=$(cat "$area/last")
series "fendra 999-field url-encoded POST" $((runs * 20)) post_run "$area/fields" application/x-www-form-urlencoded
fields_t=$(cat "$area/last")
awk -v a="$up_t" -v b="$cat_t" 'BEGIN { printf "upload / cat:                      %.2f\n", (b > 0 ? a / b : 0) }'
awk -v a="$fields_t" -v b="$small_t" 'BEGIN { printf "999 fields / smallest request:     %.2f\n", (b > 0 ? a / b : 0) }'
