// post_redirect.cpp - the redirect after a changing POST, and its GET
#include "framework/post_redirect.h"

#include <string>
#include <string_view>

#include "framework/dispatch.h"
#include "framework/text_html.h"
#include "framework/hooks.h"
#include "framework/http_header.h"
#include "framework/output.h"
#include "framework/request.h"
#include "framework/request_vars.h"
#include "framework/template.h"

namespace {

// site_base - "scheme://host" of this request, for an absolute Location
std::string site_base()
{
    std::string host = env_get("HTTP_HOST");
    if (host.empty()) {
        host = env_get("SERVER_NAME");
        std::string port = env_get("SERVER_PORT");
        if (!port.empty() && port != "80" && port != "443") host += ":" + port;
    }
    return request_state.scheme + host;
}

// header_lines_kept - a kept page's header as a later GET may send it: no
// cookie is set a second time, no status line
std::string header_lines_kept(std::string_view header)
{
    std::string out;
    for (size_t at = 0; at < header.size();) {
        size_t nl = header.find('\n', at);
        std::string_view line = header.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
        at = nl == std::string_view::npos ? header.size() : nl + 1;
        if (line.starts_with("Set-cookie:") || line.starts_with("Set-Cookie:") || line.starts_with("Status:"))
            continue;
        out += line;
        out += '\n';
    }
    return out;
}

}  // namespace

// result_url - the GET that shows the kept page
std::string result_url()
{
    std::string url = request_state.cgi_url.find("://") == std::string::npos ? site_base() + request_state.cgi_url
                                                                            : request_state.cgi_url;
    url += "?cmd=result";
    const std::string& tok = session_hooks.user_token();
    if (!tok.empty()) url += "&utoken=" + url_escape(tok);
    return url;
}

// post_redirect_begin - the page of a POST is kept back
void post_redirect_begin()
{
    if (request_state.query_mode || request_state.wml_mode) return;
    output_hold();
}

// post_redirect_end - the redirect, or the kept text as it is
void post_redirect_end(bool done)
{
    if (!output_holding()) return;
    // The page shown holds the result, a failure's message too (a fetch
    // that found its server down is no failure of the change); without a
    // page, or with a command to chain or an error page of the request's
    // own to go to, the answer is the request's as it stands.
    bool own_error_page = form_find("error_do") && !error_text_get().empty();
    bool redirect = done && request_state.page_shown && !form_find("process") && !own_error_page;
    if (!redirect) {
        output_release(true);
        return;
    }
    std::string page = output_release(false);
    if (!session_hooks.user_result_save(page)) {
        emsg_debug("the page of a change could not be kept: answered at once");
        gputs(page);
        return;
    }
    http_see_other(result_url());
}

// cmd_result - "result": the page a change answered with
int cmd_result(int)
{
    std::string page;
    if (!session_hooks.user_result_read(page)) {
        cmd_handler list = handler_find("cmd_list");
        return list ? list(0) : 0;
    }
    size_t end = page.find("\n\n");
    if (end == std::string::npos) {
        http_header();
        gputs(page);
    } else {
        request_state.header_written = true;
        gputs(header_lines_kept(std::string_view(page).substr(0, end + 1)) + "\n");
        gputs(std::string_view(page).substr(end + 2));
    }
    request_state.page_shown = true;
    return 1;
}
