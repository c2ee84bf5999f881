#!/usr/bin/env bash
# message_bench.sh - whole-process cost of the message page, its paging and
# the part download, printed as figures and ratios:
#   1. the page of a 20 KB text+HTML message against its floor (/bin/true
#      and a cat of the message file), target at most 4.1 ms;
#   2. the first page of a 10 MB and a 50 MB message (a text part and one
#      large attachment) against a cat of the whole file, target at most
#      10 ms and 16 MB peak memory whatever the size; a later page of the
#      10 MB message's text (paging reads from its offset: after the first
#      run the walk starts at the kept mark before the offset; target at
#      most 1.5 times the first page);
#   3. the peak memory of the first page of a 100 MB and a 200 MB message,
#      target at most 16 MB (32 MB was the first goal);
#   4. the download of the 7.66 MB attachment of the 10 MB message and of a
#      100 MB attachment against `base64 -d` of the same part to a file,
#      target at most 1.2x and 16 MB peak memory.
#
# Figures measured before this work, on the machine of the comparison with
# another web mail (lighttpd, one curl process a request, 15 runs):
#   open a 20 KB text+HTML message   14.4 ms             (the other: 41.3 ms; floor 1.7 ms)
#   open a 10 MB message             157 ms, 44.5 MB     (the other: 37.6 ms; floor 4.0 ms)
#   open a 50 MB message             738 ms, 205 MB
#   open a 100 MB message            401 MB
#   download the 7.66 MB attachment  136 ms, 43.5 MB     (the other: 169 ms)
# These go through the web server; the figures below run the program
# directly, as the web server starts it, so they hold a little less.
#
# Logs in once against the local Dovecot (its own peers unless
# FENDRA_PEERS_DIR/POP_PORT name running ones) and stores the messages in
# the user's inbox. BENCH_SMALL=1 leaves out the 100 and 200 MB messages.
#
#   bench/message_bench.sh [build-dir]     (default build-bench, Release)
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_program "${1:-}"
bench_area
bench_peers mbench mbench-pw
bench_login mbench mbench-pw
inbox=$(dirname "$(find "$area/work" -name user.dat | head -1)")/0
mkdir -p "$inbox"

# the messages: 900 of 20 KB, 901 of 10 MB, 905 of 50 MB, 910 of 100 MB,
# 920 of 200 MB; NNN.b64 holds the base64 text of each one's attachment
sizes="901:7660000 905:37000000"
[ -n "${BENCH_SMALL:-}" ] || sizes="$sizes 910:75000000 920:150000000"
python3 - "$inbox" "$area" $sizes <<'PY'
import base64, os, random, sys
inbox, area = sys.argv[1], sys.argv[2]
random.seed(7)
words = ["mail", "report", "quarter", "figures", "https://example.org/a?b=1&c=2", "<tag>", "caf\u00e9"]
def text(lines):
    return "".join(" ".join(random.choice(words) for _ in range(10)) + "\n" for _ in range(lines))
head = ("From: bench@example.org\nTo: mbench@example.org\nSubject: {}\n"
        "Date: Mon, 1 Jun 2026 10:00:00 +0000\nMIME-Version: 1.0\n")
def b64_lines(data):
    s = base64.b64encode(data).decode()
    return "".join(s[i:i + 76] + "\n" for i in range(0, len(s), 76))
small = text(120)
html = "".join("<p>" + l.replace("&", "&amp;").replace("<", "&lt;") + "</p>\n" for l in small.splitlines())
with open(os.path.join(inbox, "m_900.dat"), "w") as f:
    f.write(head.format("m_900") + "Content-Type: multipart/alternative; boundary=\"aa\"\n\n"
            "--aa\nContent-Type: text/plain\n\n" + small + "--aa\nContent-Type: text/html\n\n" + html + "--aa--\n")
for arg in sys.argv[3:]:
    n, size = arg.split(":")
    part = b64_lines(random.randbytes(int(size)))
    with open(os.path.join(area, n + ".b64"), "w") as f:
        f.write(part)
    with open(os.path.join(inbox, "m_" + n + ".dat"), "w") as f:
        f.write(head.format("m_" + n) + "Content-Type: multipart/mixed; boundary=\"bb\"\n\n--bb\n"
                "Content-Type: text/plain\n\n" + text(30000) + "--bb\n"
                "Content-Type: application/octet-stream; name=\"big.bin\"\n"
                "Content-Transfer-Encoding: base64\n\n" + part + "--bb--\n")
PY
cd "$area"
export REQUEST_METHOD=GET
page() { QUERY_STRING="cmd=item&item=$1&fld=0&wbl=200000&roffset=$2&utoken=$token" "$area/fendra"; }
part() { QUERY_STRING="cmd=item&item=$1&fld=0&part=2&utoken=$token" "$area/fendra"; }
export -f page part
export area token inbox
page 901 0 | grep -q "Next part of this message" || { echo "message_bench: no first page" >&2; exit 1; }
page 900 0 | grep -q "figures" || { echo "message_bench: no small page" >&2; exit 1; }
if [ -n "${BENCH_PERF:-}" ]; then
  QUERY_STRING="cmd=item&item=905&fld=0&wbl=200000&roffset=0&utoken=$token" perf record -q -o /tmp/page.perf "$area/fendra" >/dev/null
