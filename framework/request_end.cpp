// request_end.cpp - the three ends of a request
//
// `request_finish` takes the end a chain named and runs it to the exit
// status: the ordinary tail (error display with the one `error_do`
// re-dispatch, write-back, QUIT, the one `process` chaining, unlock; 0), the
// login tail (the same without chaining, then the purge after the answer is
// out, in a process of its own; 0) and the error end (the error shown,
// nothing written back; 1).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "framework/entry.h"
#include "framework/output.h"
#include "framework/panic.h"
#include "framework/request.h"
#include "framework/request_vars.h"
#include "framework/settings.h"
#include "framework/template.h"
#include "framework/text_html.h"
#include "framework/hooks.h"

namespace {
// write_back - the steps the ordinary and the login tail share
void write_back()
{
    session_hooks.user_write();
    run_hooks.pop_close();
    run_hooks.pgp_end();
    emsg_debug("Finished cmd=%s\n\n", request_state.cmd.c_str());
}

// frame_error - in frames mode the error goes into the frame page
void frame_error()
{
    std::string docmd = "cmd=show&amp;page=error&amp;utoken=" + url_escape(session_hooks.user_token()) +
                        "&amp;set_error=" + url_escape(error_text_get().substr(0, TEXT_MAX)) + "&amp;";
    var_set("docmd", docmd.substr(0, TEXT_MAX));
    tpl_show("frame");
}

// process_next - the one `process` chaining of a run; false when none
bool process_next()
{
    if (request_state.process_used) return false;
    const std::string* p = form_find("process");
    if (!p) return false;
    request_state.cmd = command_word(*p);
    request_state.process_used = true;
    return true;
}

// server_descriptors_drop - standard input, output and error point at
// /dev/null and every other inherited pipe or socket is closed: the web
// server ends the response only once no process holds its descriptors
void server_descriptors_drop()
{
    int devnull = open("/dev/null", O_RDWR);
    if (devnull < 0) return;
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(devnull, fd);
    if (devnull > STDERR_FILENO) close(devnull);
    long max = std::min(sysconf(_SC_OPEN_MAX), 65536L);
    for (int fd = STDERR_FILENO + 1; fd < max; fd++) {
        struct stat st;
        if (fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) close(fd);
    }
}

// purge_detach - the purge's own process: a child in a session of its own
// that holds none of the server's descriptors, so the response ends with
// the parent and the signal a server sends a CGI still running after its
// response never cuts the purge short; true in that child (or in the one
// process when no child can be made), false in the parent
bool purge_detach()
{
    pid_t pid = fork();
    if (pid < 0) {
        emsg_debug("auto_purge: fork failed %s", std::strerror(errno));
        return true;
    }
    if (pid > 0) return false;
    setsid();
    server_descriptors_drop();
    return true;
}

// login_tail_rest - after a POST login: answer the browser, then purge
int login_tail_rest()
{
    write_back();
    std::fflush(nullptr);
    session_hooks.user_unlock();
    uploads_remove();
    bool purge = ini_int(INI_PURGE_MINS) > 0 && purge_detach();
    // The browser has its whole answer once standard output is closed.
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
        dup2(devnull, STDOUT_FILENO);
        close(devnull);
    }
    if (purge) run_hooks.auto_purge();
    return 0;
}
}  // namespace

// error_page_show - the recorded error, unless a page or `error_do` takes it
int error_page_show()
{
    const std::string& err = error_text_get();
    if (err.empty()) return 0;
    var_set("error", err);
    if (request_state.page_shown) return 0;
    if (!request_state.error_do_used)
        if (const std::string* e = form_find("error_do")) {
            request_state.error_do_used = true;
            query_put("cmd", *e);
            error_text_clear();
            return 1;
        }
    if (session_hooks.user_frames() && form_find("newframe"))
        frame_error();
    else
        tpl_show("error");
    return 0;
}

// error_end - the end after a refused query, a failed logout or user read;
// 1, or -1 when `error_do` asks for an ordinary run of its command
int error_end()
{
    if (error_text_get().empty()) f_error("%s", lang_get("Error processing command"));
    if (error_page_show()) return -1;
    run_hooks.pgp_end();
    emsg_debug("Finished with error cmd=%s\n\n", request_state.cmd.c_str());
    session_hooks.user_unlock();
    return 1;
}

// answer_ensure - a request that has written nothing at all by its end
// gets the error page, never an empty response
void answer_ensure()
{
    const RequestState& rs = request_state;
    if (rs.query_mode || rs.page_shown || rs.header_written || page_bytes_written() > 0) return;
    if (!error_text_get().empty()) return;
    emsg_debug("No page for cmd=%s", rs.cmd.c_str());
    f_error("%s", lang_get("Error processing command"));
}

// request_finish - runs the end a chain named, and those that follow it
int request_finish(dispatch_end end)
{
    if (end == END_TAIL || end == END_LOGIN_TAIL) answer_ensure();
    for (;;) {
        switch (end) {
        case END_EXIT:
            session_hooks.user_unlock();
            return 0;
        case END_ERROR:
            if (int st = error_end(); st >= 0) return st;
            end = dispatch_get(GET_REDISPATCH);
            continue;
        case END_LOGIN_TAIL:
            if (error_page_show()) {
                end = dispatch_get(GET_REDISPATCH);
                continue;
            }
            return login_tail_rest();
        case END_TAIL:
            if (!request_state.query_mode && error_page_show()) {
                end = dispatch_get(GET_REDISPATCH);
                continue;
            }
            write_back();
            if (process_next()) {
                end = dispatch_get(GET_CHAINED);
                continue;
            }
            session_hooks.user_unlock();
            return 0;
        default:
            fendra_panic("request end %d unknown", (int)end);
        }
    }
}
