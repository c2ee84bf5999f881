#!/usr/bin/env bash
# wizard_install.sh - an administrator installs fendra with pksetup from the
# distribution the build makes, on a terminal, as root; lighttpd then runs
# as the web server's user (www-data) and serves the installed program: a
# user logs in against Dovecot, reads a message and sends one through
# Postfix, and the WML companion answers a WML deck. The web server's user
# then turns hostile (settings lines appended, a program replaced, links
# planted); the upgrades and the removal that follow write, run and delete
# nothing outside what the answers name.
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
pksetup=$(realpath "${PKSETUP_BIN:-$here/build/pksetup}")
distsrc=$(dirname "$pksetup")/dist
. "$here/tests/support/console_drive.sh"
if [ -z "${FENDRA_PEERS_DIR:-}" ] || [ -z "${POP_PORT:-}" ] || [ -z "${SMTP_PORT:-}" ]; then
    echo "SKIP: FENDRA_PEERS_DIR, POP_PORT or SMTP_PORT unset"
    exit 0
fi
[ -x "$distsrc/fendra.cgi" ] || { echo "no distribution in $distsrc"; exit 1; }
web=www-data
id "$web" >/dev/null 2>&1 || { echo "SKIP: no user $web"; exit 0; }

t=$(mktemp -d /tmp/fendra-install-XXXXXX)
chmod 755 "$t"
web_pid=
trap 'con_stop; [ -n "$web_pid" ] && kill "$web_pid" 2>/dev/null; [ -n "${KEEP_SCRATCH:-}" ] || rm -rf "$t"' EXIT
cp -R "$distsrc" "$t/dist"
mkdir -p "$t/cgi" "$t/www"
# The administrator points the settings templates at the test's peers.
for ini in fendra.ini tindrel.ini; do
    printf 'port %s\nsmtp_port %s\nlog_file %s/spool/fendra/fendra.log\n' \
        "$POP_PORT" "$SMTP_PORT" "$t" >>"$t/dist/$ini"
done

is() { [ "$1" = "$2" ]; }
screen_has() { con_screen | grep -qF -- "$1"; }
screen_lacks() { ! con_screen | grep -qF -- "$1"; }
owner_mode() { stat -c %U:%G:%a "$1"; }
as_web() { setpriv --reuid="$web" --regid="$web" --clear-groups -- sh -c "$1"; }

