#!/usr/bin/env bash
# fetch_bench.sh - the new-mail fetch against the local Dovecot, as figures:
#   1. the login's whole request fetching 1000 messages of 20 KB into an
#      empty cache, against mpop fetching the same mailbox into a Maildir
#      (medians and their ratio; target: at most 1.0 times mpop);
#   2. the header phase with 9997 messages cached, 2500 and 5000 on the
#      server (all known), stream_max 1 and 100 (target: the 5000 case at
#      most 2.5 times the 2500 case);
#   3. one 20 MB message fetched in the login's request: the rate over the
#      whole request and the peak memory (targets: 200 MB/s, under 16 MB);
#   4. the login with every message of the server known already (1001 and
#      4999 on the server, none new): no TOP for a known identifier
#      (targets: 12 ms and 30 ms).
# Anchor figures (before the fetch pipelined against a server announcing
# PIPELINING and skipped the TOP of known messages): the fetch of 1000 x
# 20 KB took 2.14 times mpop; the login with 1001 known took 73 ms, with
# 4999 known 292 ms (the rival web mail: 30 and 28 ms).
# Uses the peers of FENDRA_PEERS_DIR/POP_PORT when set, else starts its own.
#
#   bench/fetch_bench.sh [build-dir]      (default build-bench, Release)
#   FENDRA_BIN=path bench/fetch_bench.sh  an already built program
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_program "${1:-}"
bench_area
bench_peers
peers=$FENDRA_PEERS_DIR
tag=$$

