#!/usr/bin/env bash
# peers.sh - the real peers fendra talks to, private to one directory, on loopback
#
#   peers.sh start DIR   start Dovecot (POP3), Postfix (SMTP delivering into
#                        Dovecot's mailboxes) and lighttpd (fendra as CGI)
#   peers.sh stop DIR    stop them
#   peers.sh user DIR NAME PASSWORD   add a POP3 account NAME@x.example
#   peers.sh drop DIR NAME FILE       put a message file into NAME's mailbox
#
# Ports come from the environment (defaults in brackets): POP_PORT [11110],
# SMTP_PORT [12525], HTTP_PORT [18080]. FENDRA_BIN names the program that
# lighttpd serves as /cgi-bin/fendra; its settings file is DIR/cgi/fendra.ini.
# LIGHTTPD_USER, when set, is the user lighttpd and the CGI run as;
# LIGHTTPD_WORKERS, when set, the number of lighttpd processes that share the
# port (one process forks every CGI request itself, and the fork is its
# whole cost); DOVECOT_PREFORK, when set, the number of Dovecot's login and
# POP3 processes kept started ahead of their connections (each still serves
# one connection: only the start-up moves out of the session). No
# machine-wide configuration is changed.
# Everything runs as root with its state under DIR, so several copies can run
# side by side with other ports.
set -euo pipefail

cmd=${1:?usage: peers.sh start|stop|user|drop DIR ...}
dir=$(mkdir -p "${2:?directory}" && cd "$2" && pwd)
POP_PORT=${POP_PORT:-11110}
SMTP_PORT=${SMTP_PORT:-12525}
HTTP_PORT=${HTTP_PORT:-18080}
DOMAIN=x.example

wait_port() {  # wait_port PORT NAME
  for _ in $(seq 1 100); do
    if (exec 3<>/dev/tcp/127.0.0.1/"$1") 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  echo "peers.sh: $2 did not open port $1" >&2
  return 1
}

pop_accepts() {  # pop_accepts PORT NAME PASSWORD: the POP3 login succeeds
  local line ok=1
  exec 3<>/dev/tcp/127.0.0.1/"$1" || return 1
  read -r -t 5 line <&3 || { exec 3<&-; return 1; }
  printf 'USER %s\r\nPASS %s\r\nQUIT\r\n' "$2" "$3" >&3
  while read -r -t 5 line <&3; do
    case $line in "+OK Logged in"*) ok=0 ;; esac
  done
  exec 3<&-
  return $ok
}

dovecot_start() {
  mkdir -p "$dir/dovecot/base" "$dir/dovecot/state" "$dir/mail"
  touch "$dir/dovecot/users"
  local ahead=""
  [ -z "${DOVECOT_PREFORK:-}" ] || ahead="process_min_avail = $DOVECOT_PREFORK"
  cat > "$dir/dovecot/dovecot.conf" <<CONF
protocols = pop3
listen = 127.0.0.1
base_dir = $dir/dovecot/base
state_dir = $dir/dovecot/state
log_path = $dir/dovecot/dovecot.log
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain login
default_internal_user = nobody
default_login_user = nobody
first_valid_uid = 1
mail_location = maildir:~/Maildir
pop3_uidl_format = %08Xu%08Xv
service pop3-login {
  inet_listener pop3 {
    address = 127.0.0.1
    port = $POP_PORT
  }
  chroot =
  $ahead
}
service pop3 {
  $ahead
}
service anvil {
  chroot =
}
service auth {
  unix_listener auth-client {
    mode = 0666
  }
}
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u $dir/dovecot/users
}
userdb {
  driver = static
  args = uid=nobody gid=nogroup home=$dir/mail/%u
}
CONF
  dovecot -c "$dir/dovecot/dovecot.conf" </dev/null >>"$dir/peers.log" 2>&1
  wait_port "$POP_PORT" dovecot
}

postfix_start() {
  local etc=$dir/postfix/etc
  mkdir -p "$etc" "$dir/postfix/queue" "$dir/postfix/data"
  chown postfix "$dir/postfix/data"
  # Run as root, "postfix -c" takes a private configuration directory as it
  # stands: the machine's /etc/postfix/main.cf is left as it was found.
  cat > "$etc/main.cf" <<CONF
compatibility_level = 3.6
queue_directory = $dir/postfix/queue
data_directory = $dir/postfix/data
mail_owner = postfix
setgid_group = postdrop
inet_interfaces = loopback-only
inet_protocols = ipv4
mydestination =
myhostname = fendra.test
mynetworks = 127.0.0.0/8
maillog_file = $dir/postfix/maillog
maillog_file_prefixes = $dir
smtpd_relay_restrictions = permit_mynetworks, reject
default_transport = error:no outside delivery
virtual_mailbox_domains = $DOMAIN
virtual_mailbox_base = $dir/mail
virtual_mailbox_maps = texthash:$etc/vmailbox
virtual_uid_maps = static:65534
virtual_gid_maps = static:65534
# messages with attachments of tens of megabytes pass, as users send them
message_size_limit = 104857600
virtual_mailbox_limit = 0
smtpd_sasl_type = dovecot
smtpd_sasl_path = $dir/dovecot/base/auth-client
smtpd_sasl_auth_enable = yes
CONF
  sed "s/^smtp      inet.*/$SMTP_PORT      inet  n       -       n       -       -       smtpd/" \
    /etc/postfix/master.cf > "$etc/master.cf"
  touch "$etc/vmailbox"
  postfix -c "$etc" check >/dev/null 2>&1 || true
  postfix -c "$etc" start </dev/null >>"$dir/peers.log" 2>&1
  wait_port "$SMTP_PORT" postfix
}

