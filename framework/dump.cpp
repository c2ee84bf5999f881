// dump.cpp - recording a request ("dump") and replaying it ("-test")
//
// With the setting `dump` a request is not served but written to
// "dump.env" (the environment, one string a line) and "dump.in" (the body)
// in the working directory; "fendra -test" later runs that request again.
// Both files are private (mode 0600) and hold no secret: cookie values,
// credentials and the values of password and token fields are written as
// "*****", and CONTENT_LENGTH is the length of the body as written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/entry.h"
#include "framework/lib/io.h"
#include "framework/output.h"
#include "framework/request.h"
#include "framework/request_vars.h"
#include "framework/strutil.h"

extern char** environ;

namespace {
const char* const MASK = "*****";

// secret_name - a request variable or cookie whose value is a secret
bool secret_name(std::string_view name)
{
    std::string n(name);
    lower_text(n);
    return request_var_secret(n) || n.starts_with("fdr");
}

// mask_multipart - the parts named like secrets lose their content
std::string mask_multipart(std::string_view body)
{
    std::string out;
    bool headers = false, secret = false, masked = false;
    while (!body.empty()) {
        size_t nl = body.find('\n');
        std::string_view line = body.substr(0, nl == std::string_view::npos ? body.size() : nl + 1);
        body.remove_prefix(line.size());
        std::string_view bare = line.substr(0, line.find_first_of("\r\n"));
        if (bare.starts_with("--")) {
            headers = true;
            secret = masked = false;
        } else if (headers && bare.empty()) {
            headers = false;
        } else if (headers) {
            size_t at = bare.find("name=\"");
            if (at != std::string_view::npos) {
                std::string_view n = bare.substr(at + 6);
                secret = secret_name(n.substr(0, n.find('"')));
            }
        } else if (secret) {
            if (!masked) out += std::string(MASK) + "\r\n";
            masked = true;
            continue;
        }
        out += line;
    }
    return out;
}

// masked_env - one environment string as the dump may hold it
std::string masked_env(std::string_view s, const std::string* body)
{
    size_t eq = s.find('=');
    if (eq == std::string_view::npos) return std::string(s);
    std::string_view name = s.substr(0, eq), value = s.substr(eq + 1);
    std::string head = std::string(name) + "=";
    if (name == "HTTP_COOKIE") return head + dump_mask_pairs(value, ';');
    if (name.ends_with("AUTHORIZATION")) return head + MASK;
    if (name == "CONTENT_LENGTH" && body) return head + std::to_string(body->size());
    if (name.ends_with("QUERY_STRING")) return head + dump_mask_pairs(value, '&');
    if (name.ends_with("URI")) {
        size_t q = value.find('?');
        if (q != std::string_view::npos)
            return head + std::string(value.substr(0, q + 1)) + dump_mask_pairs(value.substr(q + 1), '&');
    }
    return std::string(s);
}

// private_file - a file of this directory replaced whole, readable by the
// owner only (a planted link is replaced, never followed)
void private_file(const char* path, std::string_view text)
{
    replace_spec spec;
    spec.mode = 0600;
    if (file_replace(path, text, spec) != REPLACE_DONE) std::perror(path);
}

// read_body - at most the announced length and at most DUMP_BODY_MAX bytes
std::string read_body(long length)
{
    std::string body;
    long want = length < DUMP_BODY_MAX ? length : DUMP_BODY_MAX;
    body.resize((size_t)want);
    size_t got = want > 0 ? std::fread(body.data(), 1, (size_t)want, stdin) : 0;
    body.resize(got);
    return body;
}
}  // namespace

// dump_mask_pairs - "name=value" pieces; a cookie list (';') is masked whole
std::string dump_mask_pairs(std::string_view text, char sep)
{
    std::string out;
    for (;;) {
        size_t end = text.find(sep);
        std::string_view piece = text.substr(0, end);
        size_t eq = piece.find('=');
        std::string_view name = piece.substr(0, eq);
        bool mask = eq != std::string_view::npos && (sep == ';' || secret_name(name));
        out += mask ? std::string(piece.substr(0, eq + 1)) + MASK : std::string(piece);
        if (end == std::string_view::npos) return out;
        out += sep;
        text.remove_prefix(end + 1);
    }
}

// env_line_masked - one environment string as a log or a dump may show it:
// cookies, credentials and the secrets of the query and the URI as "*****"
std::string env_line_masked(std::string_view s) { return masked_env(s, nullptr); }

// dump_request - records the request instead of serving it
void dump_request()
{
    long length = std::atol(env_get("CONTENT_LENGTH").c_str());
    std::string body;
    bool has_body = length > 0;
    if (has_body) {
        body = read_body(length);
        body = env_get("CONTENT_TYPE").find("multipart/form-data") != std::string::npos
                   ? mask_multipart(body)
                   : dump_mask_pairs(body, '&');
    }
    std::string env;
    for (char** e = environ; e && *e; e++) env += masked_env(*e, has_body ? &body : nullptr) + "\n";
    private_file("dump.env", env);
    if (has_body) private_file("dump.in", body);
    std::printf("Content-type: %.200s\n\n", content_type_get().c_str());
    std::printf("Data dumped\n");
    std::fflush(stdout);
}

// dump_replay - "-test": the recorded environment and body; 0 without one
int dump_replay()
{
    file_owner f = file_open("dump.env", "r");
    if (!f) return 0;
    std::string line;
    while (read_line(f.get(), line)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos && eq > 0)
            setenv(line.substr(0, eq).c_str(), line.c_str() + eq + 1, 1);
    }
    if (std::atol(env_get("CONTENT_LENGTH").c_str()) > 0)
        if (FILE* in = std::fopen("dump.in", "r")) request_state.input = in;
    request_state.test_mode = true;
    return 1;
}
