// install.cpp - the install flow: questions, review, and putting the
// product from the distribution (the working directory) onto the server
//
// The questions run in passes until the administrator accepts the review;
// the first pass looks for an installed product (and offers the upgrade
// flow), loads its settings as defaults and suggests the images URL and
// the hosts. The run creates the directories, copies templates, images,
// scripts and the program, writes the settings file, keeps the original
// templates on request, removes the unpacked distribution on request and
// names the URL of the installed program. The program, its settings file
// and the URL all carry the answered `cgi_name`.
#include <netdb.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "setup/fileops.h"
#include "setup/flows.h"
#include "setup/install.h"
#include "setup/wfile.h"
#include "setup/wizard.h"
#include "setup/wlog.h"
#include "setup/wstr.h"

namespace {

const std::string DASHES(79, '-');

// Document roots of the usual web server set-ups, longest first.
const char* const DOCUMENT_ROOTS[] = {"/var/www/html", "/srv/www/htdocs", "/usr/local/www/data",
                                      "/var/www/htdocs", "/home/httpd/html", "/var/www"};

// The flow's own record of having loaded the templates' answer file.
bool install_answers_loaded = false;

// The default template set kept by the questions for the end of them.
struct kept_set {
    bool have = false;
    std::string templates, hbimg;
};

}  // namespace

// flow_notes - the notes printed before a flow's questions
void flow_notes()
{
    printf("Notes: Defaults are shown [thus], just press enter to accept default\n");
    printf("       Type 'q' then press enter to quit at anytime\n");
    printf("       Type '?' then press enter at any time for help on a particular question\n");
    printf("       All directory names must be entered from the root\n");
}

// images_dir - the images directory, never the templates directory
std::string images_dir(ini_context* pk, int question)
{
    for (;;) {
        std::string answer = ask_question(question, pk_str(pk, PK_HBIMG_DIR).c_str());
        if (answer != pk_str(pk, PK_TEMPLATES)) return answer;
        printf("For efficiency, %s now source graphic and wav files from an images directory\n",
               pk_str(pk, PK_PROD_NAME).c_str());
        printf("that can be accessed from the cgi.\n");
        printf("Please enter a directory with such a path. For more information type '?' then "
               "press enter.\n");
    }
}


// sibling_kit - kalmist or saronel, with sets, common files and images
bool sibling_kit(ini_context* pk)
{
    std::string p = pk_str(pk, PK_PROD_NAME);
    return strcasecmp(p.c_str(), "kalmist") == 0 || strcasecmp(p.c_str(), "saronel") == 0;
}

// load_installed - the installed CGI's settings as defaults of the host
// questions and the images URL, then the answer file of its templates
// directory (once per flow); the answered CGI directory and program name
// win. The settings file belongs to the web server's user, so nothing in
// it may choose where root writes, what it runs or what it removes: its
// directories and names never enter the answers. Its templates directory
// serves only to find the wizard's own answer file there, which counts
// only when it is root's and nobody else may write it.
int load_installed(ini_context* pk, bool& answers_loaded, const char* debug_ini,
                   const char* debug_dat)
{
    std::string cgi_path = pk_str(pk, PK_CGI_PATH), cgi_name = pk_str(pk, PK_CGI_NAME);
    std::string ini = cgi_path + "/" + cgi_name + ".ini";
    ini_context installed;
    ini_init(&installed, wlog_error, wlog_debug);
    int r = ini_load_product(&installed, ini.c_str());
    if (r) {
        wlog_debug("%s", debug_ini);
        for (int row : {PK_DOMAIN, PK_POPHOST, PK_IMAPHOST, PK_SMTPHOST, PK_HBIMG})
            if (const char* v = ini_value(&installed, pkvalues_table[row].name, false))
                pk_put(pk, row, v);
        const char* templates = ini_value(&installed, "templates", false);
        if (!answers_loaded && templates && path_is_rooted(templates)) {
            wlog_debug("%s", debug_dat);
            if (pkvalues_load_trusted(pk, std::string(templates) + "/pksetup.dat"))
                answers_loaded = true;
        }
    }
    ini_free(&installed);
    // In the CGI's own file `cgi_path` is a URL; the wizard's is a directory.
    // The program found under the answered name keeps that name, whatever
    // an older answer file says.
    pk_put(pk, PK_CGI_PATH, cgi_path);
    pk_put(pk, PK_CGI_NAME, cgi_name);
    return r;
}

