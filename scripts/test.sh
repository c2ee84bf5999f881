#!/usr/bin/env bash
# test.sh - build fendra and run every test: the plain build, then the
# AddressSanitizer/UBSan build, each with the real peers on loopback.
#
#   scripts/test.sh            everything
#   scripts/test.sh -L unit    only tests with that ctest label (unit, cgi, e2e,
#                              whole: each unit test program whole and
#                              shuffled, plain build; fuzz: each libFuzzer
#                              target FENDRA_FUZZ_SECONDS (60), sanitizer build)
#   FENDRA_VARIANTS=plain scripts/test.sh
#                              only the named builds (plain, sanitize; both
#                              by default); FENDRA_JOBS=N builds and tests
#                              with N jobs
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
bash scripts/deps.sh

# the machine is shared: eight jobs at most (FENDRA_JOBS sets the number)
jobs=${FENDRA_JOBS:-$(( $(nproc) < 8 ? $(nproc) : 8 ))}
run_dir=$(mktemp -d /tmp/fendra-peers-XXXXXX)
# the peers run as their own users and must reach their state below it
chmod 755 "$run_dir"
export FENDRA_PEERS_DIR=$run_dir
# Free ports of our own, so that two test runs on one machine never meet.
port_free() { ! (exec 3<>/dev/tcp/127.0.0.1/"$1") 2>/dev/null; }
pick_port() {
  local p
  while :; do
    p=$((20000 + RANDOM % 40000))
    port_free "$p" && port_free $((p + 1)) && port_free $((p + 2)) && { echo "$p"; return; }
  done
}
base=$(pick_port)
export POP_PORT=${POP_PORT:-$base} SMTP_PORT=${SMTP_PORT:-$((base + 1))} HTTP_PORT=${HTTP_PORT:-$((base + 2))}
cleanup() { bash scripts/peers.sh stop "$run_dir" >/dev/null 2>&1 || true; rm -rf "$run_dir"; }
trap cleanup EXIT

status=0
for variant in ${FENDRA_VARIANTS:-plain sanitize}; do
  build=build-ci-$variant
  flags=(-DFENDRA_SANITIZE=OFF)
  [ $variant = sanitize ] && flags=(-DFENDRA_SANITIZE=ON)
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}" >/dev/null
  ninja -j "$jobs" -C "$build" >/dev/null || { ninja -j "$jobs" -C "$build"; exit 1; }
  # The end-to-end tests find the peers through these; lighttpd serves this
  # variant's program.
  FENDRA_BIN=$here/$build/fendra bash scripts/peers.sh start "$run_dir"
  echo "== $variant build"
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 "$@" || status=1
  bash scripts/peers.sh stop "$run_dir" >/dev/null 2>&1 || true
done
exit $status
