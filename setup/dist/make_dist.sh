#!/usr/bin/env bash
# make_dist.sh - the distribution tree that pksetup installs from
#
#   make_dist.sh SOURCE_DIR FENDRA PKSETUP OUT_DIR
#
# OUT_DIR gets the program as "fendra.cgi", its settings template, the
# wizard with its help file and suggested answers, the HTML templates in
# "tpl" (stamped with header and checksum lines) and the WML set in "wap".
set -euo pipefail
src=$1 fendra=$2 pksetup=$3 out=$4

rm -rf "$out"
mkdir -p "$out/tpl" "$out/wap"
cp "$fendra" "$out/fendra.cgi"
cp "$pksetup" "$out/pksetup"
chmod 755 "$out/fendra.cgi" "$out/pksetup"
cp "$src/setup/dist/fendra.ini" "$src/setup/dist/tindrel.ini" \
   "$src/setup/dist/hbsetup.hlp" "$src/setup/dist/pkdflt.dat" "$out/"
cp -R "$src/templates/marble/." "$out/tpl/"
cp -R "$src/templates/wml" "$out/wap/wml"

# The wizard stamps the templates; it keeps its log where it runs.
stamp=$(mktemp -d)
trap 'rm -rf "$stamp"' EXIT
printf '%s\nfdr_s2\n2.0a\n%s\n\n' "$out/tpl" "$out/tpl" |
    (cd "$stamp" && "$pksetup" -header >/dev/null)
chmod 644 "$out/tpl/"* "$out/wap/wml/"* "$out/fendra.ini" "$out/tindrel.ini" \
      "$out/hbsetup.hlp" "$out/pkdflt.dat"