// relative_images_url - the URL of the images directory, seen from the
// document root beside the CGI directory
std::string relative_images_url(ini_context* pk)
{
    std::string cgi = pk_str(pk, PK_CGI_PATH), img = pk_str(pk, PK_HBIMG_DIR);
    cgi = path_skip_drive(cgi.c_str());
    img = path_skip_drive(img.c_str());
    // Images under a document root that web servers use (Debian's lighttpd
    // and Apache serve /var/www/html, beside no CGI directory) are served
    // from the rest of their path.
    for (const char* root : DOCUMENT_ROOTS) {
        size_t n = strlen(root);
        if (img.compare(0, n, root) != 0 || (img.size() > n && img[n] != '/')) continue;
        std::string rest = img.substr(n);
        return rest.empty() ? "/" : rest.substr(0, WIZ_TEXT_MAX);
    }
    if (!cgi.empty() && cgi.back() == '/') cgi.pop_back();
    int skip = 1;
    for (size_t i = 0; i < cgi.size(); i++)
        if (cgi[i] == '/' && img.compare(0, i, cgi, 0, i) == 0) skip++;
    size_t at = 0;
    for (int n = 0; n < skip && at != std::string::npos; n++) {
        at = img.find('/', at);
        if (at != std::string::npos) at++;
    }
    std::string rest = at == std::string::npos ? "" : img.substr(at);
    return ("/" + rest).substr(0, WIZ_TEXT_MAX);
}

// review_answers - the answers shown; 1 when the administrator wants changes
int review_answers(ini_context* pk)
{
    printf("\n\n%s\n", DASHES.c_str());
    printf("pksetup is ready to %s %s, to version %s\nusing the following answers:\n\n",
           pk_str(pk, PK_ACTION).c_str(), pk_str(pk, PK_PROD_NAME).c_str(),
           pk_str(pk, PK_VERSION).c_str());
    printf("Directories\n");
    printf("webserver directory: %s\n", pk_str(pk, PK_CGI_PATH).c_str());
    printf("images directory:    %s\n", pk_str(pk, PK_HBIMG_DIR).c_str());
    printf("templates directory: %s\n", pk_str(pk, PK_TEMPLATES).c_str());
    printf("work area:           %s\n", pk_str(pk, PK_WORKAREA).c_str());
    printf("web server's user:   %s\n", wiz_owner.name.c_str());
    bool kalmist = pk_is(pk, PK_PROD_NAME, "kalmist");
    if (kalmist) printf("manuals directory:   %s\n\n", pk_str(pk, PK_MANUAL).c_str());
    bool new_ini = pk_is(pk, PK_REPLACE_INI, "TRUE");
    if (pk_is(pk, PK_ACTION, "upgrade")) {
        printf("Rules\n");
        printf(pk_is(pk, PK_REPLACE_TMPLTS, "TRUE") ? "templates WILL be overwritten\n\n"
                                                    : "templates WILL NOT be overwritten\n\n");
        printf(new_ini ? "ini file WILL be overwritten using the following "
                       : "ini file WILL NOT be overwritten\n\n");
    }
    if (new_ini) {
        printf("ini file settings\n");
        if (kalmist) printf("imap host:           %s\n", pk_str(pk, PK_IMAPHOST).c_str());
        else printf("pop host:            %s\n", pk_str(pk, PK_POPHOST).c_str());
        printf("smtp host:           %s\n", pk_str(pk, PK_SMTPHOST).c_str());
        printf("domain name:         %s\n", pk_str(pk, PK_DOMAIN).c_str());
        printf("relative images URL: %s\n\n", pk_str(pk, PK_HBIMG).c_str());
    }
    return ask_question(27, "NO") == "FALSE" ? 0 : 1;
}

// take_set_list - every value of a name, taken out of pkvalues
std::vector<std::string> take_set_list(ini_context* pk, const char* name)
{
    std::vector<std::string> values;
    for (const char* v = ini_value(pk, name, false); v; v = ini_value_next(pk, name))
        values.emplace_back(v);
    ini_remove_all(pk, name);
    return values;
}

