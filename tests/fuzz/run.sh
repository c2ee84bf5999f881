#!/usr/bin/env bash
# run.sh - runs one libFuzzer target for a bounded time from its seeds
#
#   run.sh TARGET_PROGRAM WORK_DIR [SECONDS]
#
# SECONDS defaults to FENDRA_FUZZ_SECONDS, else 60. The corpus grows in
# WORK_DIR/corpus/NAME between runs; a crash leaves its input as
# WORK_DIR/NAME-crash-* and fails the run with the last lines of the log;
# keep such an input in regress/NAME once its fault is mended.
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
seed fuzz_request_body '\x02cmd=list&set_x=%3Cb%3E\x00--B\r\nContent-Disposition: form-data; name="a"\r\n\r\nv\r\n--B\r\nContent-Disposition: form-data; name="f"; filename="x.txt"\r\nContent-Type: text/plain\r\n\r\nfile\r\n--B--\r\n' 1
seed fuzz_request_body '\x00q=1\x00a=%41%4&b=c+d%0D%0D%0A&&=e&f' 2
seed fuzz_folder_index '\x011\tu1\tread,\t<1@x>\tHi\tA <a@x>\t3\tb@x\tMon, 2 Jan 2006 15:04:05 +0000\t\t3\tpop1\t1\tann\t120\ttext/plain\t\t\t\t\t\t\t110\t\n2\tu2\tunseen,\t<2@x>\t"Re" x\tB\t9\tb@x\tbad date\t\t1\tpop1\t0\tann\t99\t\t\t\t\t\t\t\t110\tRO\t\r\n' 1
seed fuzz_header_vars '\x00Subject: =?utf-8?B?SGk=?= <b>\nFrom: "A&B" <a@x>\nContent-Type: multipart/mixed; charset="utf-8\x22><"; boundary="b"\n\tboundary=c\nDate: Mon, 2 Jan 2006 15:04:05 +0000\n\n--b\n' 1
seed fuzz_body_display '\x00Content-Type: multipart/mixed; boundary="b"\n\n--b\nContent-Type: text/html\nContent-Transfer-Encoding: quoted-printable\n\n<p onclick=3Dx>hi<img src=3D"cid:a@b"></p>\n--b\nContent-Type: text/plain; name=a.txt\nContent-Transfer-Encoding: base64\nContent-ID: <a@b>\n\naGVsbG8=\n--b--\nbegin 644 x.txt\n#86)C\n`\nend\n' 1
seed fuzz_html_sanitize '<a href="java&#x09;script:x" onclick=y>a</a><img src="data:image/png;base64,AA" style="color:red;background:url(x)"><svg><script>x</script></svg><table><tr><td>t' 1
seed fuzz_settings_file '\x01templates /t\npophost a.example\nvhost one.example.org\npophost b.example\nvend\nbody_add --\nwork a-m /w \\\n  more\nmatch subject urgent u 1\n' 1
seed fuzz_abook '\x00bob bob@x.example\nAnn <ann@y.example>\n\n# group\nfriends bob,ann\r\n' 1
seed fuzz_screening 'smtp_address s.x.example\r\ncheck_mins 15\r\nfriend a@b.example\r\nintro_header ok@x.example 1 2 3\r\noffer Hello\r\nreport_id 7\r\n' 1
seed fuzz_screening 'intro_header \x09\x09\x09\x09\x04\xf7\xff\x01\x09o__head\x00\x0d \x09\x09\x09\x00[der \x09header \x09\x09\x09\x09' 2
seed fuzz_spell_files '\x01to a@b\nsubject hi\nword 0 0 Helo\nword 1 5 wrld\n\x00Helo wrld\n\x00words\n\x00Hello' 1
seed fuzz_wizard_settings '\x00action install\ntpl_set 1 /t/marble /hbimg/marble marble Set /\n  continued\n# comment\npassword secret\n' 1
seed fuzz_wizard_settings '\x01templates /t\nvhost x\ntemplates /o\nvend\n  #debug true\n' 2
seed fuzz_wizard_settings '\x20 / /\x00' 3
seed fuzz_wizard_settings '\x0e\x00\x15 yy' 4
seed fuzz_wizard_settings '\xd2\r \xb8\n' 5

# Inputs that once found a fault start every run, so it stays found.
regress=$(dirname "$0")/regress/$name
[ -d "$regress" ] && cp "$regress"/* "$corpus"/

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
