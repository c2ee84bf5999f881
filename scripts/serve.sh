#!/usr/bin/env bash
# serve.sh - build fendra and serve it on this machine, on loopback:
# lighttpd with fendra as CGI, Dovecot POP3 and Postfix SMTP delivering into
# it, and a demo account with a few messages. Runs until interrupted; a
# second run reuses what the first set up (state in .run/; remove that
# directory, with the server stopped, to start again from nothing).
# The ports come from POP_PORT, SMTP_PORT and HTTP_PORT; the build's job
# count from FENDRA_JOBS, else the machine's processor count.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
step() { printf '\n== %s\n' "$*"; }

step "1/4 packages (installs only what is missing)"
bash scripts/deps.sh

jobs=${FENDRA_JOBS:-$(nproc)}
step "2/4 building fendra with $jobs jobs (a first build takes a few minutes)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFENDRA_TESTS=OFF >/dev/null
ninja -j"$jobs" -C build

run=$here/.run
export POP_PORT=${POP_PORT:-11110} SMTP_PORT=${SMTP_PORT:-12525} HTTP_PORT=${HTTP_PORT:-18080}
# The web server, and so fendra, runs as this user; what fendra keeps is its
# own and closed to everyone else.
export LIGHTTPD_USER=${LIGHTTPD_USER:-www-data}
web_group=$(id -gn "$LIGHTTPD_USER")
mkdir -p "$run"
step "3/4 starting Dovecot, Postfix and lighttpd"
FENDRA_BIN=$here/build/fendra bash scripts/peers.sh start "$run"
# the browser asks for an icon of the site itself
[ -f "$run/www/favicon.ico" ] || base64 -d > "$run/www/favicon.ico" <<'ICO'
iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==
ICO
trap 'bash scripts/peers.sh stop "$run"; exit 0' INT TERM

# The CGI's settings file, work area, log and templates.
mkdir -p "$run/work" "$run/log" "$run/templates"
rm -rf "$run/templates/marble" "$run/templates/wml"
cp -r templates/marble templates/wml "$run/templates/"
# The spell checker's shared word list lies in each template directory.
for t in marble wml; do bash scripts/words.sh "$run/templates/$t/words.dat"; done
# The distributed settings, then the demo's own: everything on loopback.
{ cat setup/dist/fendra.ini; cat <<INI

# demo settings
templates $run/templates/marble
workarea $run/work
tpl_set 1 $run/templates/wml
pophost 127.0.0.1
port $POP_PORT
smtphost 127.0.0.1
smtp_port $SMTP_PORT
domain x.example
log_file $run/log/fendra.log
# new mail may be fetched every 20 seconds (an installation's default: 200)
fetch_min 20
INI
} > "$run/cgi/fendra.ini"
chown -R "$LIGHTTPD_USER:$web_group" "$run/work" "$run/log" "$run/templates" "$run/cgi/fendra.ini"
chmod -R u=rwX,go= "$run/work" "$run/log" "$run/templates" "$run/cgi/fendra.ini"

# The demo account's mailbox shows what the mail cache handles: a plain
# message, text with an HTML alternative, HTML alone, an attachment, and a
# message above the cache size (kept on the server until it is opened).
step "4/4 the demo account"
if ! grep -q '^demo:' "$run/dovecot/users" 2>/dev/null; then
  bash scripts/peers.sh user "$run" demo demo
  for f in scripts/demo_mail/*.eml; do
    bash scripts/peers.sh drop "$run" demo "$f"
  done
  {
    printf 'From: Dan Example <dan@x.example>\nTo: demo@x.example\nSubject: A large message\n'
    printf 'Date: Fri, 5 Jan 2024 16:45:00 +0000\nMessage-ID: <demo-large@x.example>\n\n'
    for i in $(seq 1 2000); do printf 'Line %04d of a long message, kept on the server until it is read.\n' "$i"; done
  } > "$run/large.eml"
  bash scripts/peers.sh drop "$run" demo "$run/large.eml"
  # one in HTML with a picture, one with a file to download
  logo=iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==
  printf 'From: Ada Example <ada@x.example>\nTo: demo@x.example\nSubject: News in HTML\nDate: %s\nMessage-ID: <demo4@x.example>\nMIME-Version: 1.0\nContent-Type: multipart/related; boundary="r4"\n\n--r4\nContent-Type: text/html\n\n<h2>News</h2><p>With a <b>picture</b>: <img src="cid:logo@x.example" alt="logo"></p>\n--r4\nContent-Type: image/png; name="logo.png"\nContent-Transfer-Encoding: base64\nContent-ID: <logo@x.example>\n\n%s\n--r4--\n' \
    "$(date -R)" "$logo" > "$run/msg4.txt"
  printf 'From: Ada Example <ada@x.example>\nTo: demo@x.example\nSubject: The report\nDate: %s\nMessage-ID: <demo5@x.example>\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary="m5"\n\n--m5\nContent-Type: text/plain\n\nThe report is attached.\n--m5\nContent-Type: text/plain; name="report.txt"\nContent-Disposition: attachment; filename="report.txt"\n\nQuarter figures: 1, 2, 3.\n--m5--\n' \
    "$(date -R)" > "$run/msg5.txt"
  for i in 4 5; do bash scripts/peers.sh drop "$run" demo "$run/msg$i.txt"; done
fi

echo
echo "fendra is served at  http://127.0.0.1:$HTTP_PORT/ (as $LIGHTTPD_USER)"
echo "demo login:          user demo, password demo, mail host 127.0.0.1"
echo "(POP3 on 127.0.0.1:$POP_PORT, SMTP on 127.0.0.1:$SMTP_PORT; Ctrl-C stops)"
echo "send the demo account a message:"
echo "  swaks --server 127.0.0.1:$SMTP_PORT --from you@x.example --to demo@x.example --header 'Subject: Hello' --body 'Hi there'"
echo "state (mail, work area, log) is in $run; stop this and remove it to start afresh"
while true; do sleep 3600; done
