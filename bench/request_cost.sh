#!/usr/bin/env bash
# request_cost.sh - what one whole fendra process costs
#
# Times, as the median of many runs, one request for the smallest page the
# program shows (a GET without a command word, with a settings file of about
# 160 lines) and "fendra -version", each against /bin/true run the same way,
# and prints the figures with their ratios to /bin/true.
#
#   bench/request_cost.sh [RUNS]      (default 500 runs each)
#
# Uses hyperfine when it is installed, else a timing loop of its own.
set -euo pipefail
source "$(dirname "$0")/common.sh"
runs=${1:-500}

bench_program
bench_area
trap 'rm -rf "$area"' EXIT
{
  echo "# fendra settings for the cost benchmark"
  echo "templates $area/templates/marble"
  echo "workarea $area/work"
  echo "log_file $area/fendra.log"
  for k in pophost smtphost domain helpemail timezone; do echo "$k mail.example.org"; done
  for k in var1 var2 var3 var4 var5 var6 var7 item_pre1 item_post1 item_pre2 item_post2; do
    echo "$k <b>$k</b>"
  done
  for k in hide_ip replyto_fixed hide_host noedit_reply_to noedit_real_name pop_delete_default rset \
           hide_x_mailer empty_trash_on_exit keep_index lowercase_username lowercase_password show_tiff \
           no_ipcheck allow_script allow_java allow_form peruser_pophost testweb last_first frames_default \
           save_v_asis kcgi no_tcode no_quoted_printable swedish no_ref_encode use_page_size no_manager \
           stats iso no_rename lowercase_pophost limit_list set_status read_status no_checksum no_sender \
           extended_index nfs fix_from no_cmd_url empty_passwords no_slash_filename diskuse_on_logout; do
    echo "$k false"
  done
  for k in read_wrap send_wrap fetch_min default_quota default_max_dmsgs default_max_dkbytes \
           auto_logout_mins mcache_kbytes pop_timeout max_sends hash_num pick_abook_max cookie_ipcheck \
           ipcheck poplist_width body_limit fld_maxlength lock_wait lock_old stream_max pop_retry; do
    echo "$k 60"
  done
  echo "waste_name Trash Can"
  echo "copy_name Copies to self"
  echo "new_mail_name New Mail"
  echo "valid_pop *,!*.invalid"
  echo "valid_to *"
  echo "manager_ip 127.0.0.1"
  echo "tpl_set 1 \$templates/../wml"
  echo "work a-m $area/work"
  echo "work n-z $area/work"
  echo "body_add --"
  echo "body_add sent by fendra"
  for h in one two three four five six; do
    echo "# the $h.example.org host"
    echo "vhost $h.example.org"
    echo "smtphost smtp.$h.example.org"
    echo "pophost pop.$h.example.org"
    echo "fetch_min 100"
    echo "helpemail help@$h.example.org"
    echo "vend"
    echo
  done
  for i in $(seq 1 15); do echo "# note $i: settings above are for the benchmark only"; done
} > "$area/fendra.ini"

export SCRIPT_NAME=/cgi-bin/fendra SERVER_NAME=localhost REMOTE_ADDR=127.0.0.1 SERVER_PORT=80 \
       REQUEST_METHOD=GET QUERY_STRING= HTTP_USER_AGENT=bench
cd "$area"
req=("$area/fendra")
ver=("$area/fendra" -version)
page=$("${req[@]}" | wc -c)
echo "settings file: $(wc -l < "$area/fendra.ini") lines; page: $page bytes"

# median_of CMD... - median wall time of one run in microseconds
median_of() {
  if command -v hyperfine >/dev/null; then
    local json=$area/hf.json
    hyperfine -N --style none --warmup 20 --runs "$runs" --output=null --export-json "$json" \
      "$(printf '%q ' "$@")" >/dev/null 2>&1
    grep -o '"median": *[0-9.e+-]*' "$json" | head -1 | awk '{printf "%.0f", $2 * 1e6}'
  else
    local t=() i s e
    for ((i = 0; i < runs; i++)); do
      s=$(date +%s%N); "$@" >/dev/null; e=$(date +%s%N); t+=($(((e - s) / 1000)))
    done
    printf '%s\n' "${t[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
  fi
}

t_true=$(median_of /bin/true)
t_ver=$(median_of "${ver[@]}")
t_req=$(median_of "${req[@]}")
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
printf '%-28s %8s us\n' "/bin/true" "$t_true"
printf '%-28s %8s us   %s x /bin/true\n' "fendra -version" "$t_ver" "$(ratio "$t_ver" "$t_true")"
printf '%-28s %8s us   %s x /bin/true\n' "fendra one request" "$t_req" "$(ratio "$t_req" "$t_true")"
echo "(median of $runs runs each; target: one request at most 4 x /bin/true)"
