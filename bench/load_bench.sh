#!/usr/bin/env bash
# load_bench.sh - 16 users at once through lighttpd: list pages and message
# pages a second
#
# Each of 16 users has an inbox of 1,001 messages and opens, again and
# again for LOAD_SECONDS (default 30), either the list page of 50 or the
# page of one cached 20 KB text+HTML message, one request after the other
# (a closed loop, a new connection each time). The rate counts answers of
# status 200 that show the page. lighttpd runs LOAD_WORKERS (default 4)
# processes on the port, as the rival ran 4 php-cgi workers: one lighttpd
# process forks every CGI request itself, and at about 1,700 requests a
# second that fork held its one core at 98% while fendra's processes left
# the other cores idle.
#   anchors    measured before this work on a quiet machine: 386 list pages
#              and 1085 message pages a second; the rival web mail 101 and
#              103. Goals: at least 1,000 list pages and 3,000 message pages
#              a second (ten and thirty times the rival).
# Then 16 clients of one user ask the same two pages (anchors 130 and 231
# a second, the rival 85 and 104; goal: five times the rival).
# Prints "RATIO name value goal" lines (value at most goal is met): the
# goal's rate over the rate measured, and the anchor's over it.
#
#   bench/load_bench.sh [build-dir]        (default build-bench, Release)
#   FENDRA_BIN=path LOAD_SECONDS=10 bench/load_bench.sh
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_program "${1:-}"
secs=${LOAD_SECONDS:-30}
users=16
peers=$(mktemp -d /tmp/fendra-load-XXXXXX)
chmod 755 "$peers"
export POP_PORT=$((30000 + RANDOM % 20000))
export SMTP_PORT=$((POP_PORT + 1)) HTTP_PORT=$((POP_PORT + 2))
cleanup() {
  bash "$here/scripts/peers.sh" stop "$peers" >/dev/null 2>&1 || true
  rm -rf "$peers"
}
trap cleanup EXIT
LIGHTTPD_WORKERS=${LOAD_WORKERS:-4} DOVECOT_PREFORK=${DOVECOT_PREFORK-4} bash "$here/scripts/peers.sh" start "$peers" >/dev/null
mkdir -p "$peers/work" "$peers/templates"
cp -r "$here/templates/marble" "$peers/templates/"
# the first login goes straight to the list, not to the new user's page
rm -f "$peers/templates/marble/newuser.tpl"
cat > "$peers/cgi/fendra.ini" <<INI
templates $peers/templates/marble
workarea $peers/work
pophost 127.0.0.1
port $POP_PORT
use_page_size true
no_tcode true
INI
g++ -O2 -std=c++20 -pthread -o "$peers/load_client" "$here/bench/load_client.cpp"

# the 20 KB text+HTML message every user opens
python3 - "$peers/message.eml" <<'PY'
import sys
para = "The quarterly figures are in, and they look better than expected. " * 8
text = "\n".join(para for _ in range(18))
html = "".join(f"<p>{para}</p>\n" for _ in range(18))
msg = ("From: Ann Example <ann@x.example>\nTo: load@x.example\nSubject: Load bench message\n"
       "Date: Mon, 2 Jan 2006 15:04:05 +0000\nMessage-ID: <load-bench@x.example>\nMIME-Version: 1.0\n"
       "Content-Type: multipart/alternative; boundary=\"b1\"\n\n--b1\nContent-Type: text/plain; charset=utf-8\n\n"
       f"{text}\n--b1\nContent-Type: text/html; charset=utf-8\n\n<html><body>{html}</body></html>\n--b1--\n")
open(sys.argv[1], "w").write(msg)
PY

url="http://127.0.0.1:$HTTP_PORT/cgi-bin/fendra"
# shows COOKIE PATH TEXT: the page answers with TEXT (asked again once a
# second later: a loaded machine has been seen to answer one set-up request
# otherwise, never the same one); else what it answered goes to the log
shows() {
  local try out=$peers/answer.out
  for try in 1 2; do
    curl -s -D - -H "Cookie: $1" "http://127.0.0.1:$HTTP_PORT$2" > "$out" || true
    grep -q "$3" "$out" && return 0
    echo "load_bench: $2 answered without \"$3\" (try $try):" >&2
    { head -c 400 "$out"; echo; grep -i -A2 'role="alert"' "$out" | head -8; } >&2
    sleep 1
  done
  return 1
}
: > "$peers/list.jobs"
: > "$peers/item.jobs"
for i in $(seq 1 $users); do
  name=load$i
  bash "$here/scripts/peers.sh" user "$peers" "$name" pw >/dev/null
  head=$(curl -s -D - -o /dev/null --data "cmd=login&user=$name&pass=pw" "$url")
  tok=$(sed -n 's/^Set-cookie: utok=\([^;]*\);.*/\1/ip' <<<"$head" | head -1)
  bind=$(sed -n 's/^Set-cookie: utokc=\([^;]*\);.*/\1/ip' <<<"$head" | head -1)
  [ -n "$tok" ] || { echo "load_bench: the login of $name failed" >&2; exit 1; }
  dir=$(dirname "$(find "$peers/work" -path "*/$name@*/user.dat" | head -1)")
  id=2000
  mkdir -p "$dir/0"
  cp "$peers/message.eml" "$dir/0/m_$id.dat"
  cookie="utok=$tok; utokc=$bind"
  enc=$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$tok")
  item="/cgi-bin/fendra?cmd=item&utoken=$enc&item=$id&fld=0"
  # 1,000 older messages before it, oldest first as the list keeps them
  python3 - "$dir/0/index.dat" "$id" "$(stat -c %s "$peers/message.eml")" <<'PY'
