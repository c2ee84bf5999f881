#!/usr/bin/env bash
# all.sh - every benchmark script of bench/ in one run, and one table of
# their ratios, so that a change that slows a page shows at once
#
# A benchmark script is any bench/*.sh other than this one and common.sh.
# It reports each of its figures as a line
#     RATIO <name> <value> <goal>
# where the value at most the goal is met (a time over its floor or anchor,
# a memory over its bound, a goal's rate over the rate measured). Lines of
# the older form "... ratio <value> (target <= <goal>)" count too, named
# after the script and the text before them. Everything else a script
# prints goes to the log beside the table.
#
#   bench/all.sh [NAME...]    only the scripts named (without .sh)
# The Release program is built once (build-bench) and shared through
# FENDRA_BIN; BENCH_TIMEOUT (default 1200 s) bounds each script. The log of
# each script is kept in $BENCH_LOG_DIR (default a temporary directory).
# The exit status is 1 when a script failed, else 0 (ratios over their
# goal are marked in the table, not failures).
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/bench/common.sh"
bench_program
export FENDRA_BIN
logs=${BENCH_LOG_DIR:-$(mktemp -d /tmp/fendra-bench-all-XXXXXX)}
mkdir -p "$logs"
limit=${BENCH_TIMEOUT:-1200}

scripts=()
if [ $# -gt 0 ]; then
  for n in "$@"; do scripts+=("$here/bench/$n.sh"); done
else
  for s in "$here"/bench/*.sh; do
    case $(basename "$s") in all.sh|common.sh) ;; *) scripts+=("$s") ;; esac
  done
fi

table=$logs/table.txt
: > "$table"
failed=0
for s in "${scripts[@]}"; do
  name=$(basename "$s" .sh)
  log=$logs/$name.log
  start=$(date +%s)
  if timeout "$limit" bash "$s" > "$log" 2>&1; then status=ok; else status=FAILED; failed=1; fi
  took=$(( $(date +%s) - start ))
  # the script's ratios, in both forms
  python3 - "$name" "$log" "$status" "$took" >> "$table" <<'PY'
import re, sys
name, log, status, took = sys.argv[1:5]
rows = 0
for line in open(log, errors="replace"):
    line = line.strip()
    m = re.match(r"RATIO\s+(\S+)\s+([-0-9.eE+]+)\s+([-0-9.eE+]+)", line)
    if m:
        print(f"{name}\t{m.group(1)}\t{m.group(2)}\t{m.group(3)}")
        rows += 1
        continue
    m = re.search(r"ratio\s+([0-9.]+)\s*\(target\s*<=\s*([0-9.]+)\)", line)
    if m:
        label = re.sub(r"[^A-Za-z0-9]+", "_", line[:m.start()].split(":")[0]).strip("_").lower()[:48]
        print(f"{name}\t{label}\t{m.group(1)}\t{m.group(2)}")
        rows += 1
if status != "ok":
    print(f"{name}\t(script FAILED after {took} s, see {log})\t-\t-")
elif rows == 0:
    print(f"{name}\t(no ratios, see {log})\t-\t-")
PY
  echo "bench/all.sh: $name $status in ${took}s" >&2
done

python3 - "$table" <<'PY'
import sys
rows = [l.rstrip("\n").split("\t") for l in open(sys.argv[1]) if l.strip()]
w0 = max([len(r[0]) for r in rows] + [6])
w1 = max([len(r[1]) for r in rows] + [5])
print(f"{'script':<{w0}}  {'ratio':<{w1}}  {'value':>8}  {'goal':>8}  met")
for s, n, v, g in rows:
    try:
        met = "yes" if float(v) <= float(g) else "NO"
    except ValueError:
        met = "-"
    print(f"{s:<{w0}}  {n:<{w1}}  {v:>8}  {g:>8}  {met}")
PY
echo "logs: $logs"
exit $failed
