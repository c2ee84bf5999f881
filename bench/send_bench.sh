#!/usr/bin/env bash
# send_bench.sh - sending mail with large attachments, printed as figures:
#   1. one send of a message with 10 MiB of attachments (four uploads of
#      2.5 MiB) through the local Postfix, the whole request from the form
#      upload to the server's 250, against swaks sending the same four files
#      to the same Postfix in the same run, as medians and their ratio
#      (target: at most 1.2 times swaks);
#   2. the peak memory of that request (target: under twice the largest
#      attachment plus 8 MiB).
# Uses the peers of FENDRA_PEERS_DIR/POP_PORT/SMTP_PORT when set, else
# starts its own.
#
#   bench/send_bench.sh [build-dir]     (default build-bench, Release)
#   FENDRA_BIN=path bench/send_bench.sh  an already built program
#   RUNS=n                               timed runs of each (default 10)
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_program "${1:-}"
bench_area
runs=${RUNS:-10}
bench_peers sbench sbench-pw
bash "$here/scripts/peers.sh" user "$FENDRA_PEERS_DIR" sbrcpt sbrcpt-pw >/dev/null
maildir=$FENDRA_PEERS_DIR/mail/sbrcpt/Maildir
cat >> "$area/fendra.ini" <<INI
smtphost 127.0.0.1
smtp_port $SMTP_PORT
domain x.example
INI
bench_login sbench sbench-pw
udat=$(find "$area/work" -name user.dat | head -1)
printf 'dflt_reply sbench@x.example\nhas_checksum 0\n' >> "$udat"

# Four attachments of 2.5 MiB and the compose form that uploads them.
python3 - "$area" "$token" <<'PY'
import os, sys
area, token = sys.argv[1], sys.argv[2]
b = "----benchB0undary"
def field(k, v):
    return f"--{b}\r\nContent-Disposition: form-data; name=\"{k}\"\r\n\r\n{v}\r\n".encode()
body = b"".join(field(k, v) for k, v in [("cmd", "dosend"), ("utoken", token), ("to", "sbrcpt@x.example"),
                                         ("subject", "ten megabytes"), ("message", "The files.")])
for i, name in enumerate(["attach", "attach2", "attach3", "attach4"]):
    data = os.urandom(2621440)
    open(f"{area}/file{i}.bin", "wb").write(data)
    body += (f"--{b}\r\nContent-Disposition: form-data; name=\"{name}\"; filename=\"file{i}.bin\"\r\n"
             "Content-Type: application/octet-stream\r\n\r\n").encode() + data + b"\r\n"
body += f"--{b}--\r\n".encode()
open(f"{area}/send.in", "wb").write(body)
open(f"{area}/send.len", "w").write(str(len(body)))
PY
export REQUEST_METHOD=POST CONTENT_TYPE="multipart/form-data; boundary=----benchB0undary"
export CONTENT_LENGTH=$(cat "$area/send.len") QUERY_STRING=
cd "$area"
./fendra < send.in > send.out
bench_result send.out
grep -q "Message sent" send.out || { grep -i alert send.out >&2; exit 1; }
swaks_cmd="swaks --server 127.0.0.1:$SMTP_PORT --helo x.example --from sbench@x.example --to sbrcpt@x.example"
swaks_cmd+=" --header 'Subject: ten megabytes' --body 'The files.' --suppress-data"
for i in 0 1 2 3; do swaks_cmd+=" --attach-type application/octet-stream --attach @$area/file$i.bin"; done
eval "$swaks_cmd" >/dev/null
hyperfine --warmup 2 --runs "$runs" --export-json "$area/send.json" \
  -n swaks "$swaks_cmd >/dev/null" -n fendra "./fendra < send.in >/dev/null" >/dev/null
peak=$( { /usr/bin/time -f '%M' ./fendra < send.in >/dev/null; } 2>&1 | tail -1)
rm -f "$maildir"/new/* "$maildir"/cur/* 2>/dev/null || true
python3 - "$area/send.json" "$peak" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
s, f = r[0]["median"] * 1e3, r[1]["median"] * 1e3
print(f"send with 10 MiB of attachments: fendra median {f:.1f} ms, swaks {s:.1f} ms, ratio {f / s:.2f} (target <= 1.2)")
peak = int(sys.argv[2]) / 1024
limit = 2 * 2.5 + 8
print(f"peak memory of the send: {peak:.1f} MiB (target < {limit:.1f} MiB: twice the largest attachment of 2.5 MiB plus 8 MiB)")
PY