// build_set_list - template-set lines for the set directories of a
// distribution directory, the default set first; false when there is none
bool build_set_list(ini_context* pk, const char* set_dir, std::string& templates,
                    std::string& hbimg)
{
    std::vector<std::string> names;
    wild_find_in(set_dir, "*", names);
    int n = 0, default_set = 1;
    const char* name_used = nullptr;
    for (const std::string& name : names) {
        if (name == "common" || !dir_exists((std::string(set_dir) + "/" + name).c_str())) continue;
        n++;
        if (strcasecmp(name.c_str(), "marble") == 0 || strcasecmp(name.c_str(), "wml") == 0)
            default_set = n;
        name_used = name.find("wap") != std::string::npos ? "wap_tpl_set" : "tpl_set";
        char line[WIZ_TEXT_MAX + 1];
        snprintf(line, sizeof line, "%d %s%c%s %s/%s %s Set", n, pk_str(pk, PK_TEMPLATES).c_str(),
                 '/', name.c_str(), pk_str(pk, PK_HBIMG).c_str(), name.c_str(), name.c_str());
        ini_add(pk, name_used, line);
    }
    pk_put(pk, PK_INSTALL_DIR, pk_str(pk, PK_TEMPLATES));
    if (!name_used) return false;
    bool found = false;
    for (const char* which : {"tpl_set", "wap_tpl_set"}) {
        std::vector<std::string> lines = take_set_list(pk, which);
        // The default set's line goes first; its paths become the result.
        for (const std::string& line : lines)
            if (atoi(line.c_str()) == default_set) {
                ini_add(pk, which, line.c_str());
                size_t a = line.find(' '), b = line.find(' ', a + 1), c = line.find(' ', b + 1);
                templates = line.substr(a + 1, b - a - 1);
                hbimg = line.substr(b + 1, c - b - 1);
                found = true;
            }
        for (const std::string& line : lines)
            if (atoi(line.c_str()) != default_set) ini_add(pk, which, line.c_str());
    }
    return found;
}

// copy_template_sets - every set directory of a source into a target, with
// the source's common files copied into each
int copy_template_sets(const char* source, const char* target, bool skip_words, bool overwrite)
{
    std::vector<std::string> names, sets;
    wild_find_in(source, "*", names);
    for (const std::string& name : names) {
        std::string from = std::string(source) + "/" + name;
        if (name == "common" || !dir_exists(from.c_str())) continue;
        std::string to = std::string(target) + "/" + name;
        if (!subdir_made(to)) return 0;
        if (!copy_dir_matching(from.c_str(), "*", to.c_str(), overwrite)) return 0;
        sets.push_back(to);
    }
    std::string common = std::string(source) + "/common";
    std::vector<std::string> files;
    if (dir_exists(common.c_str())) wild_find_in(common.c_str(), "*", files);
    for (const std::string& file : files) {
        std::string from = common + "/" + file;
        if (dir_exists(from.c_str()) || (skip_words && file == "words.dat")) continue;
        for (const std::string& set : sets)
            if (!DoCopy(from.c_str(), set.c_str(), overwrite)) return 0;
    }
    return 1;
}

// copy_shared_file - files of the templates directory into its set directories
void copy_shared_file(const char* templates, const char* prefix, const char* files)
{
    if (!templates || !prefix || !files) return;
    std::vector<std::string> names;
    wild_find_in(templates, "*", names);
    std::string list = files;
    for (const std::string& name : names) {
        if (name.compare(0, strlen(prefix), prefix) != 0) continue;
        std::string into = std::string(templates) + "/" + name;
        size_t at = 0;
        while (at < list.size()) {
            size_t end = list.find_first_of(", ", at);
            std::string file = list.substr(at, end == std::string::npos ? end : end - at);
            at = end == std::string::npos ? list.size() : end + 1;
            if (file.empty()) continue;
            std::string from = std::string(templates) + "/" + file;
            if (!DoCopy(from.c_str(), into.c_str(), true))
                wiz_error("Error copying %s->%s", from.c_str(), into.c_str());
        }
    }
}

