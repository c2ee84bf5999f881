#!/usr/bin/env bash
# fuzz.sh - builds the libFuzzer targets of tests/fuzz with clang (AddressSanitizer
# and UBSan) against the text, encoder, date and string modules, and runs
# each for a bounded time. It runs with the sanitizer build of the tests (the
# plain build skips it) and where clang is missing.
#
#   FENDRA_FUZZ_SECONDS   seconds per target (default 10)
set -euo pipefail
src=${FENDRA_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
bin_dir=$(dirname "${FENDRA_BIN:-$src/build/fendra}")
secs=${FENDRA_FUZZ_SECONDS:-10}

if ! grep -qs '^FENDRA_SANITIZE:BOOL=ON' "$bin_dir/CMakeCache.txt" && [ -z "${FENDRA_FUZZ_ANYWAY:-}" ]; then
  echo "fuzz.sh: skipped in a build without sanitizers"
  exit 0
fi
cxx=$(command -v clang++ || command -v clang++-14 || true)
if [ -z "$cxx" ]; then
  echo "fuzz.sh: skipped, no clang++"
  exit 0
fi

out=$bin_dir/fuzz
mkdir -p "$out/obj"
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined
       -fno-sanitize-recover=undefined -I "$src")
modules=(framework/text_html.cpp framework/encoders.cpp framework/dates.cpp
         framework/strutil.cpp framework/wild_match.cpp framework/bounded_text.cpp
         framework/lib/format.cpp framework/lib/io.cpp framework/lib/pause.cpp framework/request.cpp tests/fuzz/fuzz_env.cpp)
objs=()
for m in "${modules[@]}"; do
  o=$out/obj/$(basename "$m" .cpp).o
  "$cxx" "${flags[@]/-fsanitize=fuzzer,/-fsanitize=fuzzer-no-link,}" -c "$src/$m" -o "$o" &
  objs+=("$o")
done
wait
targets=()
for t in "$src"/tests/fuzz/fuzz_*.cpp; do
  name=$(basename "$t" .cpp)
  [ "$name" = fuzz_env ] && continue
  "$cxx" "${flags[@]}" "$t" "${objs[@]}" -o "$out/$name" &
  targets+=("$name")
done
wait
for name in "${targets[@]}"; do [ -x "$out/$name" ] || { echo "fuzz.sh: $name did not build"; exit 1; }; done

# A few seeds so that each target starts from the shapes it is about.
seed() { mkdir -p "$out/corpus/$1"; printf '%b' "$2" > "$out/corpus/$1/seed$3"; }
seed fuzz_html_escape '\x00a<b>&"c\x1b$B<>\x1b(B\x0e&\x0f\xe9<' 1
seed fuzz_text_to_html '\x08see http://x.org/a?b=1&c. or &lt;joe@x.org&gt;, "q"@r.s' 1
seed fuzz_text_to_html '\x90aaaa bbbb cccc &amp; dddd eeee ffff' 2
seed fuzz_text_to_html '\xfe\x0eftp:\x0f@' 3
seed fuzz_base64 'SGVsbG8gd29ybGQ=\r\n' 1
seed fuzz_hdr_decode '=?ISO-8859-1?Q?Caf=E9_au_lait?= =?utf-8?B?SGVsbG8=?=' 1
seed fuzz_uudecode 'M86)C9&5F9VAI:FML;6YO<'"'"'!Q<G-T=79W>'"'"'EZ86)C9&5F9VAI:FML;6YO' 1
seed fuzz_date_parse 'Tue, 3 Feb 1998 10:20:30 -0500 (EST)' 1
seed fuzz_wild_match '*a[^b-d]?\\*x,!*y\x00zaxq*x' 1

export ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
jobs=$(( $(nproc) / 2 )); [ "$jobs" -ge 1 ] || jobs=1
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c '
  mkdir -p "$0/corpus/{}"
  if "$0/{}" -max_total_time="$1" -max_len=4096 -timeout=60 -artifact_prefix="$0/{}-" \
       "$0/corpus/{}" >"$0/{}.log" 2>&1; then
    echo "fuzz {}: $(grep -o "#[0-9]*.*DONE.*" "$0/{}.log" | tail -1)"
  else
    echo "fuzz {}: FAILED"; tail -40 "$0/{}.log"; exit 1
  fi' "$out" "$secs"
echo "fuzz.sh: ${#targets[@]} targets ran ${secs}s each"
