#!/usr/bin/env bash
# wizard_install.sh - an administrator installs fendra with pksetup from the
# distribution the build makes, on a terminal; lighttpd then serves the
# installed program and a user logs in through it against Dovecot.
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
pksetup=$(realpath "${PKSETUP_BIN:-$here/build/pksetup}")
distsrc=$(dirname "$pksetup")/dist
. "$here/tests/support/console_drive.sh"
if [ -z "${FENDRA_PEERS_DIR:-}" ] || [ -z "${POP_PORT:-}" ]; then
    echo "SKIP: FENDRA_PEERS_DIR or POP_PORT unset"
    exit 0
fi
[ -x "$distsrc/fendra.cgi" ] || { echo "no distribution in $distsrc"; exit 1; }

t=$(mktemp -d /tmp/fendra-install-XXXXXX)
chmod 755 "$t"
web_pid=
trap 'con_stop; [ -n "$web_pid" ] && kill "$web_pid" 2>/dev/null; [ -n "${KEEP_SCRATCH:-}" ] || rm -rf "$t"' EXIT
cp -R "$distsrc" "$t/dist"
mkdir -p "$t/cgi" "$t/www"
# The administrator points the settings template at the test's POP3 port.
printf 'port %s\nlog_file %s/fendra.log\n' "$POP_PORT" "$t" >>"$t/dist/fendra.ini"

# install NAME - the install dialogue with the program named NAME
install() {
    con_start "$t/dist" "$pksetup"
    con_wait "What do you want to do [1]?" && con_type "1"
    con_wait "(This must be a valid script directory)" && con_type "$t/cgi"
    con_wait "Directory for templates [" && con_type "$t/spool/fendra"
    con_wait "Directory for .gif, .jpg and .wav files" && con_type "$t/spool/fendra"
    con_wait "now source graphic and wav files from an images directory"
    con_type "$t/www/hbimg"
    con_wait "Relative URL for HTML references to these images" && con_type ""
    con_wait "What is your domain name [" && con_type "127.0.0.1"
    con_wait "What is the name of your pop host [127.0.0.1]?" && con_type ""
    con_wait "What is the name of your smtp host [127.0.0.1]?" && con_type ""
    con_wait "Do you want to install/upgrade the tindrel cgi [NO]?" && con_type ""
    con_wait "Do you want to change any of your answers [NO]?" && con_type ""
    con_wait "originals\" [YES]?" && con_type ""
    con_wait "Shall I delete the temporary files [YES]?" && con_type "no"
    con_wait "Please press enter to quit..." && con_type ""
    con_exit
}
is() { [ "$1" = "$2" ]; }
screen_has() { con_screen | grep -qF -- "$1"; }

# (run in this shell, not a command substitution, so that the terminal it
# starts is the one the checks below read)
install >"$t/install.status"
check "the install ends with status 0" is "$(cat "$t/install.status")" 0
check "the install says so" screen_has "Installation successful."
check "the images directory is not the templates" screen_has "For efficiency, fendra now source"
check "the URL of the program" screen_has "http://127.0.0.1/cgi/fendra.cgi"
check "the program is in place" test -x "$t/cgi/fendra.cgi"
check "its settings name the templates" grep -qx "templates $t/spool/fendra" "$t/cgi/fendra.ini"
check "the templates are installed" test -f "$t/spool/fendra/login.tpl"
check "the originals are kept" test -f "$t/spool/fendra/originals/login.tpl"
check "the answers say upgrade next" grep -qx "action upgrade" "$t/dist/pksetup.dat"
check "the answers are kept with the templates" test -f "$t/spool/fendra/pksetup.dat"
check "the kept answers stay the wizard's" is "$(stat -c %U "$t/spool/fendra/pksetup.dat")" root
check "the program belongs to the web server's user" is "$(stat -c %U:%a "$t/cgi/fendra.cgi")" nobody:770
check "no flow state is saved" sh -c "! grep -qE '^(replace_ini|replace_tmplts|del_users) ' '$t/dist/pksetup.dat'"

