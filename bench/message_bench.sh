#!/usr/bin/env bash
# message_bench.sh - whole-process cost of the message page and the part
# download, printed as figures:
#   1. the first page of a 10 MB multipart message (a long text part and a
#      7.5 MB attachment) against `base64 -d` of its largest part, same run
#      (target: at most 2 times); the last page of its text against the first
#      (target: at most 2 times); peak memory of both (target: under 16 MB);
#   2. the download of a 20 MB attachment against `base64 -d` of the same
#      part to a file (target: at most 1.5 times), and its peak memory next
#      to that of a 5 MB one.
# Logs in once against the local Dovecot (its own peers unless
# FENDRA_PEERS_DIR/POP_PORT name running ones) and stores the messages in
# the user's inbox.
#
#   bench/message_bench.sh [build-dir]     (default build-bench, Release)
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_program "${1:-}"
bench_area
bench_peers mbench mbench-pw
body="cmd=login&user=mbench&pass=mbench-pw"
(cd "$area" && printf '%s' "$body" | REQUEST_METHOD=POST \
  CONTENT_TYPE=application/x-www-form-urlencoded CONTENT_LENGTH=${#body} QUERY_STRING= \
  "$area/fendra" > "$area/login.out")
cookie=$(sed -n 's/^Set-cookie: \(utokc\{0,1\}=[^;]*\);.*/\1/ip' "$area/login.out" | paste -sd';' | sed 's/;/; /g')
token=$(sed -n 's/^Set-cookie: utok=\([^;]*\);.*/\1/ip' "$area/login.out" | head -1)
[ -n "$token" ] || { echo "message_bench: the login failed" >&2; exit 1; }
inbox=$(dirname "$(find "$area/work" -name user.dat | head -1)")/0
mkdir -p "$inbox"

# the messages: 901 a 10 MB multipart, 902 and 903 a 20 MB and a 5 MB file
python3 - "$inbox" "$area" <<'PY'
import base64, os, random, sys
inbox, area = sys.argv[1], sys.argv[2]
random.seed(7)
def b64_lines(data):
    s = base64.b64encode(data).decode()
    return "".join(s[i:i + 76] + "\n" for i in range(0, len(s), 76))
def message(name, text_lines, attach):
    part = b64_lines(attach)
    with open(os.path.join(area, name + ".b64"), "w") as f:
        f.write(part)
    words = ["mail", "report", "quarter", "figures", "https://example.org/a?b=1&c=2", "<tag>", "caf\u00e9"]
    text = "".join(" ".join(random.choice(words) for _ in range(10)) + "\n" for _ in range(text_lines))
    return ("From: bench@example.org\nTo: mbench@example.org\nSubject: " + name + "\n"
            "Date: Mon, 1 Jun 2026 10:00:00 +0000\nMIME-Version: 1.0\n"
            "Content-Type: multipart/mixed; boundary=\"bb\"\n\n--bb\nContent-Type: text/plain\n\n" + text +
            "--bb\nContent-Type: application/octet-stream; name=\"big.bin\"\n"
            "Content-Transfer-Encoding: base64\n\n" + part + "--bb--\n")
for name, lines, size in (("m_901", 30000, 5_500_000), ("m_902", 10, 20_000_000), ("m_903", 10, 5_000_000)):
    with open(os.path.join(inbox, name + ".dat"), "w") as f:
        f.write(message(name, lines, random.randbytes(size)))
PY
cd "$area"
export REQUEST_METHOD=GET HTTP_COOKIE="$cookie"
page() { QUERY_STRING="cmd=item&item=$1&fld=0&wbl=200000&roffset=$2&utoken=$token" "$area/fendra"; }
part() { QUERY_STRING="cmd=item&item=$1&fld=0&part=2&utoken=$token" "$area/fendra"; }
export -f page part
export area token
page 901 0 | grep -q "Next part of this message" || { echo "message_bench: no first page" >&2; exit 1; }
if [ -n "${BENCH_PERF:-}" ]; then QUERY_STRING="cmd=item&item=901&fld=0&wbl=200000&roffset=0" perf record -q -o /tmp/page.perf "$area/fendra" >/dev/null; fi
echo "message size: $(stat -c %s "$inbox/m_901.dat") bytes; largest part $(stat -c %s "$area/m_901.b64") bytes of base64"

hyperfine -S bash --warmup 3 --runs 20 --export-json "$area/page.json" \
  "base64 -d $area/m_901.b64 >/dev/null" "page 901 0 >/dev/null" "page 901 2500000 >/dev/null" >/dev/null
mem() { /usr/bin/time -f %M bash -c "$1 >/dev/null" 2>&1 | tail -1; }
m_first=$(mem "page 901 0"); m_last=$(mem "page 901 2500000")
python3 - "$area/page.json" "$m_first" "$m_last" <<'PY'
import json, sys
r = [x["median"] * 1e3 for x in json.load(open(sys.argv[1]))["results"]]
print(f"base64 -d of the largest part: {r[0]:.1f} ms")
print(f"first page: {r[1]:.1f} ms, {r[1] / r[0]:.2f}x base64 -d (target <= 2); peak {int(sys.argv[2]) / 1024:.1f} MB")
print(f"last page: {r[2]:.1f} ms, {r[2] / r[1]:.2f}x the first (target <= 2); peak {int(sys.argv[3]) / 1024:.1f} MB (target < 16)")
PY

if [ -n "${BENCH_PERF:-}" ]; then QUERY_STRING="cmd=item&item=902&fld=0&part=2" perf record -q -o /tmp/part.perf "$area/fendra" >/dev/null; fi
hyperfine -S bash --warmup 2 --runs 10 --export-json "$area/part.json" \
  "base64 -d $area/m_902.b64 > $area/out.bin" "part 902 > $area/out.bin" >/dev/null
m20=$(mem "part 902"); m5=$(mem "part 903")
python3 - "$area/part.json" "$m20" "$m5" <<'PY'
import json, sys
r = [x["median"] * 1e3 for x in json.load(open(sys.argv[1]))["results"]]
print(f"20 MB download: {r[1]:.1f} ms against base64 -d {r[0]:.1f} ms, {r[1] / r[0]:.2f}x (target <= 1.5)")
print(f"peak memory: 20 MB attachment {int(sys.argv[2]) / 1024:.1f} MB, 5 MB attachment {int(sys.argv[3]) / 1024:.1f} MB")
PY
