#!/usr/bin/env bash
# manager_bench.sh - whole-process cost of the manager's work over many
# users, printed as figures:
#   1. the manager's purge removing every account of a work area of 10,000
#      users and 100,000 files, against `rm -rf` of a copy of the same tree
#      (target: at most 1.5 times);
#   2. the mass update of one keyword in 10,000 user.dat files, against
#      `sed -i` of the same files (target: at most 3 times).
#
#   bench/manager_bench.sh [build-dir]     (default build-bench, Release)
#   FENDRA_BIN=path bench/manager_bench.sh  an already built program
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_program "${1:-}"
bench_area
trap 'rm -rf "$area"' EXIT
users=10000
printf 'templates %s/templates/marble\nworkarea %s/work\nmanager_password pw\nauto_logout_mins 60\n' \
  "$area" "$area" > "$area/fendra.ini"

# tcode N - a time code the manager form takes
tcode() {
  local d=$1 s=0 i
  for ((i = 0; i < ${#d}; i++)); do s=$((s + ${d:i:1})); done
  echo "$((s % 10))$d$(((s * 7 + 3) % 10))"
}
# manager BODY - one POSTed manager action
manager() {
  (cd "$area" && REQUEST_METHOD=POST CONTENT_TYPE=application/x-www-form-urlencoded \
    CONTENT_LENGTH=${#1} QUERY_STRING= ./fendra <<<"$1" >/dev/null)
}
# make_users DIR FILES - users u0.. with a record and FILES-1 message files
make_users() {
  python3 - "$1" "$users" "$2" <<'PY'
import os, sys, time
base, n, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
old = int(time.time()) - 10 * 86400
for i in range(n):
    name = "u%d" % i
    d = os.path.join(base, "u_" + name[:2], name)
    os.makedirs(d + "/0", exist_ok=True)
    with open(d + "/user.dat", "w") as f:
        f.write("folder 0 New Mail\nrefresh 5\npage_size 20\nlast_login 0\nlog_time %d\n" % old)
    for j in range(files - 1):
        with open("%s/0/m_%d.dat" % (d, j), "w") as f:
            f.write("x" * 200)
PY
}
now() { date +%s.%N; }
ratio() { python3 -c "import sys; a,b=float(sys.argv[1]),float(sys.argv[2]); print('%.3f s vs %.3f s: %.2fx' % (a, b, a / b))" "$1" "$2"; }

make_users "$area/work" 10
make_users "$area/copy" 10
sync
t0=$(now); rm -rf "$area/copy"; t1=$(now)
manager "cmd=domanager&pass=pw&tcode=$(tcode 101)&upurge=on&ukill_days=1&uwild=*"
t2=$(now)
left=$(find "$area/work" -name user.dat | wc -l)
echo "purge of $users users, $((users * 10)) files ($left left): $(ratio "$(echo "$t2 - $t1" | bc)" "$(echo "$t1 - $t0" | bc)") of rm -rf"

rm -rf "$area/work" && mkdir -p "$area/work"
make_users "$area/work" 1
make_users "$area/copy" 1
sync
t0=$(now); find "$area/copy" -name user.dat -print0 | xargs -0 sed -i 's/^refresh .*/refresh 0/'; t1=$(now)
manager "cmd=domanager&pass=pw&tcode=$(tcode 102)&uset=refresh&uval=0&uwild=*"
t2=$(now)
changed=$(grep -l '^refresh 0$' "$area"/work/u_*/*/user.dat | wc -l)
echo "User_update of $users records ($changed changed): $(ratio "$(echo "$t2 - $t1" | bc)" "$(echo "$t1 - $t0" | bc)") of sed -i"