import os, sys, time
path, mid, size = sys.argv[1], sys.argv[2], sys.argv[3]
real = "\t".join([mid, "u" + mid, "", "<load-bench@x.example>", "Load bench message", "Ann Example <ann@x.example>",
                  "60", "load@x.example", "Mon, 2 Jan 2006 15:04:05 +0000", "", "3", "127.0.0.1", "1", "load",
                  size, "multipart/alternative", "", "", "", "", "", "", "110", ""]) + "\t\n"
rows = []
for n in range(1000):
    rid = 100000 + n
    date = time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.gmtime(1100000000 + n * 3600))  # before 2006
    rows.append("\t".join([str(rid), f"u{rid}", "read," if n % 3 else "", f"<{rid}@x.example>",
                           f"Older message {rid}", f"Sender {n % 40} <s{n % 40}@x.example>", "40",
                           "load@x.example", date, "", "3", "127.0.0.1", "1", "load", str(3000 + n), "text/plain",
                           "", "", "", "", "", "", "110", ""]) + "\t\n")
open(path, "w").write("".join(rows) + real)
old = time.time() - 60
os.utime(path, (old, old))
PY
  shows "$cookie" "$item" "quarterly figures" ||
    { echo "load_bench: the message page of $name failed" >&2; exit 1; }
  printf '%s\t%s\n' "$cookie" "/cgi-bin/fendra?cmd=list&fld=0&page_size=50&utoken=$enc" >> "$peers/list.jobs"
  printf '%s\t%s\n' "$cookie" "$item" >> "$peers/item.jobs"
done
# one list page each first: the index is put in the user's order once and
# its pass kept
while IFS=$'\t' read -r cookie path; do
  shows "$cookie" "$path" 'class="messages"' ||
    { echo "load_bench: a list page failed" >&2; exit 1; }
done < "$peers/list.jobs"

list=$("$peers/load_client" "$HTTP_PORT" "$secs" "$peers/list.jobs" 'class="messages"')
item=$("$peers/load_client" "$HTTP_PORT" "$secs" "$peers/item.jobs" 'quarterly figures')
# 16 clients of one user: the first user's pages, asked by all at once (one
# holds the user's lock at a time, the others go on read-only at once)
for kind in list item; do
  for _ in $(seq 1 $users); do head -1 "$peers/$kind.jobs"; done > "$peers/$kind.one"
done
list1=$("$peers/load_client" "$HTTP_PORT" "$secs" "$peers/list.one" 'class="messages"')
item1=$("$peers/load_client" "$HTTP_PORT" "$secs" "$peers/item.one" 'quarterly figures')
python3 - "$list" "$item" "$list1" "$item1" <<'PY'
import sys
def parse(s):
    w = s.split()
    return int(w[1]), int(w[3]), float(w[7])
lr, lo, l = parse(sys.argv[1])
ir, io, i = parse(sys.argv[2])
l1r, l1o, l1 = parse(sys.argv[3])
i1r, i1o, i1 = parse(sys.argv[4])
print(f"16 users, list page of 50 in 1,001: {l:.0f} pages/s ({lo} of {lr} answered whole); anchor 386, rival 101")
print(f"16 users, 20 KB message page: {i:.0f} pages/s ({io} of {ir} answered whole); anchor 1085, rival 103")
print(f"16 clients of one user, list page: {l1:.0f} pages/s ({l1o} of {l1r}); anchor 130, rival 85")
print(f"16 clients of one user, message page: {i1:.0f} pages/s ({i1o} of {i1r}); anchor 231, rival 104")
print(f"RATIO load_list_goal_1000_over_rate {1000 / max(l, 1):.2f} 1.00")
print(f"RATIO load_list_anchor_over_rate {386 / max(l, 1):.3f} {386 / 1000:.3f}")
print(f"RATIO load_item_goal_3000_over_rate {3000 / max(i, 1):.2f} 1.00")
print(f"RATIO load_item_anchor_over_rate {1085 / max(i, 1):.3f} {1085 / 3000:.3f}")
# goal: at least five times the rival's rate
print(f"RATIO load_one_user_list_goal_425_over_rate {5 * 85 / max(l1, 1):.2f} 1.00")
print(f"RATIO load_one_user_item_goal_520_over_rate {5 * 104 / max(i1, 1):.2f} 1.00")
PY
