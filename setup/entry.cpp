// entry.cpp - pksetup's command line, the main menu and the finish
//
// A run is one command-line mode or the wizard: the answers are set up
// from the built-in defaults and the answer file, the product and its
// version are found, the menu runs one flow (install and upgrade may hand
// over to each other), the closing messages are shown and the answers are
// saved as "pksetup.dat" for the next run.
#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "setup/fileops.h"
#include "setup/flows.h"
#include "setup/wfile.h"
#include "setup/wizard.h"
#include "setup/wlog.h"
#include "setup/wstr.h"

namespace {

// Support contacts shown under the help texts.
constexpr const char* SUPPORT_GENERAL = "support@fendra.example";
constexpr const char* SUPPORT_DOMAIN = "@support.fendra.example";
// How often install and upgrade may hand over to each other in one run.
constexpr int HANDOVER_MAX = 8;

const char* const products[] = {"fendra", "pelmora", "kalmist", "saronel"};

const std::string RULE(79, '=');
const std::string DASHES(79, '-');

// pk - the answer store
ini_context* pk()
{
    return &wiz.pkvalues;
}

// value - an answer of pkvalues, "" when it has none
std::string value(int row)
{
    const char* v = ini_value_idx(pk(), row);
    return v ? v : "";
}

// put - store an answer by its row
void put(int row, const std::string& v)
{
    ini_add(pk(), pkvalues_table[row].name, v.c_str());
}

// is - whether an answer equals a word in any letter case
bool is(int row, const char* word)
{
    return strcasecmp(value(row).c_str(), word) == 0;
}

// wait_enter - the closing "press enter" of a command-line run
void wait_enter(const char* text)
{
    printf("%s", text);
    fflush(stdout);
    int ch;
    while ((ch = getc(wiz.in)) != EOF && ch != '\n') {
    }
}

// load_answers - the answer file of the working directory, else the
// distributor's suggestions
void load_answers()
{
    const char* file = file_readable("pksetup.dat") ? "pksetup.dat" : "pkdflt.dat";
    wlog_debug("Loading pkvalues from default file");
    errno = 0;
    if (pkvalues_load_trusted(pk(), file)) {
        if (strcmp(file, "pksetup.dat") == 0) wiz.answers_loaded = true;
    } else {
        wiz_error("Can't open file \"%s\": %s", file, strerror(errno ? errno : ENOENT));
    }
}

// form_product - the product: from the answers, the distribution or asked
void form_product()
{
    wlog_debug("Forming product name");
    if (value(PK_PROD_NAME).empty()) {
        if (const char* p = product_name_of(detect_product())) put(PK_PROD_NAME, p);
    }
    while (value(PK_PROD_NAME).empty()) {
        std::string answer = ask_question(40, "pelmora");
        text_lower_ascii(answer);
        for (const char* p : products)
            if (answer == p) put(PK_PROD_NAME, p);
        if (value(PK_PROD_NAME).empty()) printf("Please enter either pelmora, fendra or kalmist");
    }
    wiz.support = value(PK_PROD_NAME) + SUPPORT_DOMAIN;
}

// spool_name - the product's directory name under /var/spool
const char* spool_name(const std::string& product)
{
    if (product == "fendra") return "fendra";
    if (product == "pelmora") return "pelmo";
    if (product == "kalmist") return "kalmist";
    return "saronel";
}

// form_directories - images and templates directories for the product
void form_directories()
{
    if (is(PK_PROD_NAME, "kalmist")) put(PK_HBIMG_DIR, "/home/httpd/html/hbimg/imap");
    else if (is(PK_PROD_NAME, "saronel")) put(PK_HBIMG_DIR, "/home/httpd/html/hbimg/mail");
    wlog_debug("Building template directory");
    if (is(PK_TEMPLATES, "/var/spool"))
        put(PK_TEMPLATES, value(PK_TEMPLATES) + "/" + spool_name(value(PK_PROD_NAME)));
    put(PK_MANUAL, value(PK_TEMPLATES) + "/manuals");
    if (!wiz.answers_loaded) {
        wlog_debug("loading pksetup.dat from templates directory");
        if (pkvalues_load_trusted(pk(), value(PK_TEMPLATES) + "/pksetup.dat"))
            wiz.answers_loaded = true;
    }
}

// banner - the wizard's greeting
void banner()
{
    printf("\n%s\n", RULE.c_str());
    printf("%24s%s\n", "", (std::string("Welcome to ") + PKSETUP_VERSION).c_str());
    printf("%17s%s\n", "", "Setup wizard for fendra, pelmora, kalmist and saronel");
    printf("%s\n\n", RULE.c_str());
}

// run_flows - one flow, with the hand-overs between install and upgrade
int run_flows(int flow)
{
    wlog_debug("Change replace ini to FALSE");
    put(PK_REPLACE_INI, "FALSE");
    for (int turn = 0; turn < HANDOVER_MAX; turn++) {
        int r;
        switch (flow) {
        case FLOW_INSTALL: r = pkinstall_main(pk()); break;
        case FLOW_UPGRADE: r = pkupgrade_main(pk()); break;
        case FLOW_CUSTOM: r = customise_product(pk()); break;
        default: r = remove_product(pk()); break;
        }
        if (r == -1 && flow == FLOW_INSTALL) flow = FLOW_UPGRADE;
        else if (r == -2 && flow == FLOW_UPGRADE) flow = FLOW_INSTALL;
        else return r > 0 ? 1 : 0;
    }
    wiz_error("Too many changes between install and upgrade; stopping");
    return 0;
}

// menu_choice - the menu until a flow is chosen; 0 for quit
int menu_choice()
{
    const std::string product = value(PK_PROD_NAME), version = value(PK_VERSION);
    for (;;) {
        printf("Options:\n");
        printf(" 1 Install %s, version %s\n", product.c_str(), version.c_str());
        printf(" 2 Upgrade from earlier version of %s to %s, version %s\n", product.c_str(),
               product.c_str(), version.c_str());
        printf(" 3 Remove %s and associated files\n", product.c_str());
        printf(" 4 Quit without %s\n", value(PK_ACTION).c_str());
        // The action "custom" would suggest 3, which the menu offers as
        // Remove: Enter must never start a removal, so Quit is suggested.
        std::string def = value(PK_ACTION);
        if (def == "custom" || def == "3") def = "4";
        int choice = atoi(ask_question(43, def.c_str()).c_str());
        bool in_templates = is_cwd(value(PK_TEMPLATES).c_str());
        if (choice == 1 || choice == 2) {
            if (in_templates) {
                wiz_info("This function cannot be run from within the templates directory\n");
                continue;
            }
            wlog_debug(choice == 1 ? "Case 1: Install product" : "Case 2: Upgrade product");
            if (!file_readable((product + ".cgi").c_str())) {
                wiz_error("Cannot find source files\n");
                continue;
            }
            printf(choice == 1 ? "Installing %s, version %s\n" : "Upgrading %s to version %s\n",
                   product.c_str(), version.c_str());
            return choice == 1 ? FLOW_INSTALL : FLOW_UPGRADE;
        }
        if (choice == 3) {
            wlog_debug("Case 4: Remove product");
            return FLOW_REMOVE;
        }
        if (choice == 4) return 0;
        printf("That is not a valid choice, please choose again\n");
    }
}

// save_answers - the answers for the next run, in the working directory
// and in the templates directory
void save_answers()
{
    if (is(PK_ACTION, "custom") || is(PK_ACTION, "remove")) return;
    wlog_debug("Save pkvalues to default file");
    ini_remove_all(pk(), is(PK_PROD_NAME, "kalmist") ? "pophost" : "imaphost");
    if (ini_write(pk(), "pksetup.dat", PKSETUP_VERSION))
        copy_private("pksetup.dat", value(PK_INSTALL_DIR).c_str());
}

}  // namespace

