#!/usr/bin/env bash
# spell_share_bench.sh - 500 one-edit typos of common words of the word list
# (a letter dropped, doubled, replaced or two swapped, after the first two
# letters, never itself a word): the share for which the word meant is among
# the first five suggestions, fendra's next to `hunspell -a -d en_US` on the
# same list, in one run (goal: at least hunspell's).
#
#   bash bench/spell_share_bench.sh [build-dir]     (default build-bench)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-bench}
command -v hunspell >/dev/null || { echo "spell_share_bench: hunspell missing (scripts/deps.sh)" >&2; exit 1; }
cmake -S "$here" -B "$build" -G Ninja -DFENDRA_BENCH=ON -DCMAKE_BUILD_TYPE=${FENDRA_BENCH_BUILD_TYPE:-Release} >/dev/null
ninja -C "$build" bench_spell_share words_dat >/dev/null
words=$build/words.dat
list=$(mktemp)
trap 'rm -f "$list"' EXIT
# Common words: those hunspell's own dictionary and the list share, four to
# nine plain letters long.
python3 - "$words" "$list" <<'PY'
import random, subprocess, sys
words_path, out = sys.argv[1], sys.argv[2]
listed = set(w.strip() for w in open(words_path, encoding="latin-1"))
dic = subprocess.run(["bash", "-c", "ls /usr/share/hunspell/en_US.dic"], capture_output=True, text=True).stdout.strip()
common = sorted(w.split("/")[0] for w in open(dic, encoding="latin-1").read().split("\n")[1:])
common = [w for w in common if w.isalpha() and w.islower() and 4 <= len(w) <= 9 and w in listed]
random.seed(32)
letters = "abcdefghijklmnopqrstuvwxyz"
typos = []
while len(typos) < 500:
    w = random.choice(common)
    i = random.randrange(2, len(w))
    kind = random.choice("drst")
    if kind == "d": t = w[:i] + w[i + 1:]
    elif kind == "r": t = w[:i] + random.choice(letters) + w[i + 1:]
    elif kind == "s": t = w[:i] + w[i] + w[i:]
    else: t = w[:i] + w[i + 1] + w[i] + w[i + 2:] if i + 1 < len(w) else w
    if t != w and t not in listed: typos.append((t, w))
open(out, "w").write("".join(f"{t}\t{w}\n" for t, w in typos))
PY
echo "fendra:"
SPELL_TYPOS=$list "$build/bench_spell_share" --benchmark_format=console 2>/dev/null | grep BM_
hun=$(cut -f1 "$list" | hunspell -a -d en_US | python3 -c '
import sys
meant = [l.split("\t")[1].strip() for l in open(sys.argv[1])]
res = [l for l in sys.stdin.read().split("\n")[1:] if l and l[0] in "&#*+-"]
ok = 0
for r, m in zip(res, meant):
    if r[0] == "&" and m in [s.strip() for s in r.split(":", 1)[1].split(",")][:5]: ok += 1
print(f"{100.0 * ok / len(meant):.1f}% of {len(meant)} typos")' "$list")
echo "hunspell -a: top5_share $hun"
