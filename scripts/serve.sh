#!/usr/bin/env bash
# serve.sh - build fendra and serve it on this machine, on loopback:
# lighttpd with fendra as CGI, Dovecot POP3 and Postfix SMTP delivering into
# it, and a demo account with a few messages. Runs until interrupted; a
# second run reuses what the first set up (state in .run/).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
bash scripts/deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFENDRA_TESTS=OFF >/dev/null
ninja -C build >/dev/null

run=$here/.run
export POP_PORT=${POP_PORT:-11110} SMTP_PORT=${SMTP_PORT:-12525} HTTP_PORT=${HTTP_PORT:-18080}
# The web server, and so fendra, runs as this user; what fendra keeps is its
# own and closed to everyone else.
export LIGHTTPD_USER=${LIGHTTPD_USER:-www-data}
web_group=$(id -gn "$LIGHTTPD_USER")
mkdir -p "$run"
FENDRA_BIN=$here/build/fendra bash scripts/peers.sh start "$run"
trap 'bash scripts/peers.sh stop "$run"; exit 0' INT TERM

# The CGI's settings file, work area, log and templates.
mkdir -p "$run/work" "$run/log" "$run/templates"
rm -rf "$run/templates/marble" "$run/templates/wml"
cp -r templates/marble templates/wml "$run/templates/"
# The spell checker's shared word list lies in each template directory.
for t in marble wml; do bash scripts/words.sh "$run/templates/$t/words.dat"; done
cat > "$run/cgi/fendra.ini" <<INI
# demo settings: everything on loopback
templates $run/templates/marble
workarea $run/work
tpl_set 1 $run/templates/wml
pophost 127.0.0.1
port $POP_PORT
smtphost 127.0.0.1
smtp_port $SMTP_PORT
domain x.example
log_file $run/log/fendra.log
INI
chown -R "$LIGHTTPD_USER:$web_group" "$run/work" "$run/log" "$run/templates" "$run/cgi/fendra.ini"
chmod -R u=rwX,go= "$run/work" "$run/log" "$run/templates" "$run/cgi/fendra.ini"

# The demo account's mailbox shows what the mail cache handles: a plain
# message, text with an HTML alternative, HTML alone, an attachment, and a
# message above the cache size (kept on the server until it is opened).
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
while true; do sleep 3600; done
