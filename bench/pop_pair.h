// pop_pair.h - the fetch of one message from a server process on the other
// end of a socket pair, for the benchmarks that time a RETR into its file
//
//   pop_pair_record()      the inbox index loaded with the one record the
//                          fetch fills (id 1, UIDL "u1")
//   pop_pair_start(serve)  forks `serve` on one end; the POP session's
//                          socket is the other; returns the server's pid
//   pop_pair_end(pid)      closes the session's socket and reaps the server
#pragma once

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "framework/lib/socket_lines.h"
#include "mailstore/folder_index.h"
#include "mailstore/mailstore.h"

inline void pop_pair_record()
{
    fld_index_reset();
    fld_index_read(0);
    fld_record r;
    r[FLD_ID] = "1";
    r[FLD_UIDL] = "u1";
    fld_index_add(fld_index, r);
}

inline pid_t pop_pair_start(void (*serve)(int))
{
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    pid_t pid = fork();
    if (pid == 0) {
        close(sv[0]);
        serve(sv[1]);
    }
    close(sv[1]);
    sockline_reset();
    mail_socket = sv[0];
    return pid;
}

inline void pop_pair_end(pid_t pid)
{
    if (mail_socket >= 0) close(mail_socket);
    mail_socket = -1;
    waitpid(pid, nullptr, 0);
}