lighttpd_start() {
  local bin=${FENDRA_BIN:?FENDRA_BIN names the fendra program to serve}
  mkdir -p "$dir/www" "$dir/cgi"
  cp "$bin" "$dir/cgi/fendra"
  [ -f "$dir/www/index.html" ] || echo '<meta http-equiv="refresh" content="0; url=/cgi-bin/fendra">' > "$dir/www/index.html"
  # With LIGHTTPD_USER the server (and so the CGI) runs as that user.
  local who=""
  if [ -n "${LIGHTTPD_USER:-}" ]; then
    who="server.username = \"$LIGHTTPD_USER\"
server.groupname = \"$(id -gn "$LIGHTTPD_USER")\""
    # the error log is opened once the server is that user
    touch "$dir/lighttpd.log"
    chown "$LIGHTTPD_USER" "$dir/lighttpd.log"
  fi
  local workers=""
  [ -z "${LIGHTTPD_WORKERS:-}" ] || workers="server.max-worker = $LIGHTTPD_WORKERS"
  cat > "$dir/lighttpd.conf" <<CONF
$who
$workers
server.port = $HTTP_PORT
server.bind = "127.0.0.1"
server.document-root = "$dir/www"
server.errorlog = "$dir/lighttpd.log"
server.pid-file = "$dir/lighttpd.pid"
server.modules += ("mod_cgi", "mod_alias", "mod_redirect")
index-file.names = ("index.html")
# the address of the server alone leads to the login page
url.redirect = ("^/$" => "/cgi-bin/fendra")
alias.url = ("/cgi-bin/" => "$dir/cgi/")
\$HTTP["url"] =~ "^/cgi-bin/" {
  cgi.assign = ("" => "")
}
mimetype.assign = (".html" => "text/html", ".gif" => "image/gif", ".css" => "text/css")
CONF
  lighttpd -f "$dir/lighttpd.conf" </dev/null >>"$dir/peers.log" 2>&1
  wait_port "$HTTP_PORT" lighttpd
}

case $cmd in
start)
  "$0" stop "$dir" >/dev/null 2>&1 || true
  # the daemons run as their own users and must reach their state below it
  chmod a+rx "$dir"
  dovecot_start
  postfix_start
  if [ -n "${FENDRA_BIN:-}" ]; then lighttpd_start; fi
  ;;
stop)
  [ -f "$dir/dovecot/dovecot.conf" ] && doveadm -c "$dir/dovecot/dovecot.conf" stop 2>/dev/null || true
  [ -f "$dir/postfix/etc/main.cf" ] && postfix -c "$dir/postfix/etc" stop >/dev/null 2>&1 || true
  if [ -f "$dir/lighttpd.pid" ]; then kill "$(cat "$dir/lighttpd.pid")" 2>/dev/null || true; rm -f "$dir/lighttpd.pid"; fi
  ;;
user)
  name=${3:?name}; pass=${4:?password}
  users=$dir/dovecot/users
  # Tests add accounts in parallel: one writer at a time, and a new mtime
  # for every change, since Dovecot rereads the file only when that moves.
  exec 9>"$users.lock"
  flock 9
  before=$(stat -c %Y "$users")
  grep -v "^$name:" "$users" > "$users.new" || true
  echo "$name:{PLAIN}$pass" >> "$users.new"
  mv "$users.new" "$users"
  now=$(date +%s)
  touch -d @$(( now > before ? now : before + 1 )) "$users"
  flock -u 9
  mkdir -p "$dir/mail/$name/Maildir/"{new,cur,tmp}
  chown -R nobody:nogroup "$dir/mail/$name"
  grep -q "^$name@$DOMAIN " "$dir/postfix/etc/vmailbox" 2>/dev/null ||
    echo "$name@$DOMAIN $name/Maildir/" >> "$dir/postfix/etc/vmailbox"
  # texthash tables are read when a daemon starts
  postfix -c "$dir/postfix/etc" reload >/dev/null 2>&1 || true
  # back only once Dovecot takes the new password
  port=$(sed -n 's/^ *port = //p' "$dir/dovecot/dovecot.conf" | head -1)
  for _ in $(seq 1 20); do
    pop_accepts "$port" "$name" "$pass" && break
    sleep 0.25
  done
  ;;
drop)
  name=${3:?name}; file=${4:?message file}
  # Dovecot numbers new mail in the order of the names' time and microsecond
  # parts: messages dropped one after another keep their order.
  n=$(date +%s.M%6N)P$$R$RANDOM
  cp "$file" "$dir/mail/$name/Maildir/new/$n.fendra"
  chown nobody:nogroup "$dir/mail/$name/Maildir/new/$n.fendra"
  ;;
*) echo "peers.sh: unknown command $cmd" >&2; exit 2 ;;
esac