// host_questions - the mail domain and hosts of the CGI
void host_questions(ini_context* pk, bool first)
{
    wlog_debug("ini questions");
    pk_put(pk, PK_DOMAIN, ask_question(46, pk_str(pk, PK_DOMAIN).c_str()));
    if (first) {
        std::string domain = pk_str(pk, PK_DOMAIN);
        bool numeric = domain.find_first_not_of("0123456789.") == std::string::npos;
        std::string host = numeric ? domain : "mail." + domain;
        for (int row : {PK_POPHOST, PK_IMAPHOST, PK_SMTPHOST}) pk_put(pk, row, host);
    }
    std::string host;
    if (pk_is(pk, PK_PROD_NAME, "kalmist")) {
        host = ask_question(48, pk_str(pk, PK_IMAPHOST).c_str());
        pk_put(pk, PK_IMAPHOST, host);
    } else {
        host = ask_question(47, pk_str(pk, PK_POPHOST).c_str());
        pk_put(pk, PK_POPHOST, host);
    }
    pk_put(pk, PK_SMTPHOST, host);
    bool kalmist = pk_is(pk, PK_PROD_NAME, "kalmist");
    if (kalmist || pk_is(pk, PK_PROD_NAME, "saronel")) {
        if (ask_question(57, "no", kalmist ? "IMAP" : "POP3") == "TRUE") {
            printf("Enter a host and press enter, enter a . to finish\n");
            std::string line;
            while (wfile_read_line(wiz.in, line)) {
                while (!line.empty() && strchr("\r\n\t ", line.back())) line.pop_back();
                if (line == ".") break;
                if (!line.empty()) ini_add(pk, "allow_host_login", line.c_str());
            }
        }
    }
    pk_put(pk, PK_SMTPHOST, ask_question(49, pk_str(pk, PK_SMTPHOST).c_str()));
}

// install_questions - the questions in passes; 0 to switch to the upgrade
int install_questions(ini_context* pk)
{
    bool first = true;
    kept_set kept;
    const std::string product = pk_str(pk, PK_PROD_NAME);
    for (;;) {
        printf("%s\n", DASHES.c_str());
        printf("Please answer the following questions so I can setup %s\ncorrectly on your "
               "system\n", product.c_str());
        flow_notes();
        printf("       There will be the option to change any answers at the end\n");
        printf("%s\n", DASHES.c_str());
        wlog_debug("CGI path");
        pk_put(pk, PK_CGI_PATH, ask_question(0, pk_str(pk, PK_CGI_PATH).c_str()));
        if (first) {
            std::string old = pk_str(pk, PK_CGI_PATH) + "/" + pk_str(pk, PK_CGI_NAME) + ".cgi";
            if (file_readable(old.c_str())) {
                printf("\npksetup has found an old version of %s in this directory", product.c_str());
                wlog_debug("switch to upgrade?");
                if (ask_question(18, "YES") == "TRUE") return 0;
            }
            load_installed(pk, install_answers_loaded, "load pkvalues from ini file",
                           "load pkvalues from ini setting of templates directory");
        }
        if (sibling_kit(pk)) {
            pk_put(pk, PK_TEMPLATES, pk_str(pk, PK_INSTALL_DIR));
            ini_remove_all(pk, "tpl_set");
        }
        wlog_debug("Templates directory");
        pk_put(pk, PK_TEMPLATES, ask_question(10, pk_str(pk, PK_TEMPLATES).c_str()));
        pk_put(pk, PK_WORKAREA, pk_str(pk, PK_TEMPLATES));
        // What the wizard writes into is this run's answer, never an older
        // record's.
        pk_put(pk, PK_INSTALL_DIR, pk_str(pk, PK_TEMPLATES));
        if (sibling_kit(pk)) {
            if (!pk_str(pk, PK_TEMPLATES).empty()) {
                pk_put(pk, PK_MANUAL, pk_str(pk, PK_TEMPLATES) + "/manuals");
                pk_put(pk, PK_BULLETIN_PATH, pk_str(pk, PK_TEMPLATES) + "/bulletins");
            }
            pk_put(pk, PK_MANUAL, ask_question(12, pk_str(pk, PK_MANUAL).c_str()));
            pk_put(pk, PK_BULLETIN_PATH, ask_question(13, pk_str(pk, PK_BULLETIN_PATH).c_str()));
        }
        wlog_debug("hbimg directory");
        pk_put(pk, PK_HBIMG_DIR, images_dir(pk, 4));
        std::string url = first ? relative_images_url(pk) : pk_str(pk, PK_HBIMG);
        pk_put(pk, PK_HBIMG, ask_question(44, url.c_str()));
        if (sibling_kit(pk)) kept.have = build_set_list(pk, "./tpl", kept.templates, kept.hbimg);
        host_questions(pk, first);
        wlog_debug("WML Support?");
        pk_put(pk, PK_WML, ask_question(32, pk_str(pk, PK_WML).c_str(),
                                        pk_str(pk, PK_WML_NAME).c_str()));
        if (pk_is(pk, PK_WML, "TRUE")) {
            std::string t, h;
            if (build_set_list(pk, "./wap", t, h)) {
                pk_put(pk, PK_WAP_TEMPLATES, t);
                pk_put(pk, PK_WAP_HBIMG, h);
            }
        }
        ask_file_owner();
        wlog_debug("Action install");
        pk_put(pk, PK_ACTION, "install");
        pk_put(pk, PK_REPLACE_INI, "TRUE");
        pk_put(pk, PK_REPLACE_TMPLTS, "TRUE");
        if (!review_answers(pk)) break;
        first = false;
    }
    if (kept.have) {
        pk_put(pk, PK_TEMPLATES, kept.templates);
        pk_put(pk, PK_HBIMG, kept.hbimg);
    }
    return 1;
}

