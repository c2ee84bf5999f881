#!/usr/bin/env bash
# fetch_bench.sh - the new-mail fetch against the local Dovecot, as figures:
#   1. the login's whole request fetching 1000 messages of 20 KB into an
#      empty cache, against mpop fetching the same mailbox into a Maildir
#      (medians and their ratio), in the same run twice:
#      a. both in memory: fendra's work area and mpop's Maildir on tmpfs
#         (/dev/shm), the mail kept on the server (target: at most 1.0x);
#      b. both on disk (the scratch area's file system), the mail taken off
#         the server: fendra sends DELE only for message files written whole
#         and its QUIT, which commits the deletions, only after one syncfs of
#         the cache's file system; mpop ("keep off") deletes what it has
#         delivered into its Maildir. How durable mpop's files are when it
#         deletes is measured, not assumed: one mpop run is counted by
#         strace for its fsync/fdatasync/syncfs/sync calls and the count is
#         printed beside the figures (target: at most 0.5x);
#   2. the header phase with 9997 messages cached, 2500 and 5000 on the
#      server (all known), stream_max 1 and 100 (target: the 5000 case at
#      most 2.5 times the 2500 case);
#   3. one 20 MB message fetched in the login's request: the rate over the
#      whole request and the peak memory (targets: 200 MB/s, under 16 MB);
#   4. the login with every message of the server known already (1001 and
#      4999 on the server, none new): no TOP for a known identifier
#      (targets: 12 ms and 30 ms), beside the floor of the same POP
#      dialogue held by a client that does nothing else.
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

