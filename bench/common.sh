# common.sh - what the whole-process benchmarks share; sourced, not run.
#
#   bench_program         builds the Release fendra in build-bench (unless
#                         FENDRA_BIN names one) and sets FENDRA_BIN
#   bench_area            makes a temporary area (removed at exit) with a
#                         work area, the marble templates and the program;
#                         sets `area`
#   bench_ini [LINE...]   the settings file of the area for the local peers,
#                         the given lines added; the CGI environment set
#   bench_peers [USER PASS]  the peers of FENDRA_PEERS_DIR/POP_PORT, else its
#                         own (stopped at exit with the area removed; Dovecot
#                         with DOVECOT_PREFORK processes started ahead, default
#                         4, empty for none); with USER and PASS also that
#                         Dovecot account and bench_ini
#   bench_login USER PASS  a login of the area's program: sets `token` and
#                         exports HTTP_COOKIE with the session's cookies
#   bench_result FILE     a change's answer in FILE replaced by its result
#                         page (a change that went through answers "303 See
#                         Other" with the page's address), run in the area
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

bench_program() {
  if [ -z "${FENDRA_BIN:-}" ]; then
    local build=${1:-$here/build-bench}
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFENDRA_TESTS=OFF >/dev/null
    ninja -C "$build" fendra >/dev/null
    FENDRA_BIN=$build/fendra
  fi
}

bench_area() {
  area=$(mktemp -d /tmp/fendra-bench-XXXXXX)
  mkdir -p "$area/work" "$area/templates"
  cp -r "$here/templates/marble" "$area/templates/"
  cp "$FENDRA_BIN" "$area/fendra"
}

bench_peers() {
  own_peers=
  trap 'bench_cleanup' EXIT
  if [ -z "${FENDRA_PEERS_DIR:-}" ]; then
    own_peers=$(mktemp -d /tmp/fendra-bench-peers-XXXXXX)
    chmod 755 "$own_peers"
    export FENDRA_PEERS_DIR=$own_peers POP_PORT=$((30000 + RANDOM % 20000))
    # the web server too gets a port of its own (another run may hold the default)
    export SMTP_PORT=$((POP_PORT + 1)) HTTP_PORT=$((POP_PORT + 2))
    # Dovecot's processes started ahead, as a busy server runs it: a POP
    # session then costs what its commands cost, not two process starts
    DOVECOT_PREFORK=${DOVECOT_PREFORK-4} bash "$here/scripts/peers.sh" start "$own_peers" >/dev/null
  fi
  if [ $# -ge 2 ]; then
    bash "$here/scripts/peers.sh" user "$FENDRA_PEERS_DIR" "$1" "$2" >/dev/null
    bench_ini
  fi
}

bench_cleanup() {
  [ -n "$own_peers" ] && bash "$here/scripts/peers.sh" stop "$own_peers" >/dev/null 2>&1 || true
  rm -rf "$area" ${own_peers:+"$own_peers"}
}

bench_ini() {
  {
    printf '%s\n' "templates $area/templates/marble" "workarea $area/work" "pophost 127.0.0.1" \
      "port $POP_PORT" "no_tcode true"
    if [ $# -gt 0 ]; then printf '%s\n' "$@"; fi
  } > "$area/fendra.ini"
  export SCRIPT_NAME=/cgi-bin/fendra SERVER_NAME=localhost REMOTE_ADDR=127.0.0.1 SERVER_PORT=80
}

bench_login() {
  local body="cmd=login&user=$1&pass=$2" out
  out=$(cd "$area" && printf '%s' "$body" | REQUEST_METHOD=POST \
    CONTENT_TYPE=application/x-www-form-urlencoded CONTENT_LENGTH=${#body} QUERY_STRING= "$area/fendra")
  token=$(printf '%s\n' "$out" | sed -n 's/^Set-cookie: utok=\([^;]*\);.*/\1/ip' | head -1)
  [ -n "$token" ] || { echo "bench: the login of $1 failed" >&2; exit 1; }
  # the token works only from the browser that logged in
  export HTTP_COOKIE="utok=$token; utokc=$(printf '%s\n' "$out" | sed -n 's/^Set-cookie: utokc=\([^;]*\);.*/\1/ip' | head -1)"
}

bench_result() {
  grep -q '^Status: 303' "$1" || return 0
  local query
  query=$(sed -n 's/^Location: [^?]*?//p' "$1" | tr -d '\r')
  (cd "$area" && QUERY_STRING=$query REQUEST_METHOD=GET CONTENT_LENGTH= "$area/fendra") > "$1.page"
  mv "$1.page" "$1"
}
