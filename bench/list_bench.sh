#!/usr/bin/env bash
# list_bench.sh - whole-process cost of the list pages, printed as figures:
#   1. the list request (page size 50, sorted by date) on a folder of 9997
#      messages against `sort` of the same index.dat on its date field, as
#      medians and their ratio (target: at most 3), and its peak memory
#      (target: under 16 MB);
#   2. the same folder listed whole (page size 0) against the same sort
#      (target: at most 10);
#   3. the folder page of a user with 200 folders against `cat` of their 200
#      index files (target: at most 3).
# Uses the peers of FENDRA_PEERS_DIR/POP_PORT when set (the login that makes
# the session), else starts its own.
#
#   bench/list_bench.sh [build-dir]     (default build-bench, Release)
#   FENDRA_BIN=path bench/list_bench.sh  an already built program
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_program "${1:-}"
bench_area
bench_peers listbench bench-pw
bench_ini "use_page_size true"
rm -f "$area/templates/marble/newuser.tpl"
bench_login listbench bench-pw
user_dir=$(dirname "$(find "$area/work" -name user.dat | head -1)")

# The user's folders: the inbox of 9997 messages, and 197 more folders of 50
# messages each for the folder page.
python3 - "$user_dir" <<'PY'
import os, random, sys, time
d = sys.argv[1]
random.seed(7)
def index(folder, n, first):
    os.makedirs(f"{d}/{folder}", exist_ok=True)
    with open(f"{d}/{folder}/index.dat", "w") as f:
        for i in range(n):
            t = 1700000000 + random.randrange(0, 50_000_000)
            date = time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.gmtime(t))
            rid = first + i
            fields = [str(rid), f"uidl{rid}", "read," if i % 3 else "unseen,", f"<m{rid}@x.example>",
                      f"Subject number {rid} about something", f"Sender {i % 97} <s{i % 97}@x.example>",
                      str(20 + i % 400), "listbench@x.example", date, "", "3", "127.0.0.1",
                      "1", "listbench", str(2000 + i * 7 % 90000), "text/plain", "", "", "", "", "", "", "110"]
            f.write("\t".join(fields) + "\t\n")
index(0, 9997, 1)
with open(f"{d}/user.dat", "a") as u:
    for n in range(3, 200):
        index(n, 50, 100000 + n * 100)
        u.write(f"folder {n} Folder {n}\n")
    u.write("sort_on -datetime\nhas_checksum 0\n")
PY

cd "$area"
export REQUEST_METHOD=GET
list() { QUERY_STRING="cmd=list&fld=0&page_size=$1" "$area/fendra"; }
list 50 | grep -q 'class="messages"' || { echo "list_bench: the list page failed" >&2; exit 1; }
[ "$(list 50 | grep -c '<tr class="read')" = 50 ] || { echo "list_bench: not 50 rows" >&2; exit 1; }
[ "$(list 0 | grep -c '<tr class="read')" = 9997 ] || { echo "list_bench: not every row" >&2; exit 1; }
index="$user_dir/0/index.dat"
export QUERY_STRING="cmd=list&fld=0&page_size=50"
hyperfine -N --warmup 5 --runs 50 --export-json "$area/list50.json" \
  "sort -t '	' -k9,9 $index -o /dev/null" "$area/fendra" >/dev/null
export QUERY_STRING="cmd=list&fld=0&page_size=0"
hyperfine -N --warmup 3 --runs 20 --export-json "$area/list0.json" "$area/fendra" >/dev/null
peak=$(QUERY_STRING="cmd=list&fld=0&page_size=50" /usr/bin/time -f %M "$area/fendra" 2>&1 >/dev/null | tail -1)
python3 - "$area/list50.json" "$area/list0.json" "$peak" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
s, f = r[0]["median"] * 1e3, r[1]["median"] * 1e3
w = json.load(open(sys.argv[2]))["results"][0]["median"] * 1e3
peak = int(sys.argv[3]) / 1024
print(f"list page of 50 on 9997 messages: median {f:.2f} ms, sort of index.dat {s:.2f} ms, ratio {f / s:.2f} (target <= 3)")
print(f"its peak memory: {peak:.1f} MB (target < 16)")
print(f"whole folder of 9997 listed at once: median {w:.2f} ms, ratio to the sort {w / s:.2f} (target <= 10)")
PY

# the folder page: a POST of its button
printf '%s' "fld_manage=1" > "$area/folders.in"
folders() {
  REQUEST_METHOD=POST CONTENT_TYPE=application/x-www-form-urlencoded QUERY_STRING= CONTENT_LENGTH=12 \
    "$area/fendra" < "$area/folders.in"
}
[ "$(folders | grep -c 'data-label="Messages"')" = 201 ] || { echo "list_bench: not 200 folders" >&2; exit 1; }
files=$(for n in 0 $(seq 3 199); do printf '%s ' "$user_dir/$n/index.dat"; done)
export -f folders
export area
hyperfine -N --warmup 5 --runs 50 --export-json "$area/cat.json" "cat $files" >/dev/null
hyperfine -S bash --warmup 5 --runs 50 --export-json "$area/folders.json" "folders >/dev/null" >/dev/null
python3 - "$area/cat.json" "$area/folders.json" <<'PY'
import json, sys
c = json.load(open(sys.argv[1]))["results"][0]["median"] * 1e3
f = json.load(open(sys.argv[2]))["results"][0]["median"] * 1e3
print(f"folder page of 200 folders: median {f:.2f} ms (shell start-up taken off), cat of their index files {c:.2f} ms, ratio {f / c:.2f} (target <= 3)")
PY