# fill NAME COUNT SIZE: an account whose Maildir holds COUNT messages of
# about SIZE bytes (messages NAME COUNT SIZE: only the messages)
fill() {
  bash "$here/scripts/peers.sh" user "$peers" "$1" bench-pw >/dev/null
  messages "$@"
}
messages() {
  local name=$1 count=$2 size=$3
  python3 - "$peers/mail/$name/Maildir/new" "$count" "$size" "$name" <<'PY'
import os, sys, time
d, count, size, name = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
line = ("x" * 75 + "\n")
# every filling its own names, so a mailbox filled again after its
# messages were taken off holds new messages
fill_id = f"{os.getpid()}.{time.time_ns()}"
for i in range(count):
    head = (f"From: Bench <bench@x.example>\nTo: {name}@x.example\nSubject: bench {i}\n"
            f"Message-ID: <b{i}.{fill_id}.{name}@x.example>\nDate: Mon, 1 Jan 2024 10:00:00 +0000\n\n")
    body = line * max(1, (size - len(head)) // len(line))
    with open(os.path.join(d, f"{fill_id}.{i}.bench"), "w") as f:
        f.write(head + body)
PY
  chown -R nobody:nogroup "$peers/mail/$name"
}

# the login's page is the first page of the list, as the distributed
# settings file (setup/dist/fendra.ini) shows it: a page, not every message
bench_ini "mcache_kbytes -1" "default_quota 0" "default_max_dmsgs 100000" "default_max_dkbytes 100000" \
  "stream_max 100" "use_page_size true"
# login NAME: the login's request, fetching new mail
login() {
  local body="cmd=login&user=$1&pass=bench-pw&checknew=true&login=1"
  printf '%s' "$body" | (cd "$area" && REQUEST_METHOD=POST CONTENT_TYPE=application/x-www-form-urlencoded \
    CONTENT_LENGTH=${#body} QUERY_STRING= "$area/fendra" >/dev/null)
}
# inbox NAME: the inbox directory of NAME in the work area the settings name
inbox() { echo "$(sed -n 's/^workarea //p' "$area/fendra.ini")/u_${1:0:2}/$1@127_0_0_1/0"; }
export -f login inbox
export area

# 1. 1000 x 20 KB, the login's fetch against mpop: in memory, then on disk
# refill NAME: the server's mailbox of NAME holds the 1000 messages again
refill() { rm -f "$peers/mail/$1/Maildir/new/"* "$peers/mail/$1/Maildir/cur/"*; messages "$1" 1000 20480; }
# mpoprc FILE NAME MAILDIR KEEP: mpop's account for NAME
mpoprc() {
  cat > "$1" <<RC
account bench
host 127.0.0.1
port $POP_PORT
tls off
auth user
user $2
password bench-pw
keep $4
only_new off
uidls_file $1.uidls
delivery maildir $3
RC
  chmod 600 "$1"
}
# fetch_pair TAG LABEL NAME MPOPRC MAILDIR PREPARE GOAL: the two fetches
# timed in one hyperfine run, printed with their ratio
fetch_pair() {
  local tag=$1 label=$2 name=$3 rc=$4 md=$5 prep=$6 goal=$7
  export name rc md
  hyperfine -S bash --warmup 1 --runs 6 --export-json "$area/fetch.json" \
    --prepare "rm -rf \$(inbox $name) $md/new/* $md/cur/* $rc.uidls; $prep" \
    "login $name" "mpop -q -C $rc bench" >/dev/null
  rm -rf "$(inbox "$name")"
  eval "$prep"
  login "$name"
  local n; n=$(wc -l < "$(inbox "$name")/index.dat")
  python3 - "$area/fetch.json" "$n" "$label" "$goal" "$tag" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
f, m = r[0]["median"] * 1e3, r[1]["median"] * 1e3
label, goal, tag = sys.argv[3], float(sys.argv[4]), sys.argv[5]
print(f"fetch of 1000 x 20 KB, {label} ({sys.argv[2]} indexed): fendra login {f:.1f} ms, "
      f"mpop {m:.1f} ms: {f / m:.2f}x mpop (goal at most {goal}x)")
print(f"RATIO fetch_{tag}_over_mpop {f / m:.2f} {goal}")
PY
}
export -f refill messages
export peers

# a. in memory: both on tmpfs, the mail kept on the server
shm=$(mktemp -d /dev/shm/fendra-fetch-XXXXXX)
trap 'rm -rf "$shm"; bench_cleanup' EXIT
mkdir -p "$shm/work" "$shm/mpop/new" "$shm/mpop/cur" "$shm/mpop/tmp"
u1=fa$tag
fill "$u1" 1000 20480
sed -i "s|^workarea .*|workarea $shm/work|" "$area/fendra.ini"
login "$u1"                      # the first login makes the user
mpoprc "$area/mpoprc" "$u1" "$shm/mpop" on
fetch_pair tmpfs "in memory (tmpfs), kept on the server" "$u1" "$area/mpoprc" "$shm/mpop" ":" 1.0
sed -i "s|^workarea .*|workarea $area/work|" "$area/fendra.ini"
rm -rf "$shm"

# b. on disk, the mail taken off the server, durable before the deletions
u1d=fd$tag
fill "$u1d" 1000 20480
echo "pop_delete_default true" >> "$area/fendra.ini"
login "$u1d"                     # the user, its login host deleting after download
refill "$u1d"
mkdir -p "$area/mpop/new" "$area/mpop/cur" "$area/mpop/tmp"
mpoprc "$area/mpoprc.del" "$u1d" "$area/mpop" off
syncs=unknown
if command -v strace >/dev/null; then
  rm -f "$area/mpoprc.del.uidls"
  strace -f -c -o "$area/mpop.strace" -e trace=fsync,fdatasync,syncfs,sync \
    mpop -q -C "$area/mpoprc.del" bench >/dev/null 2>&1 || true
  syncs=$(awk '$NF ~ /^(fsync|fdatasync|syncfs|sync)$/ {n += $4} END {print n + 0}' "$area/mpop.strace")
  refill "$u1d"
fi
echo "mpop on disk: $syncs fsync/fdatasync/syncfs/sync calls for 1000 messages delivered and deleted (strace -f -c)"
fetch_pair disk "on disk, deleted from the server" "$u1d" "$area/mpoprc.del" "$area/mpop" "refill $u1d" 0.5
sed -i "/^pop_delete_default true$/d" "$area/fendra.ini"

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
# the floor: the POP dialogue such a login holds (greeting, USER, PASS,
# STAT, UIDL, CAPA, QUIT), by a client that does nothing else, median of 20
python3 - "$area/known.json" "$POP_PORT" "$k1001" "$k4999" <<'PY'
import json, socket, statistics, sys, time
r = json.load(open(sys.argv[1]))["results"]
a, b = r[0]["median"] * 1e3, r[1]["median"] * 1e3
def session(port, user):
    t0 = time.perf_counter()
    s = socket.create_connection(("127.0.0.1", port))
    f = s.makefile("rb")
    f.readline()
    for cmd, multi in ((f"USER {user}", False), ("PASS bench-pw", False), ("STAT", False), ("UIDL", True),
                       ("CAPA", True), ("QUIT", False)):
        s.sendall(cmd.encode() + b"\r\n")
        if not f.readline().startswith(b"+OK"):
            raise SystemExit(f"fetch_bench: the POP floor's {cmd.split()[0]} failed")
        while multi and f.readline() not in (b".\r\n", b""):
            pass
    s.close()
    return (time.perf_counter() - t0) * 1e3
port = int(sys.argv[2])
fa = statistics.median(session(port, sys.argv[3]) for _ in range(20))
fb = statistics.median(session(port, sys.argv[4]) for _ in range(20))
print(f"login, none new: 1001 known {a:.1f} ms (target <= 12, anchor 73, ratio {a / 73:.2f}), "
      f"4999 known {b:.1f} ms (target <= 30, anchor 292, ratio {b / 292:.2f})")
print(f"  POP floor (the same dialogue alone): 1001 {fa:.1f} ms, 4999 {fb:.1f} ms; "
      f"the login over it: {a - fa:.1f} ms and {b - fb:.1f} ms")
print(f"RATIO login_known_1001_over_12ms {a / 12:.2f} 1.00")
print(f"RATIO login_known_4999_over_30ms {b / 30:.2f} 1.00")
PY
