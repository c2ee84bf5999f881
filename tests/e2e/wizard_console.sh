#!/usr/bin/env bash
# wizard_console.sh - pksetup on a real terminal: its command line, the
# product and version it finds, the menu, answers, help and quitting, in a
# temporary distribution tree with a stand-in program that prints a version.
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
pksetup=$(realpath "${PKSETUP_BIN:-$here/build/pksetup}")
. "$here/tests/support/console_drive.sh"
command -v tmux >/dev/null || { echo "tmux missing"; exit 1; }

scratch=$(mktemp -d /tmp/fendra-wizard-XXXXXX)
trap 'con_stop; rm -rf "$scratch"' EXIT

# dist NAME [program...] - a fresh distribution tree with stand-in programs
dist() {
    local d=$scratch/$1
    shift
    mkdir -p "$d"
    local p
    for p in "$@"; do
        printf '#!/bin/sh\necho "Version: %s v1.2.3 "\n' "${p%.cgi}" >"$d/$p"
        chmod 755 "$d/$p"
    done
    printf '[ARG_HELP]\nUsage: pksetup [-make|-header|-checksum|-debug|-version]\n' >"$d/hbsetup.hlp"
    printf '[NO_HELP]\n\tChoose a number from the list.\n' >>"$d/hbsetup.hlp"
    echo "$d"
}
screen_has() { con_screen | grep -qF -- "$1"; }
screen_lacks() { ! con_screen | grep -qF -- "$1"; }
is() { [ "$1" = "$2" ]; }

# -- the command line ------------------------------------------------------
d=$(dist args fendra.cgi)
con_start "$d" "$pksetup" -VERSION
con_wait "Please press enter to quit..." && con_type ""
check "an option in capitals is the same option" is "$(con_exit)" 0
check "the version line" screen_has "pksetup, version 3.0h"

con_start "$d" "$pksetup" '?'
check "help ends without waiting" is "$(con_exit)" 0
check "help shows the argument section" screen_has "Usage: pksetup [-make"
check "help does not wait for Enter" screen_lacks "Please press enter"

con_start "$d" "$pksetup" -bogus
check "a bad argument exits 1" is "$(con_exit)" 1
check "a bad argument is named" screen_has "Error: Invalid Argument"
check "a bad argument shows the help" screen_has "Usage: pksetup [-make"

con_start "$d" "$pksetup" a b
con_wait "Please press enter to quit..." && con_type ""
check "two arguments end with status 0" is "$(con_exit)" 0
check "two arguments are refused" screen_has "Error: Too many command line arguments"

# -- detection and the menu ------------------------------------------------
d=$(dist both fendra.cgi pelmora.cgi)
con_start "$d" "$pksetup"
con_wait "What do you want to do [1]?"
check "fendra wins over pelmora" screen_has " 1 Install fendra, version 1.2.3"
check "no answer file is reported" screen_has "Error: Can't open file \"pkdflt.dat\": No such file or directory"
con_type "?"
con_wait "Choose a number from the list."
check "help of the menu question" screen_has "For more information, e-mail: "
con_type "7"
con_wait "That is not a valid choice, please choose again"
con_type "4"
con_wait "Goodbye" && con_type ""
check "quit from the menu" is "$(con_exit)" 0
check "quit saves nothing" test ! -e "$d/pksetup.dat"

d=$(dist pelmo pelmora.cgi)
con_start "$d" "$pksetup" -debug
con_wait "What do you want to do [1]?" && con_type "4"
con_wait "Goodbye" && con_type ""
con_exit >/dev/null
check "pelmora is detected" screen_has " 3 Remove pelmora and associated files"
check "pelmora's templates directory" grep -q "ini settings changed {templates=/var/spool/pelmo}" "$d/pksetup.log"

d=$(dist none)
con_start "$d" "$pksetup"
con_wait "What product am I installing [pelmora]?" && con_type "other"
con_wait "Please enter either pelmora, fendra or kalmist" && con_type "Fendra"
con_wait "What version of fendra is it?" && con_type ""
con_wait "What version of fendra is it?" && con_type "9.9"
con_wait "What do you want to do [1]?"
check "an asked product and version" screen_has " 1 Install fendra, version 9.9"
con_type "1"
con_wait "Error: Cannot find source files"
con_type "q"
con_wait "Please press enter to quit..." && con_type ""
check "q ends with status 0" is "$(con_exit)" 0
check "q saves nothing" test ! -e "$d/pksetup.dat"

