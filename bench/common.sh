# common.sh - what the whole-process benchmarks share; sourced, not run.
#
#   bench_program         builds the Release fendra in build-bench (unless
#                         FENDRA_BIN names one) and sets FENDRA_BIN
#   bench_area            makes a temporary area (removed at exit) with a
#                         work area, the marble templates and the program;
#                         sets `area`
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
