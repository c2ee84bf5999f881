#!/usr/bin/env bash
# session_bench.sh - whole-process cost of the login road, printed as figures:
#   1. one session-checked request (token, lock, user_read, the answer, the
#      write-back of user.dat) against /bin/true, as medians and their ratio
#      (target: within 6 times /bin/true);
#   2. one login against the local Dovecot (POP3 USER/PASS, a new session,
#      user.dat written).
# Uses the peers of FENDRA_PEERS_DIR/POP_PORT when set, else starts its own.
#
#   bench/session_bench.sh [build-dir]     (default build-bench, Release)
#   FENDRA_BIN=path bench/session_bench.sh  an already built program
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_program "${1:-}"
bench_area
bench_peers
bash "$here/scripts/peers.sh" user "$FENDRA_PEERS_DIR" bench bench-pw >/dev/null

bench_ini
bench_login bench bench-pw
body="cmd=login&user=bench&pass=bench-pw"
printf '%s' "$body" > "$area/login.in"
# login: the login request alone, timed at the end
login() {
  REQUEST_METHOD=POST CONTENT_TYPE=application/x-www-form-urlencoded \
    CONTENT_LENGTH=${#body} QUERY_STRING= "$area/fendra" < "$area/login.in"
}

cd "$area"
export REQUEST_METHOD=GET QUERY_STRING="cmd=check&must_lock=1"
"$area/fendra" | grep -q '^+OK' || { echo "session_bench: the session check failed" >&2; exit 1; }
hyperfine -N --warmup 20 --runs 500 --export-json "$area/check.json" \
  /bin/true "$area/fendra" >/dev/null
python3 - "$area/check.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
t, f = r[0]["median"] * 1e3, r[1]["median"] * 1e3
print(f"session-checked request: median {f:.3f} ms, /bin/true {t:.3f} ms, ratio {f / t:.2f} (target <= 6)")
PY

# the same with the write-back: a POST whose uvar1 changes the record
post_body="uvar1=bench&set_x=1"
printf '%s' "$post_body" > "$area/post.in"
post() {
  REQUEST_METHOD=POST CONTENT_TYPE=application/x-www-form-urlencoded QUERY_STRING= \
    CONTENT_LENGTH=$(stat -c %s "$area/post.in") "$area/fendra" < "$area/post.in"
}
export -f login post
export area body
hyperfine -S bash --warmup 10 --runs 200 --export-json "$area/post.json" "post >/dev/null" >/dev/null
python3 - "$area/check.json" "$area/post.json" <<'PY'
import json, sys
t = json.load(open(sys.argv[1]))["results"][0]["median"] * 1e3
f = json.load(open(sys.argv[2]))["results"][0]["median"] * 1e3
print(f"session-checked POST with user.dat write-back: median {f:.3f} ms (shell start-up taken off), ratio to /bin/true {f / t:.2f}")
PY

unset HTTP_COOKIE
hyperfine -S bash --warmup 3 --runs 30 --export-json "$area/login.json" "login >/dev/null" >/dev/null
python3 - "$area/login.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"][0]
print(f"login against local Dovecot: median {r['median'] * 1e3:.3f} ms over {len(r['times'])} runs")
PY