// product_name_of - the product of a detect_product result, or null
const char* product_name_of(int detected)
{
    return detected >= 1 && detected <= 4 ? products[detected - 1] : nullptr;
}

// detect_product - the product whose program is in the working directory
int detect_product()
{
    for (int i = 0; i < 4; i++)
        if (file_readable((std::string(products[i]) + ".cgi").c_str())) return i + 1;
    return 0;
}

// setup_menu - the wizard: answers, product, version, menu and one flow
int setup_menu()
{
    wlog_debug("Loading pkvalues defaults");
    ini_init(pk(), wlog_error, wlog_debug);
    ini_attach_tables(pk(), pkvalues_table, pkvalues_replace);
    static const struct { int row; const char* value; } defaults[] = {
        {PK_CGI_PATH, "/home/httpd/cgi-bin"}, {PK_HBIMG_DIR, "/home/httpd/html/hbimg"},
        {PK_TEMPLATES, "/var/spool"},         {PK_OP_SYSTEM, "UNIX"},
        {PK_ACTION, "install"},               {PK_HBIMG, "/hbimg"},
        {PK_DEL_USERS, "FALSE"},              {PK_REPLACE_TMPLTS, "FALSE"},
        {PK_REPLACE_INI, "FALSE"},            {PK_POPHOST, "pop.your.domain"},
        {PK_IMAPHOST, "imap.your.domain"},    {PK_SMTPHOST, "smtp.your.domain"},
        {PK_DOMAIN, "your.domain"},           {PK_LOG_LVL, "INFO"},
        {PK_WML_NAME, "tindrel"},             {PK_WML, "NO"}};
    for (const auto& d : defaults) put(d.row, d.value);
    load_answers();
    form_product();
    form_directories();
    wlog_debug("Getting cgi_name");
    if (value(PK_CGI_NAME).empty()) put(PK_CGI_NAME, value(PK_PROD_NAME));
    wlog_debug("Getting version #");
    // An installed program may carry another name than the distribution's:
    // then the distribution's own program is asked.
    int probe = file_readable((value(PK_CGI_NAME) + ".cgi").c_str()) ? PK_CGI_NAME : PK_PROD_NAME;
    if (!get_cgi_version(pk(), probe))
        put(PK_VERSION, ask_question(41, nullptr, value(PK_PROD_NAME).c_str()));
    banner();
    if (is_cwd(value(PK_TEMPLATES).c_str())) put(PK_ACTION, "custom");
    int flow = menu_choice();
    if (!flow) {
        ini_free(pk());
        printf("\n----------------------------------------------------------\nGoodbye\n\n");
        return 0;
    }
    bool ok = run_flows(flow);
    for (const char* name : {"replace_tmplts", "replace_ini", "del_users", "separator"})
        ini_remove(pk(), name);
    ini_remove_all(pk(), "body_add");
    ini_remove_all(pk(), "set");
    setup_finish(ok);
    if (is(PK_ACTION, "install")) put(PK_ACTION, "upgrade");
    save_answers();
    wlog_debug("Clear pkvalues");
    ini_free(pk());
    return 1;
}

