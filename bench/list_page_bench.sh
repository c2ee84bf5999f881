#!/usr/bin/env bash
# list_page_bench.sh - the list page of 50 in large folders: time and peak
# memory of one whole request, against the floor and the anchor figures
#
# Folders: the inbox of 9,997 records and a folder of 50,000 records, both
# in the user's sort order (-datetime) as the pages keep them. Each request
# is `cmd=list&page_size=50` run as the web server runs it.
#   floor      /bin/true + cat of the folder's index.dat (what the page must
#              read at most), medians added
#   anchors    measured before this work (lighttpd host, quiet machine):
#              list of 50 in 9,997 records 44.5 ms and 19.6 MB, in 50,000
#              records 191 ms and 80.5 MB; the rival web mail 54.1 ms for
#              9,997. Goals: 9,997 at most 5.4 ms (a tenth of the rival),
#              50,000 at most 10 ms, peak memory at most 8 MB whatever the
#              folder's size.
# Prints "RATIO name value goal" lines (value at most goal is met) and the
# figures behind them.
#
#   bench/list_page_bench.sh [build-dir]   (default build-bench, Release)
#   FENDRA_BIN=path bench/list_page_bench.sh
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_program "${1:-}"
bench_area
bench_peers listpage bench-pw
bench_ini "use_page_size true"
bench_login listpage bench-pw
user_dir=$(dirname "$(find "$area/work" -name user.dat | head -1)")

python3 - "$user_dir" <<'PY'
import os, random, sys, time
d = sys.argv[1]
random.seed(11)
def index(folder, n, first):
    os.makedirs(f"{d}/{folder}", exist_ok=True)
    rows = []
    for i in range(n):
        t = 1500000000 + random.randrange(0, 200_000_000)
        rid = first + i
        date = time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.gmtime(t))
        rows.append((t, [str(rid), f"uidl{rid}", "read," if i % 3 else "unseen,", f"<m{rid}@x.example>",
                     f"Subject number {rid} about something", f"Sender {i % 97} <s{i % 97}@x.example>",
                     str(20 + i % 400), "listpage@x.example", date, "", "3", "127.0.0.1",
                     "1", "listpage", str(2000 + i * 7 % 90000), "text/plain", "", "", "", "", "", "", "110"]))
    rows.sort(key=lambda r: r[0])   # -datetime: oldest first, newest last
    with open(f"{d}/{folder}/index.dat", "w") as f:
        for _, fields in rows:
            f.write("\t".join(fields) + "\t\n")
    old = time.time() - 60
    os.utime(f"{d}/{folder}/index.dat", (old, old))
index(0, 9997, 1)
index(3, 50000, 100000)
with open(f"{d}/user.dat", "a") as u:
    u.write("folder 3 Large\nsort_on -datetime\nhas_checksum 0\n")
PY

cd "$area"
export REQUEST_METHOD=GET
for f in 0 3; do
  out=$(QUERY_STRING="cmd=list&fld=$f&page_size=50" "$area/fendra")
  echo "$out" > "$area/out$f.html"; [ "$(grep -c '<tr class="read' <<<"$out")" = 50 ] || { echo "list_page_bench: not 50 rows in folder $f" >&2; head -c 3000 "$area/out$f.html" >&2; exit 1; }
done
if [ -n "${BENCH_KEEP:-}" ]; then
  echo "area kept: $area (HTTP_COOKIE=$HTTP_COOKIE)"
  trap - EXIT
fi

median() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]["median"]*1e3)' "$@"; }
peak_mb() { QUERY_STRING="cmd=list&fld=$1&page_size=50" /usr/bin/time -f %M "$area/fendra" 2>&1 >/dev/null | tail -1 |
  awk '{printf "%.2f", $1 / 1024}'; }
hyperfine -N --warmup 20 --runs 200 --export-json "$area/floor.json" /bin/true \
  "cat $user_dir/0/index.dat" "cat $user_dir/3/index.dat" >/dev/null
for f in 0 3; do
  QUERY_STRING="cmd=list&fld=$f&page_size=50" hyperfine -N --warmup 20 --runs 200 \
    --export-json "$area/list$f.json" "$area/fendra" >/dev/null
done
python3 - "$area" "$(peak_mb 0)" "$(peak_mb 3)" <<'PY'
import json, sys
a = sys.argv[1]
fl = [r["median"] * 1e3 for r in json.load(open(f"{a}/floor.json"))["results"]]
l0 = json.load(open(f"{a}/list0.json"))["results"][0]["median"] * 1e3
l3 = json.load(open(f"{a}/list3.json"))["results"][0]["median"] * 1e3
p0, p3 = float(sys.argv[2]), float(sys.argv[3])
f0, f3 = fl[0] + fl[1], fl[0] + fl[2]
print(f"list of 50 in 9,997 records: {l0:.2f} ms, {p0:.1f} MB; floor (/bin/true + cat index.dat) {f0:.2f} ms;"
      f" anchor 44.5 ms, rival 54.1 ms")
print(f"list of 50 in 50,000 records: {l3:.2f} ms, {p3:.1f} MB; floor {f3:.2f} ms; anchor 191 ms")
print(f"RATIO list50_9997_vs_floor {l0 / f0:.2f} {5.4 / 2.5:.2f}")
print(f"RATIO list50_9997_vs_goal_5.4ms {l0 / 5.4:.2f} 1.00")
print(f"RATIO list50_9997_vs_anchor {l0 / 44.5:.3f} {5.4 / 44.5:.3f}")
print(f"RATIO list50_50000_vs_goal_10ms {l3 / 10:.2f} 1.00")
print(f"RATIO list50_50000_vs_anchor {l3 / 191:.3f} {10 / 191:.3f}")
print(f"RATIO list50_peak_mem_vs_8MB {max(p0, p3) / 8:.2f} 1.00")
PY