# fill NAME COUNT SIZE: a Maildir of COUNT messages of about SIZE bytes
fill() {
  local name=$1 count=$2 size=$3
  bash "$here/scripts/peers.sh" user "$peers" "$name" bench-pw >/dev/null
  python3 - "$peers/mail/$name/Maildir/new" "$count" "$size" "$name" <<'PY'
import os, sys
d, count, size, name = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
line = ("x" * 75 + "\n")
for i in range(count):
    head = (f"From: Bench <bench@x.example>\nTo: {name}@x.example\nSubject: bench {i}\n"
            f"Message-ID: <b{i}.{name}@x.example>\nDate: Mon, 1 Jan 2024 10:00:00 +0000\n\n")
    body = line * max(1, (size - len(head)) // len(line))
    with open(os.path.join(d, f"{i}.bench"), "w") as f:
        f.write(head + body)
PY
  chown -R nobody:nogroup "$peers/mail/$name"
}

bench_ini "mcache_kbytes -1" "default_quota 0" "default_max_dmsgs 100000" "default_max_dkbytes 100000" \
  "stream_max 100"
# login NAME: the login's request, fetching new mail
login() {
  local body="cmd=login&user=$1&pass=bench-pw&checknew=true&login=1"
  printf '%s' "$body" | (cd "$area" && REQUEST_METHOD=POST CONTENT_TYPE=application/x-www-form-urlencoded \
    CONTENT_LENGTH=${#body} QUERY_STRING= "$area/fendra" >/dev/null)
}
inbox() { echo "$area/work/u_${1:0:2}/$1@127_0_0_1/0"; }
export -f login inbox
export area

# 1. 1000 x 20 KB, the login's fetch against mpop
u1=fa$tag
fill "$u1" 1000 20480
login "$u1"                      # the first login makes the user
mkdir -p "$area/mpop/new" "$area/mpop/cur" "$area/mpop/tmp"
cat > "$area/mpoprc" <<RC
account bench
host 127.0.0.1
port $POP_PORT
tls off
auth user
user $u1
password bench-pw
keep on
only_new off
uidls_file $area/mpop.uidls
delivery maildir $area/mpop
RC
chmod 600 "$area/mpoprc"
export u1
hyperfine -S bash --warmup 2 --runs 8 --export-json "$area/fetch.json" \
  --prepare "rm -rf \$(inbox $u1) $area/mpop/new/* $area/mpop.uidls" \
  "login $u1" "mpop -q -C $area/mpoprc bench" >/dev/null
rm -rf "$(inbox "$u1")"
login "$u1"
n=$(wc -l < "$(inbox "$u1")/index.dat")
python3 - "$area/fetch.json" "$n" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
f, m = r[0]["median"] * 1e3, r[1]["median"] * 1e3
print(f"fetch of 1000 x 20 KB into an empty cache ({sys.argv[2]} indexed): fendra login {f:.1f} ms, "
      f"mpop {m:.1f} ms, ratio {f / m:.2f} (target <= 1.0)")
PY

# 2. the header phase: 9997 cached, 2500 or 5000 of them on the server
pad() {  # pad NAME: the inbox index filled up to 9997 records
  python3 - "$(inbox "$1")/index.dat" <<'PY'
import sys
p = sys.argv[1]
lines = open(p).read().splitlines()
extra = 9997 - len(lines)
with open(p, "a") as f:
    for i in range(extra):
        v = [str(900000 + i), f"pad{i}", "", f"<pad{i}@x.example>", f"padding {i}", "pad@x.example", "3",
             "me@x.example", "Mon, 1 Jan 2024 10:00:00 +0000", "", "", "other.example", "1", "me", "2000",
             "", "", "", "", "", "", "", "110", ""]
        f.write("\t".join(v) + "\t\n")
PY
}
for count in 2500 5000; do
  u=fh$count$tag
  fill "$u" $count 600
  login "$u"
  login "$u"
  pad "$u"
  eval "u$count=$u"
done
for s in 1 100; do
  sed -i "s/^stream_max .*/stream_max $s/" "$area/fendra.ini"
  hyperfine -S bash --warmup 1 --runs 5 --export-json "$area/head$s.json" "login $u2500" "login $u5000" >/dev/null
  python3 - "$area/head$s.json" "$s" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
a, b = r[0]["median"] * 1e3, r[1]["median"] * 1e3
print(f"header phase, 9997 cached, stream_max {sys.argv[2]}: 2500 on the server {a:.1f} ms, "
      f"5000 {b:.1f} ms, ratio {b / a:.2f} (target <= 2.5)")
PY
done
sed -i "s/^stream_max .*/stream_max 100/" "$area/fendra.ini"

# 3. one message of 20 MB
u3=fl$tag
fill "$u3" 1 $((20 * 1024 * 1024))
login "$u3"
export u3
hyperfine -S bash --warmup 1 --runs 10 --export-json "$area/large.json" \
  --prepare "rm -rf \$(inbox $u3)" "login $u3" >/dev/null
rm -rf "$(inbox "$u3")"
/usr/bin/time -f "%M" -o "$area/large.time" bash -c "login $u3"
kb=$(cat "$area/large.time")
size=$(stat -c %s "$(ls "$(inbox "$u3")"/m_*.dat | head -1)")
python3 - "$area/large.json" "$kb" "$size" <<'PY'
import json, sys
secs = json.load(open(sys.argv[1]))["results"][0]["median"]
kb, size = int(sys.argv[2]), int(sys.argv[3])
print(f"20 MB message in the login's request: {size / 1e6:.1f} MB in {secs * 1e3:.0f} ms = "
      f"{size / 1e6 / secs:.0f} MB/s over the whole request (target >= 200), "
      f"peak memory {kb / 1024:.1f} MB (target < 16)")
PY

# 4. the login with every message known, none new
for count in 1001 4999; do
  u=fk$count$tag
  fill "$u" $count 600
  login "$u"
  eval "k$count=$u"
done
hyperfine -S bash --warmup 2 --runs 10 --export-json "$area/known.json" "login $k1001" "login $k4999" >/dev/null
python3 - "$area/known.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
a, b = r[0]["median"] * 1e3, r[1]["median"] * 1e3
print(f"login, none new: 1001 known {a:.1f} ms (target <= 12, anchor 73, ratio {a / 73:.2f}), "
      f"4999 known {b:.1f} ms (target <= 30, anchor 292, ratio {b / 292:.2f})")
PY