// setup_finish - the closing messages; the log is kept with the templates
void setup_finish(bool ok)
{
    if (!is(PK_ACTION, "remove")) {
        wlog_debug("Copy pksetup.log");
        if (!copy_private("pksetup.log", value(PK_INSTALL_DIR).c_str()))
            wlog_debug("Copy pksetup.log failed");
    }
    printf("\n\n%s\n", DASHES.c_str());
    if (is(PK_ACTION, "custom")) {
        printf("Good-bye\n");
        return;
    }
    wiz_info(ok ? "%s successful\n" : "%s unsuccessful\n", value(PK_ACTION).c_str());
    wlog_info("* pksetup finished *");
}

// make_defaults_file - "-make": a file of suggested answers for distributors
int make_defaults_file()
{
    ini_init(pk(), wlog_error, wlog_debug);
    ini_attach_tables(pk(), pkvalues_table, nullptr);
    put(PK_POPHOST, "pop.your.domain");
    put(PK_IMAPHOST, "imap.your.domain");
    put(PK_SMTPHOST, "smtp.your.domain");
    put(PK_DOMAIN, "your.domain");
    printf("To create a file of defaults for use in pksetup, answer the following questions\n");
    printf("Notes: Suggestions are shown in square brackets [thus]\n");
    printf("       Just press Enter to accept suggestion.\n");
    printf("%s\n", DASHES.c_str());
    put(PK_VERSION, ask_question(33, nullptr));
    put(PK_PROD_NAME, ask_question(34, "pelmora"));
    put(PK_OP_SYSTEM, ask_question(35, value(PK_OP_SYSTEM).c_str()));
    bool nt = is(PK_OP_SYSTEM, "nt");
    std::string product = value(PK_PROD_NAME);
    put(PK_CGI_PATH, nt ? "\\inetpub\\scripts" : "/home/httpd/cgi-bin");
    put(PK_HBIMG_DIR, nt ? "\\inetpub\\wwwroot\\hbimg" : "/home/httpd/html/hbimg");
    const char* spool = product == "fendra" || product == "pelmora" || product == "kalmist"
                            ? spool_name(product)
                            : "saronel";
    put(PK_TEMPLATES, (nt ? std::string("\\") : std::string("/var/spool/")) + spool);
    bool imap = product == "kalmist";
    if (ask_question(19, "NO") == "TRUE") {
        put(PK_TEMPLATES, ask_question(14, value(PK_TEMPLATES).c_str()));
        put(PK_HBIMG_DIR, ask_question(8, value(PK_HBIMG_DIR).c_str()));
        put(PK_CGI_PATH, ask_question(2, value(PK_CGI_PATH).c_str()));
    }
    if (ask_question(20, "NO") == "TRUE") {
        put(PK_DOMAIN, ask_question(36, value(PK_DOMAIN).c_str()));
        std::string mail = "mail." + value(PK_DOMAIN);
        if (imap) put(PK_IMAPHOST, ask_question(38, mail.c_str()));
        else put(PK_POPHOST, ask_question(37, mail.c_str()));
        std::string pop = value(PK_POPHOST);
        text_lower_ascii(pop);
        put(PK_POPHOST, pop);
        std::string smtp = (pop.compare(0, 3, "pop") == 0 ? "smtp." : "mail.") + value(PK_DOMAIN);
        put(PK_SMTPHOST, ask_question(39, smtp.c_str()));
    }
    ini_remove_all(pk(), imap ? "pophost" : "imaphost");
    put(PK_WML, ask_question(32, "NO", value(PK_WML_NAME).c_str()));
    std::string file = ask_question(58, ("pkdflt_" + value(PK_OP_SYSTEM) + ".dat").c_str());
    size_t dot = file.find('.');
    if (dot == std::string::npos) file += ".dat";
    else if (strcasecmp(file.c_str() + dot + 1, "dat") != 0) {
        wiz_info("%s not valid: pksetup will only read .dat files", file.c_str());
        ini_free(pk());
        return 0;
    }
    if (!ini_write(pk(), file.c_str(), PKSETUP_VERSION)) {
        wiz_error("cannot write to %s\n", file.c_str());
        ini_free(pk());
        return 0;
    }
    wiz_info("%s saved\n", file.c_str());
    wlog_debug("Clear pkvalues");
    ini_free(pk());
    return 1;
}