// closing_texts - the result lines of an install or an upgrade
void closing_texts(ini_context* pk, const char* what, bool ok)
{
    printf("\n%s\n", DASHES.c_str());
    printf("%s %s.\n\n", what, ok ? "successful" : "unsuccessful");
    std::string dir = pk_str(pk, PK_INSTALL_DIR);
    printf("A log of the %s can be found \"%s%cpksetup.log\".\n",
           strcmp(what, "Installation") == 0 ? "installation" : "upgrade", dir.c_str(), '/');
    printf("All setup information has been written to pksetup.dat which has been saved in\n");
    printf("\"%s\" for use in future upgrades.\n\n", dir.c_str());
}

// delete_distribution - question 22 and the removal of the unpacked files
bool delete_distribution(ini_context* pk, const char* debug_text)
{
    if (is_cwd(pk_str(pk, PK_INSTALL_DIR).c_str())) return true;
    wlog_debug("Delete temp ?");
    if (ask_question(22, "YES") != "TRUE") return true;
    wlog_debug("%s", debug_text);
    printf("\nDeleting temporary files");
    return remove_work_files(pk, "*") != 0;
}

// web_host - the name under which this machine's web server answers: its
// full host name (the mail domain names the mail servers, not this one)
std::string web_host()
{
    char name[256] = "";
    if (gethostname(name, sizeof name - 1) != 0 || !*name) return "localhost";
    std::string host = name;
    addrinfo hints{}, *found = nullptr;
    hints.ai_flags = AI_CANONNAME;
    if (host.find('.') == std::string::npos && getaddrinfo(name, nullptr, &hints, &found) == 0) {
        if (found && found->ai_canonname && *found->ai_canonname) host = found->ai_canonname;
        freeaddrinfo(found);
    }
    return host;
}

// show_url - where the installed program answers
void show_url(ini_context* pk, const char* verb)
{
    std::string product = pk_str(pk, PK_PROD_NAME);
    printf("\n\nThank-you for %s %s\n\n", verb, product.c_str());
    printf("To connect to %s enter the following URL on your web browser\n\n", product.c_str());
    std::string cgi_path = path_strip_slash(pk_str(pk, PK_CGI_PATH).c_str());
    printf("    http://%s/%s/%s.%s\n", web_host().c_str(), path_last_part(cgi_path.c_str()),
           pk_str(pk, PK_CGI_NAME).c_str(), "cgi");
}