d=$(dist nov)
printf '#!/bin/sh\necho "Version: fendra 1.2"\n' >"$d/fendra.cgi"
chmod 755 "$d/fendra.cgi"
con_start "$d" "$pksetup"
con_wait "What version of fendra is it?"
check "a version line without v asks" screen_has "What version of fendra is it?"
check "the probe file is gone" test ! -e "$d/ver.txt"
con_key C-d
check "end of input at a question ends cleanly" is "$(con_exit)" 0

# -- inside the templates directory -----------------------------------------
d=$(dist intpl fendra.cgi)
printf 'templates %s\naction upgrade\n' "$d" >"$d/pksetup.dat"
chmod 600 "$d/pksetup.dat"
before=$(cat "$d/pksetup.dat")
con_start "$d" "$pksetup"
con_wait "What do you want to do [4]?"
check "Enter never suggests the removal" screen_has " 4 Quit without custom"
con_type "1"
con_wait "This function cannot be run from within the templates directory"
con_type "2"
con_wait "What do you want to do [4]?"
check "install and upgrade refused" is "$(con_screen | grep -c 'cannot be run from within the templates directory')" 2
con_type "q"
con_wait "Please press enter to quit..." && con_type ""
check "q in the templates directory ends cleanly" is "$(con_exit)" 0
check "q leaves the answer file alone" is "$(cat "$d/pksetup.dat")" "$before"

# -- answer files others could write ------------------------------------------
d=$(dist untrusted fendra.cgi)
printf 'cgi_name ../../bin/sh\ntemplates %s\n' "$d" >"$d/pksetup.dat"
chmod 666 "$d/pksetup.dat"
con_start "$d" "$pksetup"
con_wait "What do you want to do [1]?"
check "a writable answer file is refused" screen_has "Not loading \"pksetup.dat\""
con_key C-d
check "end of input at the menu" is "$(con_exit)" 0
chmod 600 "$d/pksetup.dat"
con_start "$d" "$pksetup"
con_wait "What do you want to do"
check "a program name with a path is refused" screen_has "Ignoring \"cgi_name\""
con_key C-d
con_exit >/dev/null

# -- stamping asks for a directory from the root ---------------------------------
d=$(dist stamp fendra.cgi)
mkdir "$d/tpl"
con_start "$d" "$pksetup" -checksum
con_wait "Directory for templates [$d/tpl]?" && con_type "tpl"
con_wait "No root given! please enter a directory from the root"
con_type ""
con_wait "No files found in $d/tpl"
con_wait "Please press enter to quit..." && con_type ""
check "checksum stamping of an empty directory" is "$(con_exit)" 0

# -- the defaults file --------------------------------------------------------
# make_answers FILE - answer every question of -make, the file name last
make_answers() {
    con_wait "Version?" && con_type "2.0"
    con_wait "Product Name [pelmora]?" && con_type "fendra"
    con_wait "Operating System ?" && con_type "UNIX"
    con_wait "suggested directories [NO]?" && con_type "no"
    con_wait "suggested .ini settings [NO]?" && con_type "yes"
    con_wait "Suggested domain name [your.domain]?" && con_type "example.org"
    con_wait "Suggested pop host [mail.example.org]?" && con_type "pop.example.org"
    con_wait "Suggested smtp host [smtp.example.org]?" && con_type ""
    con_wait "install/upgrade the  cgi [NO]?" && con_type ""
    con_wait "Enter file to store defaults in [pkdflt_UNIX.dat]?" && con_type "$1"
}
d=$(dist make fendra.cgi)
con_start "$d" "$pksetup" -make
make_answers mine.txt
con_wait "mine.txt not valid: pksetup will only read .dat files"
con_wait "Please press enter to quit..." && con_type ""
con_exit >/dev/null
check "-make refuses other extensions" test ! -e "$d/mine.txt"
con_start "$d" "$pksetup" -make
make_answers mine
con_wait "mine.dat saved" && con_type ""
con_exit >/dev/null
check "-make appends .dat" grep -q "^smtphost smtp.example.org$" "$d/mine.dat"
check "-make keeps the pop host" grep -q "^pophost pop.example.org$" "$d/mine.dat"
check "-make writes no imap host for fendra" sh -c "! grep -q imaphost '$d/mine.dat'"
check "the defaults file is private" is "$(stat -c %a "$d/mine.dat")" 600

# -- without a terminal ----------------------------------------------------------
d=$(dist piped fendra.cgi)
(cd "$d" && "$pksetup" </dev/null >"$scratch/piped.out")
check "no input acts as q" is "$?" 0
check "no input installs nothing" test ! -e "$d/pksetup.dat"

exit $con_failed
