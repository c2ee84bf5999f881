#!/usr/bin/env bash
# forward_bench.sh - resending 100 messages of a 5000-message mailbox in one
# request (with their deletion from the server), printed as figures: the
# POP logins and UIDL listings the request made (target: one of each in
# all), the messages that reached the recipient, and the request's time.
# The mailbox is on the local Dovecot and in the user's cache, whose index
# records name each message's server copy.
# Uses the peers of FENDRA_PEERS_DIR/POP_PORT/SMTP_PORT when set, else
# starts its own.
#
#   bench/forward_bench.sh [build-dir]     (default build-bench, Release)
#   FENDRA_BIN=path bench/forward_bench.sh  an already built program
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_program "${1:-}"
bench_area
user=fb$$
bench_peers "$user" fbench-pw
bash "$here/scripts/peers.sh" user "$FENDRA_PEERS_DIR" "r$user" fbrcpt-pw >/dev/null
cat >> "$area/fendra.ini" <<INI
smtphost 127.0.0.1
smtp_port $SMTP_PORT
domain x.example
debug true
log send
log_file $area/fendra.log
INI
bench_login "$user" fbench-pw
udir=$(dirname "$(find "$area/work" -name user.dat | head -1)")
printf 'dflt_reply %s@x.example\nhas_checksum 0\n' "$user" >> "$udir/user.dat"

# 5000 messages on the server, the same 5000 in the cache with their UIDLs.
python3 - "$FENDRA_PEERS_DIR/mail/$user/Maildir" "$udir" "$user" "$POP_PORT" <<'PY'
import os, poplib, sys
maildir, udir, user, port = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
def text(i):
    return (f"From: sender{i}@y.example\nTo: {user}@x.example\nSubject: message {i}\n"
            f"Message-ID: <m{i}@y.example>\nDate: Mon, 1 Jun 2026 10:00:00 +0000\n\nbody of message {i}\n")
for i in range(1, 5001):
    p = f"{maildir}/new/{1700000000 + i}.M{i}.bench"
    open(p, "w").write(text(i))
    os.chown(p, 65534, 65534)
pop = poplib.POP3("127.0.0.1", port)
pop.user(user)
pop.pass_("fbench-pw")
uidls = {}
for line in pop.uidl()[1]:
    n, u = line.decode().split()
    uidls[int(n)] = u
pop.quit()
os.makedirs(f"{udir}/0", exist_ok=True)
with open(f"{udir}/0/index.dat", "w") as ix:
    for n in sorted(uidls):
        i = n  # the cached id of the message numbered n on the server
        open(f"{udir}/0/m_{i}.dat", "w").write(text(i))
        f = [""] * 24
        f[0], f[1], f[3], f[4], f[5] = str(i), uidls[n], f"<m{i}@y.example>", f"message {i}", f"sender{i}@y.example"
        f[6], f[7], f[8], f[11], f[12], f[13] = "7", f"{user}@x.example", "Mon, 1 Jun 2026 10:00:00 +0000", "127.0.0.1", "1", user
        f[14], f[22] = str(len(text(i))), str(port)
        ix.write("".join(v + "\t" for v in f) + "\n")
PY

ids=$(seq -s, 1 100),
body="cmd=doforward&utoken=$(python3 -c 'import sys,urllib.parse;print(urllib.parse.quote(sys.argv[1]))' "$token")"
body+="&fld=0&fwd_list=$ids&to=r$user@x.example&subject=%28Fwd%3A+From+message%29&action_senddel=on"
printf '%s' "$body" > "$area/fwd.in"
: > "$area/fendra.log"
cd "$area"
start=$(date +%s.%N)
REQUEST_METHOD=POST CONTENT_TYPE=application/x-www-form-urlencoded CONTENT_LENGTH=${#body} QUERY_STRING= \
  ./fendra < fwd.in > fwd.out
end=$(date +%s.%N)
bench_result fwd.out
grep -q "Message sent" fwd.out || { grep -i 'role="alert"' fwd.out >&2; exit 1; }
logins=$(grep -c -- '-> user ' fendra.log || true)
uidl_reads=$(grep -c -- '-> uidl' fendra.log || true)
deletes=$(grep -c -- '-> dele ' fendra.log || true)
rdir=$FENDRA_PEERS_DIR/mail/r$user/Maildir
for _ in $(seq 1 100); do
  [ "$(ls "$rdir/new" | wc -l)" -ge 100 ] && break
  sleep 0.2
done
arrived=$(ls "$rdir/new" | wc -l)
python3 -c "import sys; print(f'forward 100 of 5000 messages (and delete them from the server): {sys.argv[1]} POP login(s), {sys.argv[2]} UIDL read(s) (target: 1 and 1), {sys.argv[3]} DELE, {sys.argv[4]} delivered, {float(sys.argv[6]) - float(sys.argv[5]):.2f} s for the request')" \
  "$logins" "$uidl_reads" "$deletes" "$arrived" "$start" "$end"
rm -rf "$FENDRA_PEERS_DIR/mail/$user/Maildir/new/"* "$FENDRA_PEERS_DIR/mail/$user/Maildir/cur/"* "$rdir/new/"* 2>/dev/null || true