// install_run - put the product onto the server
int install_run(ini_context* pk)
{
    get_file_owner();
    const std::string product = pk_str(pk, PK_PROD_NAME), install_dir = pk_str(pk, PK_INSTALL_DIR);
    const std::string cgi_path = pk_str(pk, PK_CGI_PATH), hbimg_dir = pk_str(pk, PK_HBIMG_DIR);
    const std::string cgi_name = pk_str(pk, PK_CGI_NAME);
    bool wml = pk_is(pk, PK_WML, "TRUE"), sibling = sibling_kit(pk);
    if (!dir_made(install_dir, DIR_WEB)) return 0;
    if (sibling && (!dir_made(pk_str(pk, PK_MANUAL), DIR_WEB) ||
                    !dir_made(install_dir + "/img", DIR_WEB) ||
                    !dir_made(pk_str(pk, PK_BULLETIN_PATH), DIR_WEB)))
        return 0;
    if (!dir_made(hbimg_dir, DIR_PUBLIC)) return 0;
    bool ok = true;
    wlog_debug("Copying template files");
    printf("\nCopying template files");
    if (sibling) {
        ok &= copy_template_sets("./tpl", install_dir.c_str(), false) != 0;
        if (wml) ok &= copy_template_sets("./wap", install_dir.c_str(), false) != 0;
        wlog_debug("Copying graphic and wav files");
        printf("\nCopying graphic and wav files");
        ok &= copy_template_sets("./img", hbimg_dir.c_str(), false) != 0;
        ok &= copy_template_sets("./img", (install_dir + "/img").c_str(), false) != 0;
        wlog_debug("Copying manual files");
        printf("\nCopying manual files");
        ok &= copy_dir_matching("./manuals", "*", pk_str(pk, PK_MANUAL).c_str(), true) != 0;
    } else {
        ok &= copy_matching("*", install_dir.c_str(), true) != 0;
        copy_shared_file(install_dir.c_str(), "tpl_", "words.dat");
        ok &= copy_dir_matching("./tpl", "*", install_dir.c_str(), true) != 0;
        // The WML companion serves its decks from where its set lands, the
        // set's own directory of the templates (as its settings say).
        if (wml) ok &= copy_template_sets("./wap", install_dir.c_str(), false) != 0;
        wlog_debug("Copying graphic and wav files");
        printf("\nCopying graphic and wav files");
        for (const char* pat : {"*.jpg", "*.wav", "*.gif"})
            ok &= copy_dir_matching("./tpl", pat, hbimg_dir.c_str(), true) != 0;
        wlog_debug("Copy vbs and js files.");
        printf("\nCopying VBS and JS files");
        for (const char* pat : {"*.vbs", "*.js"}) ok &= copy_matching(pat, hbimg_dir.c_str(), true) != 0;
    }
    wlog_debug("Copying cgi files");
    printf("\nCopying cgi files");
    ok &= copy_program_to((product + ".cgi").c_str(), (cgi_path + "/" + cgi_name + ".cgi").c_str(),
                          true) != 0;
    wlog_debug("Creating ini file");
    printf("\nCreating %s.ini file", cgi_name.c_str());
    ok &= write_product_ini(pk, product.c_str(), (cgi_path + "/" + cgi_name + ".ini").c_str()) != 0;
    if (wml) {
        std::string wml_name = pk_str(pk, PK_WML_NAME);
        ok &= copy_program_to((product + ".cgi").c_str(),
                              (cgi_path + "/" + wml_name + ".cgi").c_str(), true) != 0;
        printf("\nCreating %s.ini file", wml_name.c_str());
        ok &= write_product_ini(pk, "tindrel", (cgi_path + "/" + wml_name + ".ini").c_str()) != 0;
    }
    closing_texts(pk, "Installation", ok);
    printf("You may wish to customize the template and .ini files.  If you do, it is\n");
    printf("advisable to keep a copy of the original templates.\n");
    if (ask_question(21, "YES", install_dir.c_str(), '/', "") == "TRUE") {
        wlog_debug("Copy originals");
        std::string originals = install_dir + "/originals";
        if (!dir_made(originals, DIR_WEB)) return 0;
        printf("Copying original template files");
        if (sibling) {
            if (!dir_made(originals + "/tpl", DIR_WEB) || !dir_made(originals + "/wap", DIR_WEB))
                return 0;
            ok &= copy_dir_matching("./tpl", "*", (originals + "/tpl").c_str(), true) != 0;
            ok &= copy_dir_matching("./wap", "*", (originals + "/wap").c_str(), true) != 0;
        } else {
            ok &= copy_dir_matching("./tpl", "*.tpl", originals.c_str(), true) != 0;
        }
        printf("\nCopy complete.\n");
    }
    if (!delete_distribution(pk, "Removed temporary files")) ok = false;
    show_url(pk, "installing");
    return ok ? 1 : 0;
}

// pkinstall_main - the install flow; -1 hands over to the upgrade flow
int pkinstall_main(ini_context* pk)
{
    wlog_debug("pkinstall_main()");
    if (!install_questions(pk)) return -1;
    printf("\nPlease wait while pksetup %ss %s\n", pk_str(pk, PK_ACTION).c_str(),
           pk_str(pk, PK_PROD_NAME).c_str());
    return install_run(pk);
}
