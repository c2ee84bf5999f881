// entry.cpp - program entry and start-up of a request
//
// `fendra_main` runs one request: the command-line modes, the request facts
// from the CGI environment, the first settings reading, the dump mode, the
// `vhost` override and the second reading (`app_init`), then the GET or
// POST chain and the end that the chain names (request_end.cpp).
#include "framework/entry.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/dispatch.h"
#include "framework/http_header.h"
#include "framework/lib/socket_lines.h"
#include "framework/output.h"
#include "framework/panic.h"
#include "framework/request.h"
#include "framework/request_vars.h"
#include "framework/settings.h"
#include "framework/strutil.h"
#include "framework/text_html.h"
#include "framework/hooks.h"

namespace {
// lower - a lower-case copy of at most `max` characters
std::string lower(std::string_view t, size_t max)
{
    std::string s(t.substr(0, max));
    return lower_text(s);
}

// command_line - the options; 1 when the run ends here (a printing mode)
int command_line(int argc, char** argv)
{
    for (int i = 1; i < argc; i++) {
        std::string_view a = argv[i];
        if (a == "-query" && i + 1 < argc) {
            request_state.query_mode = true;
            request_state.query_text = argv[++i];
        } else if (a == "-ini" && i + 1 < argc) {
            request_state.ini_path = argv[++i];
        } else if (a == "-spell") {
            if (cmd_handler fn = handler_find("spell_test")) fn(0);
            return 1;
        } else if (a == "-version") {
            std::printf("Version: %s v%s \n", PRODUCT_NAME, PRODUCT_VERSION);
            return 1;
        } else if (a == "-build") {
            std::printf("Version: %.200s v%.200s (build %.200s)\n", PRODUCT_NAME, PRODUCT_VERSION,
                        PRODUCT_BUILD);
            return 1;
        }
    }
    return 0;
}

// host_facts - step 4: virtual host, process id, base name and log path
void host_facts()
{
    request_state.server_name_raw = env_get("SERVER_NAME");
    request_state.vhost = lower(request_state.server_name_raw, VHOST_MAX);
    request_state.pid = (int)getpid();
    request_state.log_path = "tesk.log";
    cgi_name_set(env_get("SCRIPT_NAME"));
    request_state.log_path = request_state.base_name + ".log";
}

// hacking_attempt - step 5: an over-long query ends in the error end
int hacking_attempt()
{
    app_init(request_state.ini_path, request_state.vhost);
    request_state.client_addr = lower(env_get("REMOTE_ADDR"), TEXT_MAX);
    // emsg escapes the address it is given
    emsg("*** Hacking attempt from %s  reported to sysadmin ***", request_state.client_addr.c_str());
    request_state.cmd.clear();
    return request_finish(END_ERROR);
}

// vhost_override - step 9: a `vhost` request variable chooses the host
void vhost_override()
{
    std::string v = lower(query_get("vhost"), VHOST_MAX);
    if (v.empty()) return;
    if (vhost_acceptable(v))
        request_state.vhost = v;
    else
        emsg_debug("vhost value refused\n");
}

// request_facts - steps 11 and 12: cookie domain, client, modes
void request_facts()
{
    RequestState& rs = request_state;
    rs.cookie_domain.clear();
    if (!rs.server_name_raw.empty() && !ini_bool(INI_NO_COOKIE_DOMAIN) && vhost_acceptable(rs.vhost))
        rs.cookie_domain = "domain=" + rs.vhost + "; ";
    if (log_word("query")) query_log();
    if (log_word("query_string"))
        emsg_debug("Query=%s", dump_mask_pairs(env_get("QUERY_STRING"), '&').c_str());
    rs.user_agent = lower(env_get("HTTP_USER_AGENT"), TEXT_MAX);
    rs.server_port = std::atoi(env_get("SERVER_PORT").c_str());
    rs.client_addr = lower(env_get("REMOTE_ADDR"), TEXT_MAX);
    std::string https = env_get("HTTPS");
    rs.scheme = https.find("on") != std::string::npos ? "https://" : "http://";
    rs.wml_mode = ini_bool(INI_WML);
    rs.br = rs.query_mode ? "" : rs.wml_mode ? "<br/>" : "<br>";
    rs.outlog = ini_bool(INI_OUTLOG);
    // Pages sent as ISO-2022-JP keep its runs as they are.
    text_view.jis_page = lower(content_type_get(), TEXT_MAX).find("charset=iso-2022-jp") != std::string::npos;
    rs.send_log = log_word("send");
}

// lock_id_default - step 15: this machine's name up to its first '.'
void lock_id_default()
{
    if (!ini_get(INI_LOCK_ID).empty()) return;
    const std::string& name = tcp_hostname();
    std::string id = name.substr(0, std::min(name.find('.'), TEXT_MAX));
    ini_set(INI_LOCK_ID, id.empty() ? "pk" : id);
}

// start_dispatch - steps 13 to 16 and the chain
int start_dispatch()
{
    if (!ini_get(INI_RANDOMDEVICE).empty()) run_hooks.pgp_init(ini_get(INI_RANDOMDEVICE));
    request_state.cmd = command_word(query_get("cmd"));
    emsg_debug("* [%s]   %s %s host=%s\n", request_state.cmd.c_str(), PRODUCT_NAME, PRODUCT_VERSION,
               request_state.vhost.c_str());
    request_state.fetch_min = ini_int(INI_FETCH_MIN);
    tcp_startup();
    lock_id_default();
    if (request_state.cmd.empty() && request_state.is_post) return request_finish(dispatch_post());
    return request_finish(dispatch_get(GET_START));
}
}  // namespace