// pksetup_main - the command line of pksetup
int pksetup_main(int argc, char** argv)
{
    wlog_set_level(WLOG_INFO);
    if (!inilog(".", "pksetup")) printf("Error: log file cannot be opened\n");
    rotate_logs();
    wiz.support = SUPPORT_GENERAL;
    wlog_info("* %s started *", PKSETUP_VERSION);
    if (argc > 2) {
        wiz_error("Too many command line arguments");
        hlp_show("ARG_HELP");
        wait_enter("Please press enter to quit...\n");
        wlog_close();
        return 0;
    }
    if (argc == 2) {
        std::string arg = argv[1];
        text_lower_ascii(arg);
        if (arg == "-make" || arg == "/make") make_defaults_file();
        else if (arg == "-header" || arg == "/header") {
            tpl_write_headers();
            tpl_write_checksums();
        } else if (arg == "-checksum" || arg == "/checksum") tpl_write_checksums();
        else if (arg == "?" || arg == "help") {
            hlp_show("ARG_HELP");
            wlog_close();
            return 0;
        } else if (arg == "-debug") {
            wlog_info("Logging set to DEBUG.");
            wlog_set_level(WLOG_DEBUG);
            setup_menu();
        } else if (arg == "-version") printf("%s\n", PKSETUP_VERSION);
        else {
            wiz_error("Invalid Argument");
            hlp_show("ARG_HELP");
            wlog_close();
            return 1;
        }
    } else {
        setup_menu();
    }
    wait_enter("\nPlease press enter to quit...\n");
    wlog_close();
    return 0;
}