# lighttpd serves the installed program
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat >"$t/lighttpd.conf" <<CONF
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
user=inst$$
bash "$here/scripts/peers.sh" user "$FENDRA_PEERS_DIR" "$user" pw-ok >/dev/null
base=http://127.0.0.1:$port/cgi/fendra.cgi
jar=$t/cookies
page=$(curl -s -c "$jar" "$base")
check "the login page through lighttpd" grep -q 'name="pass"' <<<"$page"
check "the templates' stamp lines stay out of the page" is "${page%%$'\n'*}" "<!DOCTYPE html>"
tcode=$(sed -n 's/.*name="tcode" value="\([^"]*\)".*/\1/p' <<<"$page" | head -1)
answer=$(curl -s -b "$jar" -c "$jar" --data-urlencode "cmd=login" --data-urlencode "tcode=$tcode" \
    --data-urlencode "user=$user" --data-urlencode "pass=pw-ok" "$base")
check "the login is not refused" sh -c "! grep -q 'Login failed' <<'X'
$answer
X"
check "the session holds" grep -q '^+OK' <<<"$(curl -s -b "$jar" "$base?cmd=check")"


# -- an upgrade keeps a changed template and replaces the program ------------
# The next version: the same files, its templates stamped 3.0a; the
# administrator kept the answer file; the program was renamed meanwhile.
cp -R "$distsrc" "$t/dist2"
printf 'port %s\nlog_file %s/fendra.log\n' "$POP_PORT" "$t" >>"$t/dist2/fendra.ini"
mkdir "$t/stamp"
printf '%s\nfdr_s2\n3.0a\n%s\n\n' "$t/dist2/tpl" "$t/dist2/tpl" |
    (cd "$t/stamp" && "$pksetup" -header >/dev/null)
cp "$t/dist/pksetup.dat" "$t/dist2/"
printf '<!-- changed by the administrator -->\n' >>"$t/spool/fendra/login.tpl"
# the web server's user plants a link in place of a template
printf 'precious\n' >"$t/victim"
ln -sf "$t/victim" "$t/spool/fendra/frame.tpl"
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
con_wait "Do you want to install/upgrade the tindrel cgi [NO]?" && con_type ""
con_wait "Do you want to change any of your answers [NO]?" && con_type ""
con_wait "Do you want to view these categories now [YES]?" && con_type ""
con_wait "(category 1 templates)[YES]?" && con_type ""
con_wait "Please press enter to continue with the upgrade..." && con_type ""
con_wait "originals\" " && con_type ""
con_wait "Shall I delete the temporary files [YES]?" && con_type "no"
con_wait "Please press enter to quit..." && con_type ""
check "the upgrade ends with status 0" is "$(con_exit)" 0
check "the upgrade says so" screen_has "Upgrade successful."
check "the changed template is kept" grep -q "changed by the administrator" "$t/spool/fendra/login.tpl"
check "the changed template is reported" grep -q "^2. login.tpl " "$t/spool/fendra/tmptlist.txt"
check "the unchanged templates are upgraded" grep -q "tpl_version=3.0a" "$t/spool/fendra/list.tpl"
check "the report names no replaced template" sh -c "! grep -q '^1\\.' '$t/spool/fendra/tmptlist.txt'"
check "the renamed program is replaced" test "$(stat -c %i "$t/cgi/webmail.cgi")" != "$inode_before"
check "no program under the old name" test ! -e "$t/cgi/fendra.cgi"
check "the settings file stays" is "$(cat "$t/cgi/webmail.ini")" "$ini_before"
check "the new settings go beside it" grep -qx "templates $t/spool/fendra" "$t/cgi/webmail.new"
check "the planted link is not followed" is "$(cat "$t/victim")" precious
check "the planted link counts as changed" grep -q "^2. frame.tpl " "$t/spool/fendra/tmptlist.txt"
check "the upgraded program still serves" grep -q '^+OK' <<<"$(curl -s -b "$jar" "http://127.0.0.1:$port/cgi/webmail.cgi?cmd=check")"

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
check "another program stays" test -f "$t/cgi/other.cgi"
check "user directories stay" test -f "$t/spool/fendra/u_ab/1/m_1.dat"
check "n_ directories stay" test -f "$t/spool/fendra/n_cd/user.dat"
check "the templates are gone" test ! -e "$t/spool/fendra/login.tpl"
check "the templates directory stays around the users" screen_has "Cannot remove $t/spool/fendra:"
check "the images stay when not asked" test -d "$t/www/hbimg"
check "nothing is saved after a removal" grep -qx "action upgrade" "$t/dist2/pksetup.dat"

exit $con_failed