// fendra_main - one request, from the command line to the exit status
int fendra_main(int argc, char** argv)
{
    panic_on_memory_exhaustion();
    // The web server reads the page from a pipe: stdio's default of one
    // pipe block (4 KB) a write wakes it a dozen times a page; one buffer
    // of a pipe's whole capacity hands most pages over in one write.
    static char out_buffer[1 << 16];
    std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
    request_state.cmd.clear();
    request_state.program_path = argc > 0 ? argv[0] : "fendra";
    request_state.ini_path = request_state.program_path;
    std::signal(SIGVTALRM, SIG_IGN);
    std::signal(SIGPROF, SIG_IGN);
    request_state.input = stdin;
    if (argc == 2 && std::strcmp(argv[1], "-test") == 0 && !dump_replay()) return 0;
    if (command_line(argc, argv)) return 0;

    host_facts();
    if (!query_parse()) return log_startup_end(), hacking_attempt();
    std::string method = lower(env_get("REQUEST_METHOD"), TEXT_MAX);
    if (!ini_read(request_state.ini_path, request_state.vhost)) return log_startup_end(), 0;
    if (!request_state.test_mode && ini_bool(INI_DUMP)) {
        log_startup_end();
        dump_request();
        return 0;
    }
    request_state.is_post = method == "post";
    vhost_override();
    if (!app_init(request_state.ini_path, request_state.vhost)) return log_startup_end(), 0;
    request_facts();
    int status = start_dispatch();
    uploads_remove();
    return status;
}

// app_init - the second reading and the run's set-up that follows from it
int app_init(const std::string& settings_path, const std::string& vhost)
{
    if (!ini_read(settings_path, vhost)) return 0;
    RequestState& rs = request_state;
    if (!ini_get(INI_CGI_PATH).empty()) rs.cgi_url = ini_get(INI_CGI_PATH).substr(0, TEXT_MAX);
    const std::string& log_file = ini_get(INI_LOG_FILE);
    if (!log_file.empty())
        rs.log_path = log_file.find('.') != std::string::npos ? log_file
                                                                 : log_file + "/" + rs.base_name + ".log";
    debug_set(ini_get(INI_DEBUG) == "true");
    // The log's place and level are known: what the readings logged goes
    // out now, or waits for the next line as any start-up line does.
    log_startup_end();
    if (!ini_get(INI_LANGUAGE_FILE).empty())
        lang_read(tpl_file_path(ini_get(INI_LANGUAGE_FILE)));
    else
        lang_disable();
    run_hooks.rule_set_actions({lang_get("(No action)"), lang_get("Move"), lang_get("Copy"), lang_get("Forward"),
                      lang_get("Delete")});
    std::vector<std::string> fields = {"(No Rule)", "From", "Subject", "To", "Body", "Sender", "CC"};
    for (const std::string& f : fields) lang_get(f.c_str());
    run_hooks.rule_set_fields(fields);
    run_hooks.pophost_table_init(ini_bool(INI_POP_DELETE_DEFAULT));
    signals_set();
    return 1;
}

// cgi_name_set - the cgi URL, and the base name that names the settings file
void cgi_name_set(std::string_view script_name)
{
    std::string_view script = script_name.substr(0, TEXT_MAX);
    request_state.cgi_url = std::string(script);
    size_t sep = path_separator_pos(script);
    std::string_view name = sep == std::string_view::npos ? script : script.substr(sep + 1);
    name = name.substr(0, name.find('.'));
    request_state.base_name = name.empty() ? "fendra" : std::string(name);
}
