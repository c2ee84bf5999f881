#!/usr/bin/env bash
# spell_bench.sh - the whole spell check request of a 100 KB message against
# the full word list, next to `hunspell -l -d en_US` on the same text in the
# same run (target: at most 1.0 times).
# Logs in once against the local Dovecot (its own peers unless
# FENDRA_PEERS_DIR/POP_PORT name running ones).
#
#   bench/spell_bench.sh [build-dir]     (default build-bench, Release)
set -euo pipefail
source "$(dirname "$0")/common.sh"
command -v hunspell >/dev/null || { echo "spell_bench: hunspell missing (scripts/deps.sh)" >&2; exit 1; }
bench_program "${1:-}"
bench_area
bash "$here/scripts/words.sh" "$area/templates/marble/words.dat"
bench_peers sbench sbench-pw
bench_login sbench sbench-pw

# 100 KB of prose from the list itself, one word in a hundred misspelt
python3 - "$area" "$token" <<'PY'
import random, sys, urllib.parse
area, token = sys.argv[1], sys.argv[2]
random.seed(11)
words = [w for w in open(area + "/templates/marble/words.dat").read().split() if w.isalpha() and len(w) < 12]
out, n, size = [], 0, 0
while size < 100 * 1024:
    w = random.choice(words)
    if n % 100 == 99: w = w[:1] + "q" + w[1:]
    if n % 15 == 0: w = w.capitalize()
    out.append(w + ("\n" if n % 12 == 11 else " "))
    size += len(out[-1]); n += 1
text = "".join(out)
open(area + "/text.txt", "w").write(text)
body = "spell_check=1&to=a%40example.org&subject=Bench&utoken=" + urllib.parse.quote(token) + \
       "&message=" + urllib.parse.quote(text)
open(area + "/body.txt", "w").write(body)
PY
cd "$area"
export REQUEST_METHOD=POST CONTENT_TYPE=application/x-www-form-urlencoded
export CONTENT_LENGTH=$(stat -c %s body.txt) QUERY_STRING=
check() { "$area/fendra" < "$area/body.txt"; }
export -f check
export area
check > "$area/first.html"; bench_result "$area/first.html"; grep -q "cmd=spell_fix" "$area/first.html" || { echo "spell_bench: no spell page" >&2; grep -i -A2 "alert\|<title" "$area/first.html" >&2; exit 1; }
echo "message: $(stat -c %s text.txt) bytes, $(grep -c '^word ' "$(find work -name spell.dat | head -1)") unlisted words"
hyperfine -S bash --warmup 3 --runs 20 --export-json "$area/spell.json" \
  "hunspell -l -d en_US < $area/text.txt >/dev/null" "check >/dev/null" >/dev/null
python3 - "$area/spell.json" <<'PY'
import json, sys
r = [x["median"] * 1e3 for x in json.load(open(sys.argv[1]))["results"]]
print(f"hunspell -l -d en_US: {r[0]:.1f} ms")
print(f"spell check request: {r[1]:.1f} ms, {r[1] / r[0]:.2f}x hunspell (target <= 1.0)")
PY