# -- install; a host typed as "y" is corrected on the review pass -------------
con_start "$t/dist" "$pksetup"
con_wait "What do you want to do [1]?" && con_type "1"
con_wait "(This must be a valid script directory)" && con_type "$t/cgi"
con_wait "Directory for templates [" && con_type "$t/spool/fendra"
con_wait "Directory for .gif, .jpg and .wav files" && con_type "$t/spool/fendra"
con_wait "now source graphic and wav files from an images directory"
con_type "$t/www/hbimg"
con_wait "Relative URL for HTML references to these images" && con_type ""
con_wait "What is your domain name [" && con_type "x.example"
con_wait "What is the name of your pop host [mail.x.example]?" && con_type "y"
con_wait "What is the name of your smtp host [y]?" && con_type ""
con_wait "Do you want to install/upgrade the tindrel cgi [NO]?" && con_type "yes"
con_wait "What username shall I use for the files and directories I create" && con_type ""
con_wait "Do you want to change any of your answers [NO]?" && con_type "yes"
con_wait "(This must be a valid script directory)" && con_type ""
con_wait "Directory for templates [$t/spool/fendra]?" && con_type ""
con_wait "Directory for .gif, .jpg and .wav files" && con_type ""
con_wait "Relative URL for HTML references to these images" && con_type ""
con_wait "What is your domain name [x.example]?" && con_type ""
con_wait "What is the name of your pop host [y]?" && con_type "127.0.0.1"
con_wait "What is the name of your smtp host [127.0.0.1]?" && con_type ""
con_wait "Do you want to install/upgrade the tindrel cgi [YES]?" && con_type ""
con_wait "What username shall I use for the files and directories I create" && con_type ""
con_wait "pop host:            127.0.0.1" && con_type ""
con_wait "originals\" [YES]?" && con_type ""
con_wait "Shall I delete the temporary files [YES]?" && con_type "no"
con_wait "Please press enter to quit..." && con_type ""
check "the install ends with status 0" is "$(con_exit)" 0
check "the install says so" screen_has "Installation successful."
check "the images directory is not the templates" screen_has "For efficiency, fendra now source"
check "the images URL is under the document root" screen_has "[/hbimg]?"
check "the web server's user is found on the machine" screen_has "[www-data]?"
check "the review names the web server's user" screen_has "web server's user:   www-data"
check "a host answered y stays a host" screen_has "pop host:            y"
url_line=$(con_screen | grep -E '^    http://' | tail -1)
check "the URL ends with the program" grep -qE '^    http://[^ ]+/cgi/fendra\.cgi[[:space:]]*$' <<<"$url_line"
check "the URL names the web host, not the mail domain" is "${url_line/x.example/}" "$url_line"
check "its settings name the templates" grep -qx "templates $t/spool/fendra" "$t/cgi/fendra.ini"
check "its settings name the pop host" grep -qx "pophost 127.0.0.1" "$t/cgi/fendra.ini"
check "the templates are installed" test -f "$t/spool/fendra/login.tpl"
check "the originals are kept" test -f "$t/spool/fendra/originals/login.tpl"
check "the answers say upgrade next" grep -qx "action upgrade" "$t/dist/pksetup.dat"
check "no flow state is saved" sh -c "! grep -qE '^(replace_ini|replace_tmplts|del_users) ' '$t/dist/pksetup.dat'"
# every file and directory made has its owner and mode on purpose
while read -r path want; do
    check "$path is $want" is "$(owner_mode "$t/$path")" "$want"
done <<TABLE
cgi/fendra.cgi root:root:755
cgi/tindrel.cgi root:root:755
cgi/fendra.ini root:$web:640
spool root:root:755
spool/fendra $web:$web:770
spool/fendra/login.tpl $web:$web:660
spool/fendra/originals $web:$web:770
spool/fendra/wml/login.wml $web:$web:660
spool/fendra/fendra.cgi root:root:755
spool/fendra/pksetup root:root:755
spool/fendra/pksetup.dat root:root:600
spool/fendra/pksetup.log root:root:600
www/hbimg root:root:755
TABLE
check "the companion serves WML" grep -qx "wml true" "$t/cgi/tindrel.ini"
check "the companion's decks are where they were copied" grep -qx "templates $t/spool/fendra/wml" "$t/cgi/tindrel.ini"

