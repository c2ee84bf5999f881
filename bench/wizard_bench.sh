#!/usr/bin/env bash
# wizard_bench.sh - the wizard's template scan and user-data removal
#
# Scan: 1000 installed templates, stamped, against 1000 distributed ones of
# a newer version, classified as the upgrade does, against md5sum of the
# same 2000 files. Removal: a work area of 10,000 user directories holding
# 100,000 files removed as the remove flow does, against rm -rf of an equal
# tree. Prints the median seconds of each and the ratios.
#
#   bench/wizard_bench.sh [RUNS]      (default 5 runs each)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
build=$here/build-bench
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFENDRA_TESTS=OFF \
      -DFENDRA_BENCH=ON >/dev/null
ninja -C "$build" pksetup pksetup_bench >/dev/null
bench=$build/pksetup_bench
area=$(mktemp -d /tmp/fendra-wizbench-XXXXXX)
trap 'rm -rf "$area"' EXIT

# median SECONDS... - the middle value
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# seconds CMD... - wall time of one run
seconds() {
    local s e
    s=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    e=$(date +%s.%N)
    echo "$e - $s" | bc -l
}

# the templates: a realistic page, stamped as the distribution stamps them
mkdir -p "$area/inst" "$area/dist"
page=$(cat "$here/templates/marble/list.tpl")
for i in $(seq 1 1000); do
    printf '%s\n<!-- page %d -->\n' "$page" "$i" >"$area/inst/p$i.tpl"
done
cp "$area/inst/"*.tpl "$area/dist/"
for d in inst dist; do
    v=2.0a; [ $d = dist ] && v=3.0a
    printf '%s\nfdr_s2\n%s\n%s\n\n' "$area/$d" "$v" "$area/$d" |
        (cd "$area" && "$build/pksetup" -header >/dev/null)
done
scan=() md5=()
for _ in $(seq 1 "$runs"); do
    cat "$area/inst/"*.tpl "$area/dist/"*.tpl >/dev/null   # both start from the page cache
    scan+=("$(seconds "$bench" scan "$area/inst" "$area/dist")")
    md5+=("$(seconds sh -c "md5sum '$area'/inst/*.tpl '$area'/dist/*.tpl")")
done
s=$(median "${scan[@]}") m=$(median "${md5[@]}")
printf 'template scan, 1000 pairs:  pksetup %.4f s   md5sum %.4f s   ratio %.2f\n' "$s" "$m" \
       "$(echo "$s / $m" | bc -l)"

# the work areas: 10,000 users of 10 files each
make_area() {
    mkdir -p "$1"
    (cd "$1" && seq 1 10000 | sed 's/^/u_/' | xargs mkdir &&
        for f in user.dat index.dat m_1.dat m_2.dat m_3.dat m_4.dat m_5.dat m_6.dat m_7.dat \
                 m_8.dat; do
            seq 1 10000 | sed "s|.*|u_&/$f|" | xargs touch
        done)
}
rm_times=() wiz_times=()
for _ in $(seq 1 "$runs"); do
    make_area "$area/w1"
    make_area "$area/w2"
    sync
    wiz_times+=("$(seconds "$bench" remove "$area/w1")")
    rm_times+=("$(seconds rm -rf "$area/w2")")
    [ ! -e "$area/w1" ] || { echo "the wizard left files behind" >&2; exit 1; }
done
w=$(median "${wiz_times[@]}") r=$(median "${rm_times[@]}")
printf 'removal, 10000 users / 100000 files:  pksetup %.3f s   rm -rf %.3f s   ratio %.2f\n' "$w" \
       "$r" "$(echo "$w / $r" | bc -l)"
