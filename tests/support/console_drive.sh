# console_drive.sh - drive a console program on a real terminal (tmux), as
# an administrator would: type answers, read the screen.
#
#   con_start DIR CMD...   run CMD in DIR on a fresh terminal of our own
#   con_wait TEXT          until TEXT is on the screen (fails after a bound)
#   con_type TEXT          type TEXT and Enter
#   con_key KEYS...        send tmux keys as they are (C-d ...)
#   con_screen             the whole screen so far
#   con_exit               wait for the program's end; its exit status
#   con_stop               end the terminal
#   check NAME COND...     one named check: "ok NAME" or "FAIL NAME"
#
# Each terminal has a tmux server of its own (a fresh socket every time, so
# a server still shutting down is never reused), so tests run side by side.
# Start and read a terminal in the same shell: a terminal started inside a
# command substitution is that subshell's.
con_base=fendra-con-$$-$RANDOM
con_n=0
con_sock=$con_base-0
con_failed=0

con_start() {
    local dir=$1
    shift
    local cmd
    printf -v cmd '%q ' "$@"
    con_stop
    con_n=$((con_n + 1))
    con_sock=$con_base-$BASHPID-$con_n
    tmux -L "$con_sock" -f /dev/null new-session -d -x 160 -y 50 -s con \
        "cd $(printf %q "$dir") && $cmd; echo \"[exit \$?]\"; sleep 600"
    tmux -L "$con_sock" set-option -t con history-limit 10000 >/dev/null
}

con_screen() {
    tmux -L "$con_sock" capture-pane -p -J -S -10000 -t con
}

con_wait() {
    local i
    for i in $(seq 1 600); do
        con_screen | grep -qF -- "$1" && return 0
        sleep 0.05
    done
    echo "screen never showed: $1" >&2
    con_screen | tail -20 >&2
    return 1
}

con_type() {
    tmux -L "$con_sock" send-keys -t con -l -- "$1"
    tmux -L "$con_sock" send-keys -t con Enter
}

con_key() {
    tmux -L "$con_sock" send-keys -t con "$@"
}

con_exit() {
    con_wait "[exit " || return 1
    con_screen | sed -n 's/^\[exit \([0-9]*\)\]$/\1/p' | tail -1
}

con_stop() {
    tmux -L "$con_sock" kill-server 2>/dev/null || true
    rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$con_sock"
}

check() {
    local name=$1
    shift
    if "$@"; then
        echo "ok $name"
    else
        echo "FAIL $name"
        con_failed=1
    fi
}
