#!/usr/bin/env bash
# run.sh - runs one libFuzzer target for a bounded time from its seeds
#
#   run.sh TARGET_PROGRAM WORK_DIR [SECONDS]
#
# SECONDS defaults to FENDRA_FUZZ_SECONDS, else 60. The corpus grows in
# WORK_DIR/corpus/NAME between runs; a crash leaves its input as
# WORK_DIR/NAME-crash-* and fails the run with the last lines of the log.
set -euo pipefail
prog=${1:?target program}; work=${2:?work directory}
secs=${3:-${FENDRA_FUZZ_SECONDS:-60}}
name=$(basename "$prog")
corpus=$work/corpus/$name
mkdir -p "$corpus"

# A few seeds so that each target starts from the shapes it is about.
seed() { [ "$1" = "$name" ] && printf '%b' "$2" > "$corpus/seed$3"; return 0; }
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
log=$work/$name.log
# A slow input on a loaded machine is not a hang: the time-out is generous.
if "$prog" -max_total_time="$secs" -max_len=4096 -timeout=60 -artifact_prefix="$work/$name-" \
     "$corpus" >"$log" 2>&1; then
  echo "$name: $(grep -o '#[0-9]*.*DONE.*' "$log" | tail -1) in ${secs}s"
else
  echo "$name: FAILED"
  tail -40 "$log"
  exit 1
fi