fi
mem() { /usr/bin/time -f %M bash -c "$1 >/dev/null" 2>&1 | tail -1; }
mb() { python3 -c "print(f'{int(\"$1\") / 1024:.1f}')"; }

# median ms of the program for a query, run directly (no shell between)
ms_of() {
  QUERY_STRING="$1" hyperfine -N --warmup 3 --runs "${2:-20}" --export-json "$area/t.json" "$area/fendra" >/dev/null
  python3 -c "import json; print(json.load(open('$area/t.json'))['results'][0]['median'] * 1e3)"
}
floor_of() {
  hyperfine -N --warmup 3 --runs 20 --export-json "$area/t.json" "cat $1" >/dev/null
  python3 -c "import json; print(json.load(open('$area/t.json'))['results'][0]['median'] * 1e3)"
}
q() { echo "cmd=item&item=$1&fld=0&wbl=200000&roffset=$2&utoken=$token"; }
t_small=$(ms_of "$(q 900 0)" 40); f_small=$(floor_of "$inbox/m_900.dat")
t_first=$(ms_of "$(q 901 0)"); t_last=$(ms_of "$(q 901 2500000)"); f_10=$(floor_of "$inbox/m_901.dat")
t_50=$(ms_of "$(q 905 0)"); f_50=$(floor_of "$inbox/m_905.dat")
m_small=$(mem "page 900 0"); m_first=$(mem "page 901 0"); m_last=$(mem "page 901 2500000"); m_50=$(mem "page 905 0")
python3 - "$t_small" "$f_small" "$t_first" "$t_last" "$f_10" "$t_50" "$f_50" "$m_small" "$m_first" "$m_last" "$m_50" <<'PY'
import sys
small, fsmall, first, last, cat10, first50, cat50 = map(float, sys.argv[1:8])
mem = [int(v) / 1024 for v in sys.argv[8:]]
print(f"20 KB message page: {small:.1f} ms (target <= 4.1; was 14.4), {small / fsmall:.2f}x its floor "
      f"(cat {fsmall:.1f} ms), {41.3 / small:.1f}x faster than the other's 41.3 ms; peak {mem[0]:.1f} MB")
print(f"10 MB message, first page: {first:.1f} ms (target <= 10; was 157), {first / cat10:.2f}x cat of the file "
      f"({cat10:.1f} ms); peak {mem[1]:.1f} MB (target <= 16; was 44.5)")
print(f"10 MB message, a later page: {last:.1f} ms, {last / first:.2f}x the first; peak {mem[2]:.1f} MB")
print(f"50 MB message, first page: {first50:.1f} ms (target <= 10; was 738), {first50 / cat50:.2f}x cat of the file "
      f"({cat50:.1f} ms); peak {mem[3]:.1f} MB (target <= 16; was 205)")
print(f"RATIO message_20k_over_4.1ms {small / 4.1:.2f} 1.00")
print(f"RATIO message_10m_first_over_10ms {first / 10:.2f} 1.00")
print(f"RATIO message_10m_later_over_first {last / first:.2f} 1.50")
print(f"RATIO message_50m_first_over_10ms {first50 / 10:.2f} 1.00")
print(f"RATIO message_peak_mb_over_16 {max(mem) / 16:.2f} 1.00")
PY
for n in 910 920; do
  [ -f "$inbox/m_$n.dat" ] || continue
  m=$(mem "page $n 0")
  t0=$(date +%s%N); page $n 0 >/dev/null; t1=$(date +%s%N)
  echo "$(( $(stat -c %s "$inbox/m_$n.dat") / 1000000 )) MB message, first page: $(( (t1 - t0) / 1000000 )) ms; peak $(mb "$m") MB (target <= 16; the 100 MB one was 401)"
done

# the download: the 7.66 MB attachment, and the 100 MB one when made
dl=(901)
[ -f "$area/910.b64" ] && dl+=(910)
for n in "${dl[@]}"; do
  runs=10; [ "$n" = 910 ] && runs=3
  hyperfine -S bash --warmup 1 --runs $runs --export-json "$area/part$n.json" \
    "base64 -d $area/$n.b64 > $area/out.bin" "part $n > $area/out.bin" >/dev/null
  m=$(mem "part $n")
  python3 - "$area/part$n.json" "$m" "$(stat -c %s "$area/$n.b64")" <<'PY'
import json, sys
r = [x["median"] * 1e3 for x in json.load(open(sys.argv[1]))["results"]]
size = int(sys.argv[3]) * 3 / 4 / 1e6
print(f"download of a {size:.2f} MB attachment: {r[1]:.1f} ms against base64 -d {r[0]:.1f} ms, "
      f"{r[1] / r[0]:.2f}x (target <= 1.2); peak {int(sys.argv[2]) / 1024:.1f} MB (target <= 16)")
print(f"RATIO download_{size:.0f}mb_over_base64 {r[1] / r[0]:.2f} 1.20")
PY
done
