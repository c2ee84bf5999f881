// product_ini.cpp - the settings file of an installed CGI program
//
// `write_product_ini` takes the distribution's settings template
// ({product}.ini in the working directory), keeps its lines but those of
// the settings the wizard manages, and appends those with the answers. The
// file is written beside its target and renamed into place, given the
// wizard's file owner, and copied into the templates directory.
#include <strings.h>

#include <cerrno>
#include <cstring>

#include "setup/fileops.h"
#include "setup/flows.h"
#include "setup/wfile.h"
#include "setup/wizard.h"
#include "setup/wlog.h"

namespace {

// Settings the wizard writes itself; the template's lines of them go.
const char* const managed[] = {"domain",        "pophost",          "imaphost",
                               "smtphost",      "templates",        "workarea",
                               "hbimg",         "bulletin_path",    "allow_host_login"};

// first_word - the first word of a line (a line with a leading blank has none)
std::string first_word(const std::string& line)
{
    return line.substr(0, line.find_first_of(" \t\r\n"));
}

// dropped - whether a template line sets a managed setting
bool dropped(const std::string& line, bool sets_too)
{
    std::string word = first_word(line);
    for (const char* m : managed)
        if (strcasecmp(word.c_str(), m) == 0) return true;
    return sets_too && strcasecmp(word.c_str(), "tpl_set") == 0;
}

// setting - one "name value" line; a value never spans lines
std::string setting(const char* name, const char* value)
{
    std::string v = value ? value : "";
    for (char& c : v)
        if (c == '\r' || c == '\n') c = ' ';
    return std::string(name) + " " + v + "\n";
}

// every - one line per value of a multi-valued name
std::string every(ini_context* pk, const char* written, const char* name)
{
    std::string out;
    for (const char* v = ini_value(pk, name, false); v; v = ini_value_next(pk, name))
        out += setting(written, v);
    return out;
}

}  // namespace

// product_ini_text - the settings file for a product, from its template's text
std::string product_ini_text(ini_context* pk, const char* product, const std::string& tmpl)
{
    bool sibling_dist = detect_product() == 3 || detect_product() == 4;
    bool kalmist = strcasecmp(product, "kalmist") == 0;
    bool tindrel = strcasecmp(product, "tindrel") == 0;
    bool sets_too = kalmist || tindrel || strcasecmp(product, "saronel") == 0;
    auto value = [&](const char* name) {
        const char* v = ini_value(pk, name, true);
        return v ? v : "";
    };
    std::string out = std::string("# ") + product + ".ini created by " + PKSETUP_VERSION +
                      " for " + product + ", version " + value("version") + "\n\n";
    size_t at = 0;
    while (at < tmpl.size()) {
        size_t nl = tmpl.find('\n', at);
        size_t end = nl == std::string::npos ? tmpl.size() : nl + 1;
        std::string line = tmpl.substr(at, end - at);
        if (!dropped(line, sets_too)) out += line;
        at = end;
    }
    if (!out.empty() && out.back() != '\n') out += '\n';
    out += "\n\n";
    out += setting("domain", value("domain"));
    out += kalmist ? setting("imaphost", value("imaphost")) : setting("pophost", value("pophost"));
    out += setting("smtphost", value("smtphost"));
    bool wap = tindrel && sibling_dist;
    // The companion serves its WML decks from where its set was copied, in
    // either kit; the main kit's companion keeps the main images.
    bool wap_set = tindrel && *value("wap_templates");
    out += setting("templates", value(wap || wap_set ? "wap_templates" : "templates"));
    out += setting("workarea", value("workarea"));
    out += setting("hbimg", value(wap ? "wap_hbimg" : "hbimg"));
    if (!sibling_dist) {
        out += "# Never change the next line, even if you change pophost\n";
        out += setting("original_pophost", value("pophost"));
    } else {
        out += setting("bulletin_path", value("bulletin_path"));
        out += every(pk, "tpl_set", tindrel ? "wap_tpl_set" : "tpl_set");
        out += every(pk, "allow_host_login", "allow_host_login");
    }
    return out;
}

// write_product_ini - write an installed CGI's settings file
int write_product_ini(ini_context* pk, const char* product, const char* target)
{
    if (!pk || !product || !target) return 0;
    std::string name = std::string(product) + ".ini";
    FILE* f = fopen(name.c_str(), "rbe");
    if (!f) {
        wiz_error("Can't open %s", name.c_str());
        return 0;
    }
    std::string tmpl, line;
    while (wfile_read_line(f, line)) tmpl += line;
    fclose(f);
    std::string text = product_ini_text(pk, product, tmpl);
    // The program reads its settings; only root may change them, so its
    // group (the web server's) may read them and nobody else.
    gid_t group = wiz_owner.set ? wiz_owner.gid : 0;
    if (!wfile_replace(target, text, 0640, 0, group)) {
        wiz_error("Can't open %s", target);
        return 0;
    }
    const char* templates = ini_value(pk, "templates", false);
    if (templates) DoCopy(target, templates, true);
    return 1;
}
