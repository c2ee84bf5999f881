// change_gate.cpp - the checks every changing command passes in the frame
//
// A browser sends the session's cookies with any request, whichever site
// made it; what a page of another site cannot give is the token that the
// session's own links and forms carry, nor an Origin of this site. So a
// change needs both, and the token that decided the session must be the
// request's own, not the cookie's standing in for a missing or empty one.
#include "framework/change_gate.h"

#include <string>

#include "framework/bounded_text.h"
#include "framework/dispatch.h"
#include "framework/hooks.h"
#include "framework/output.h"
#include "framework/request.h"
#include "framework/request_vars.h"
#include "framework/settings.h"

namespace {

// authority_of - "host[:port]" of an absolute http(s) URL, lower case and
// without a default port; "" for anything else
std::string authority_of(std::string_view url)
{
    size_t colon = url.find("://");
    if (colon == std::string_view::npos) return {};
    std::string scheme(url.substr(0, colon));
    lower_text(scheme);
    if (scheme != "http" && scheme != "https") return {};
    std::string_view rest = url.substr(colon + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (size_t at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
    std::string host(rest);
    lower_text(host);
    std::string dflt = scheme == "https" ? ":443" : ":80";
    if (host.size() > dflt.size() && host.ends_with(dflt)) host.resize(host.size() - dflt.size());
    return host;
}

// host_plain - a Host header's text without the default port of the request
std::string host_plain(std::string host)
{
    lower_text(host);
    for (const char* dflt : {":80", ":443"})
        if (host.ends_with(dflt)) host.resize(host.size() - std::string_view(dflt).size());
    return host;
}

// this_site - the names this program is reached by: the request's Host (or
// the server's name and port), and the host of an absolute program URL
bool this_site(const std::string& authority)
{
    if (authority.empty()) return false;
    std::string host = env_get("HTTP_HOST");
    if (host.empty()) {
        host = env_get("SERVER_NAME");
        std::string port = env_get("SERVER_PORT");
        if (!port.empty()) host += ":" + port;
    }
    if (!host.empty() && host_plain(host) == authority) return true;
    std::string program = authority_of(request_state.cgi_url);
    return !program.empty() && program == authority;
}

// foreign_source - the page that made the request, when it is of another
// site: "" when it is of this one or the browser did not say
std::string foreign_source()
{
    std::string origin = env_get("HTTP_ORIGIN");
    // a browser sends "null" for an origin it will not name (a sandboxed
    // frame, a redirect from elsewhere, a local file): not this site
    if (!origin.empty()) return site_url_same(origin) ? "" : origin;
    std::string referer = env_get("HTTP_REFERER");
    if (!referer.empty()) return site_url_same(referer) ? "" : referer.substr(0, referer.find_first_of("?#"));
    return {};
}

// own_token - the token that decided the session came with the request
// itself, by the way its command travels
bool own_token(bool in_url)
{
    session_hooks.user_token_get();
    token_source src = session_hooks.user_token_source();
    if (src == (in_url ? TOKEN_URL : TOKEN_FORM)) return true;
    // With `require_cookies` pages carry no token at all: the cookie is
    // the only one there is, and a page of this site must vouch for it.
    return src == TOKEN_COOKIE && ini_bool(INI_REQUIRE_COOKIES) &&
           !(env_get("HTTP_ORIGIN").empty() && env_get("HTTP_REFERER").empty()) && foreign_source().empty();
}

// refuse - the request changes nothing and answers with the sign-in page
void refuse(const char* why, std::string_view detail)
{
    emsg_debug("change refused: %s %.*s\n", why, (int)detail.size(), detail.data());
    session_hooks.user_changes_drop();
}

}  // namespace

// site_url_same - the URL's scheme and host name this site
bool site_url_same(std::string_view url) { return this_site(authority_of(url)); }

// post_origin_gate - a POST of a page of another site goes no further
bool post_origin_gate()
{
    std::string from = foreign_source();
    if (from.empty()) return true;
    refuse("a form of another site", from);
    f_error("%s", lang_get("This form came from another site: nothing was done"));
    return false;
}

// change_allowed - the request's own token, this site, a writable record
bool change_allowed(bool in_url)
{
    return own_token(in_url) && foreign_source().empty() && !session_hooks.user_read_only();
}

// change_gate - change_allowed, or the refusal's page
bool change_gate(bool in_url)
{
    if (!foreign_source().empty()) {
        refuse("a link or form of another site", foreign_source());
        f_error("%s", lang_get("This form came from another site: nothing was done"));
        return false;
    }
    if (!own_token(in_url)) {
        refuse("the request carries no token of its own", in_url ? "(URL)" : "(form)");
        f_error(lang_get("Error: User token not available.{%s}"), "");
        if (request_state.query_mode) return false;
        if (cmd_handler fn = handler_find("f_login")) fn(1);
        return false;
    }
    if (session_hooks.user_read_only()) {
        refuse("the user record cannot be written now", "");
        f_error("%s", session_hooks.user_lock_refusal().c_str());
        return false;
    }
    return true;
}