# -- lighttpd, as the web server's user, serves the installed programs ----------
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
touch "$t/lighttpd.log"
chown "$web" "$t/lighttpd.log"
cat >"$t/lighttpd.conf" <<CONF
server.username = "$web"
server.groupname = "$web"
server.port = $port
server.bind = "127.0.0.1"
server.document-root = "$t/www"
server.errorlog = "$t/lighttpd.log"
server.modules += ("mod_cgi", "mod_alias")
alias.url = ("/cgi/" => "$t/cgi/")
\$HTTP["url"] =~ "^/cgi/" { cgi.assign = (".cgi" => "") }
CONF
lighttpd -D -f "$t/lighttpd.conf" </dev/null >/dev/null 2>&1 &
web_pid=$!
for _ in $(seq 1 100); do (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null && break; sleep 0.1; done
check "lighttpd runs as the web server's user" is "$(ps -o user= -p "$web_pid")" "$web"
user=inst$$
bash "$here/scripts/peers.sh" user "$FENDRA_PEERS_DIR" "$user" pw-ok >/dev/null
printf 'From: friend@x.example\nTo: %s@x.example\nSubject: greetings from the wizard test\n\nthe body of the first message\n' \
    "$user" >"$t/first.eml"
bash "$here/scripts/peers.sh" drop "$FENDRA_PEERS_DIR" "$user" "$t/first.eml"
site=http://127.0.0.1:$port
base=$site/cgi/fendra.cgi
jar=$t/cookies
# fetch URL [curl args] - a page, redirects followed, this site as origin
fetch() { local url=$1; shift; curl -s -L -b "$jar" -c "$jar" -H "Origin: $site" "$@" "$url"; }
# link TEXT_RE PAGE - the first href before a text, entities undone
link() { grep -o "href=\"[^\"]*\"[^>]*>$1" <<<"$2" | head -1 | sed 's/^href="//;s/".*//;s/&amp;/\&/g'; }
page=$(fetch "$base")
check "the login page through lighttpd" grep -q 'name="pass"' <<<"$page"
check "the templates' stamp lines stay out of the page" is "${page%%$'\n'*}" "<!DOCTYPE html>"
tcode=$(sed -n 's/.*name="tcode" value="\([^"]*\)".*/\1/p' <<<"$page" | head -1)
list=$(fetch "$base" --data-urlencode "cmd=login" --data-urlencode "tcode=$tcode" \
    --data-urlencode "user=$user" --data-urlencode "pass=pw-ok" --data-urlencode "checknew=true")
check "the login is not refused" sh -c '! grep -q "Login failed"' <<<"$list"
check "the session holds" grep -q '^+OK' <<<"$(fetch "$base?cmd=check")"
list=$(fetch "$base?cmd=list")
list=$(fetch "$site$(link 'Check for new mail' "$list")")
check "the new mail is listed" grep -q 'greetings from the wizard test' <<<"$list"
read_url=$(link 'greetings from the wizard test' "$list")
check "the message is read" grep -q 'the body of the first message' <<<"$(fetch "$site$read_url")"
compose=$(fetch "$site$(link 'Write' "$list")")
utoken=$(sed -n 's/.*name="utoken" value="\([^"]*\)".*/\1/p' <<<"$compose" | head -1)
fetch "$base" -F cmd=send -F "utoken=$utoken" -F "to=$user@x.example" \
    -F "subject=sent through the installed program" -F "message=a reply" -F send=Send >/dev/null
delivered() {
    for _ in $(seq 1 50); do
        grep -qs 'sent through the installed program' "$FENDRA_PEERS_DIR/mail/$user/Maildir/new/"* && return 0
        sleep 0.1
    done
    return 1
}
check "the sent message arrives through Postfix" delivered
deck=$(curl -s -i "$site/cgi/tindrel.cgi")
check "the WML companion answers a WML deck" grep -qi '^Content-type: text/vnd.wap.wml' <<<"$deck"
check "the deck is WML" grep -q '<wml>' <<<"$deck"

# -- the web server's user turns hostile ---------------------------------------
mkdir -p "$t/outside" "$t/probe"
printf 'keep\n' >"$t/outside/keep"
printf 'precious\n' >"$t/victim"
chmod 600 "$t/victim"
chown "$web" "$t/probe"
outside_before=$(find "$t/outside" -printf "%p %u %m %s\\n" | sort)
# a settings file an older install left to the web server's user
ini_clean=$(cat "$t/cgi/fendra.ini")
chown "$web" "$t/cgi/fendra.ini"
as_web "printf 'install_dir %s/outside\ntemplates %s/outside\nworkarea %s/outside\nwml_name ../outside/evil\nhbimg_dir %s/outside\n' \
    '$t' '$t' '$t' '$t' >>'$t/cgi/fendra.ini'"
# links in the templates directory, and a program of its own in place of the copy there
as_web "cd '$t/spool/fendra' && rm -f frame.tpl && ln -s '$t/victim' frame.tpl &&
        rm -rf originals && ln -s '$t/outside' originals &&
        rm -f fendra.cgi && printf '#!/bin/sh\nid -u >%s/probe/uid\necho \"Version: fendra v6.6\"\n' '$t' >fendra.cgi &&
        chmod 755 fendra.cgi"

# The administrator starts the wizard in the templates directory: the
# replaced program is never run as root.
con_start "$t/spool/fendra" "$pksetup"
con_wait "What do you want to do [4]?" && con_type "4"
con_wait "Please press enter to quit..." && con_type ""
con_exit >/dev/null
check "the replaced program never runs as root" sh -c "! grep -qx 0 '$t/probe/uid' 2>/dev/null"

# -- an upgrade keeps a changed template and replaces the program ------------
# The next version: the same files, its templates stamped 3.0a and one
# include changed; the administrator kept the answer file and renamed the
# program meanwhile.
cp -R "$distsrc" "$t/dist2"
for ini in fendra.ini tindrel.ini; do
    printf 'port %s\nsmtp_port %s\n' "$POP_PORT" "$SMTP_PORT" >>"$t/dist2/$ini"
done
mkdir "$t/stamp"
printf '%s\nfdr_s2\n3.0a\n%s\n\n' "$t/dist2/tpl" "$t/dist2/tpl" |
    (cd "$t/stamp" && "$pksetup" -header >/dev/null)
printf '<!-- new in 3.0a -->\n' >>"$t/dist2/tpl/compose.inc"
cp "$t/dist/pksetup.dat" "$t/dist2/"
printf '<!-- changed by the administrator -->\n' >>"$t/spool/fendra/login.tpl"
mv "$t/cgi/fendra.cgi" "$t/cgi/webmail.cgi"
mv "$t/cgi/fendra.ini" "$t/cgi/webmail.ini"
ini_before=$(cat "$t/cgi/webmail.ini")
inode_before=$(stat -c %i "$t/cgi/webmail.cgi")
con_start "$t/dist2" "$pksetup"
con_wait "What do you want to do [2]?" && con_type ""
con_wait "Would you like to replace the old templates [NO]?" && con_type ""
con_wait "(this will be a scripts or cgi directory setup for the webserver)" && con_type "$t/cgi"
con_wait "please press enter now to switch to the" && con_type "webmail.cgi"
con_wait "Where are your template files" && con_type ""
con_wait "Where are the .gif, .jpg and .wav files" && con_type ""
con_wait "Relative URL for HTML references to these images" && con_type ""
con_wait "Do you want to install/upgrade the tindrel cgi [YES]?" && con_type ""
con_wait "What username shall I use for the files and directories I create" && con_type ""
con_wait "Do you want to change any of your answers [NO]?" && con_type ""
con_wait "Do you want to view these categories now [YES]?" && con_type ""
con_wait "(category 1 templates)[YES]?" && con_type ""
con_wait "Please press enter to continue with the upgrade..." && con_type ""
con_wait "originals\" " && con_type ""
con_wait "Please press enter to quit..." && con_type ""
check "the upgrade ends with status 0" is "$(con_exit)" 0
check "the review shows the answered templates" screen_has "templates directory: $t/spool/fendra"
check "the review shows no directory of the web user's settings" screen_lacks "$t/outside"
check "the copies are made" screen_has "Upgrade successful."
check "a linked originals directory is refused" screen_has "Can't create \"$t/spool/fendra/originals\""
check "the changed template is kept" grep -q "changed by the administrator" "$t/spool/fendra/login.tpl"
check "the changed template is reported" grep -q "^2. login.tpl " "$t/spool/fendra/tmptlist.txt"
check "the unchanged templates are upgraded" grep -q "tpl_version=3.0a" "$t/spool/fendra/list.tpl"
check "the report names no replaced template" sh -c "! grep -q '^1\\.' '$t/spool/fendra/tmptlist.txt'"
check "an include left as installed is named" screen_has "    $t/spool/fendra/compose.inc"
check "and stays as installed" sh -c "! grep -q 'new in 3.0a' '$t/spool/fendra/compose.inc'"
check "the renamed program is replaced" test "$(stat -c %i "$t/cgi/webmail.cgi")" != "$inode_before"
check "the replaced program is root's" is "$(owner_mode "$t/cgi/webmail.cgi")" root:root:755
check "no program under the old name" test ! -e "$t/cgi/fendra.cgi"
check "the settings file stays" is "$(cat "$t/cgi/webmail.ini")" "$ini_before"
check "the new settings go beside it" grep -qx "templates $t/spool/fendra" "$t/cgi/webmail.new"
# the administrator takes the appended lines out again
printf '%s\n' "$ini_clean" >"$t/cgi/webmail.ini"
check "the upgraded program still serves" grep -q '^+OK' <<<"$(fetch "$site/cgi/webmail.cgi?cmd=check")"
# what the hostile web user pointed at
check "the linked template's target is untouched" is "$(cat "$t/victim")" precious
check "and stays root's" is "$(owner_mode "$t/victim")" root:root:600
check "the planted link counts as changed" grep -q "^2. frame.tpl " "$t/spool/fendra/tmptlist.txt"
check "nothing is written outside the answers" is "$(find "$t/outside" -printf "%p %u %m %s\\n" | sort)" "$outside_before"
check "no program under the web user's WML name" sh -c "! ls '$t' '$t/outside' | grep -q evil"
check "the companion is upgraded under its own name" is "$(owner_mode "$t/cgi/tindrel.cgi")" root:root:755
check "the replaced program still never ran as root" sh -c "! grep -qx 0 '$t/probe/uid' 2>/dev/null"

# -- remove, keeping the users' data ---------------------------------------------
mkdir -p "$t/spool/fendra/u_ab/1" "$t/spool/fendra/n_cd"
printf 'x\n' >"$t/spool/fendra/u_ab/user.dat"
printf 'x\n' >"$t/spool/fendra/u_ab/1/m_1.dat"
printf 'x\n' >"$t/spool/fendra/n_cd/user.dat"
printf 'other\n' >"$t/cgi/other.cgi"
con_start "$t/dist2" "$pksetup"
con_wait "What do you want to do [2]?" && con_type "3"
con_wait "(this will be a scripts or cgi directory setup for the webserver)" && con_type ""
con_wait "Remove fendra CGI files from $t/cgi [YES]?" && con_type ""
con_wait "Remove tindrel CGI files from $t/cgi [YES]?" && con_type ""
con_wait "Where are the old graphics and wav files" && con_type ""
con_wait "(Warning: this may affect other Quornel Ltd. products) [NO]?" && con_type ""
con_wait "Where is your work area" && con_type ""
con_wait "Remove all user information from $t/spool/fendra [NO]?" && con_type "no"
con_wait "Where are your template files" && con_type ""
con_wait "Remove template files and subdirectories from $t/spool/fendra [YES]?" && con_type ""
con_wait "Please press enter to quit..." && con_type ""
check "the remove ends with status 0" is "$(con_exit)" 0
check "the program's files are gone" sh -c "! ls '$t/cgi' | grep -q '^webmail\.'"
check "the companion's files are gone" sh -c "! ls '$t/cgi' | grep -q '^tindrel\.'"
check "another program stays" test -f "$t/cgi/other.cgi"
check "user directories stay" test -f "$t/spool/fendra/u_ab/1/m_1.dat"
check "n_ directories stay" test -f "$t/spool/fendra/n_cd/user.dat"
check "the templates are gone" test ! -e "$t/spool/fendra/login.tpl"
check "the templates directory stays around the users" screen_has "Cannot remove $t/spool/fendra:"
check "the images stay when not asked" test -d "$t/www/hbimg"
check "nothing outside the answers is removed" is "$(find "$t/outside" -printf "%p %u %m %s\\n" | sort)" "$outside_before"
check "the linked template's target survives the removal" is "$(cat "$t/victim")" precious
check "nothing is saved after a removal" grep -qx "action upgrade" "$t/dist2/pksetup.dat"

exit $con_failed
