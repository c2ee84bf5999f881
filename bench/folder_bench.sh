#!/usr/bin/env bash
# folder_bench.sh - whole-process cost of moving a selection, printed as figures:
#   `movesel` of 95 and of 950 selected messages out of a folder of 9997
#   into an empty one, each run from the same starting folders, as medians
#   and their ratio (target: ten times the selection costs at most 12x: each
#   folder's index is read and written once per request, not once per
#   message). A request holds at most 999 entries, so a selection of more
#   than about 990 messages cannot arrive in one request.
# Uses the peers of FENDRA_PEERS_DIR/POP_PORT when set (the login that makes
# the session), else starts its own.
#
#   bench/folder_bench.sh [build-dir]     (default build-bench, Release)
#   FENDRA_BIN=path bench/folder_bench.sh  an already built program
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_program "${1:-}"
bench_area
bench_peers folderbench bench-pw
body="cmd=login&user=folderbench&pass=bench-pw"
printf '%s' "$body" > "$area/login.in"
header=$(cd "$area" && REQUEST_METHOD=POST CONTENT_TYPE=application/x-www-form-urlencoded \
  CONTENT_LENGTH=${#body} QUERY_STRING= "$area/fendra" < "$area/login.in" | sed '/^\r\?$/q')
token=$(printf '%s\n' "$header" | sed -n 's/^Set-cookie: utok=\([^;]*\);.*/\1/ip' | head -1)
tokc=$(printf '%s\n' "$header" | sed -n 's/^Set-cookie: utokc=\([^;]*\);.*/\1/ip' | head -1)
[ -n "$token" ] || { echo "folder_bench: the login failed" >&2; exit 1; }
user_dir=$(dirname "$(find "$area/work" -name user.dat | head -1)")

# folder 3 of 9997 messages (each with a small message file), folder 4 empty
python3 - "$user_dir" <<'PY'
import os, sys
d = sys.argv[1]
os.makedirs(f"{d}/3", exist_ok=True)
os.makedirs(f"{d}/4", exist_ok=True)
with open(f"{d}/3/index.dat", "w") as f:
    for rid in range(1, 9998):
        fields = [str(rid), f"uidl{rid}", "read,", f"<m{rid}@x.example>", f"Subject {rid}",
                  f"Sender <s{rid % 97}@x.example>", "20", "folderbench@x.example",
                  "Mon, 01 Jan 2024 10:00:00 +0000", "", "3", "127.0.0.1", "0", "folderbench", "900",
                  "text/plain", "", "", "", "", "", "", "110"]
        f.write("\t".join(fields) + "\t\n")
        with open(f"{d}/3/m_{rid}.dat", "w") as m:
            m.write(f"Subject: Subject {rid}\n\n" + "body line\n" * 80)
open(f"{d}/4/index.dat", "w").close()
with open(f"{d}/user.dat", "a") as u:
    u.write("folder 3 Big\nfolder 4 Target\nnextid 10000\nhas_checksum 0\n")
PY
cp -a "$user_dir" "$area/pristine"

# the request bodies: the first N messages selected
for n in 95 950; do
  { printf 'movesel=Move&fld=3&dstfld=4&utoken=%s' "$token"; seq 1 "$n" | sed 's/^/\&sel_/; s/$/=on/' | tr -d '\n'; } \
    > "$area/movesel$n.in"
done
cat > "$area/run.sh" <<SH
#!/usr/bin/env bash
# one movesel request from the starting folders
rm -rf "$user_dir" && cp -a "$area/pristine" "$user_dir"
cd "$area"
start=\$(date +%s%N)
REQUEST_METHOD=POST CONTENT_TYPE=application/x-www-form-urlencoded QUERY_STRING= \
  CONTENT_LENGTH=\$(stat -c %s "$area/movesel\$1.in") HTTP_COOKIE="utok=$token; utokc=$tokc" \
  "$area/fendra" < "$area/movesel\$1.in" > "$area/out\$1.html"
end=\$(date +%s%N)
echo \$(( (end - start) / 1000 ))
SH
chmod +x "$area/run.sh"
for n in 95 950; do
  "$area/run.sh" $n >/dev/null
  moved=$(wc -l < "$user_dir/4/index.dat")
  if [ "$moved" != "$n" ]; then
    echo "folder_bench: $moved moved of $n" >&2
    grep -E 'role="alert"|Location|Status' "$area/out$n.html" >&2 || head -c 400 "$area/out$n.html" >&2
    exit 1
  fi
done
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
small=$(for i in $(seq 9); do "$area/run.sh" 95; done | median)
large=$(for i in $(seq 9); do "$area/run.sh" 950; done | median)
python3 - "$small" "$large" <<'PY'
import sys
a, b = int(sys.argv[1]) / 1e3, int(sys.argv[2]) / 1e3
print(f"movesel out of 9997 messages: 95 selected median {a:.1f} ms, 950 selected median {b:.1f} ms, "
      f"ratio {b / a:.2f} (target <= 12)")
PY
