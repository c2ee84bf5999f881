// wizard.h - pksetup, the console wizard that installs, upgrades and
// removes the web mail CGI on a server
//
// The wizard talks to the administrator only through the numbered rows of
// `question_table`: `ask_question` shows a row's prompt with its default in
// square brackets and returns the answer, yes/no answers made "TRUE" or
// "FALSE"; "q" (or the end of standard input) ends the program at once and
// "?" shows the row's section of the help file "hbsetup.hlp". Every answer
// lives in `pkvalues`, a settings list (ini.h) with the 32 named rows of
// `pkvalues_table`, saved as "pksetup.dat" after a flow ran.
//
//   pksetup_main(argc, argv)     the command line, then the menu
//   setup_menu()                 answers, product, version, menu, a flow
//   detect_product()             1..4 by the program in the working
//                                directory, 0 for none
//   setup_finish(ok)             closing messages, the log kept
//   make_defaults_file()         "-make": a file of suggested answers
//   ask_question(n, def, ...)    one question; the answer
//   wiz_error / wiz_info         print and log ("Error: " in front)
//   get_cgi_version(pk, row)     runs "./NAME.cgi -version"; 1 when the
//                                version was stored
//   hlp_show(key)                a help section on the console
//   wild_find(pat, names)        matching names of the working directory
//   wild_find_in(dir, pat, names)
//   list_match_trim(list, name)  a comma list of patterns, "!" negates,
//                                the last match decides
//   is_cwd(dir)                  whether dir is the working directory
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "setup/ini.h"

// The wizard's name and version, shown and written into its files.
constexpr const char* PKSETUP_VERSION = "pksetup, version 3.0h";
// Longest answer, prompt or console message.
constexpr size_t WIZ_TEXT_MAX = 511;
// Most names a directory listing returns.
constexpr int MAXWILD = 1000;

// Rows of pkvalues_table.
enum pk_row {
    PK_INSTALL_DIR, PK_WAP_TEMPLATES, PK_WAP_HBIMG, PK_TEMPLATES, PK_WORKAREA, PK_HBIMG_DIR,
    PK_CGI_NAME, PK_CGI_PATH, PK_VERSION, PK_PROD_NAME, PK_OP_SYSTEM, PK_MANUAL,
    PK_BULLETIN_PATH, PK_WML, PK_DEL_USERS, PK_REPLACE_TMPLTS, PK_REPLACE_INI, PK_ACTION,
    PK_WML_NAME, PK_TPL_SET, PK_WAP_TPL_SET, PK_POPHOST, PK_IMAPHOST, PK_SMTPHOST, PK_DOMAIN,
    PK_HBIMG, PK_SET, PK_BODY_ADD, PK_ALLOW_HOST_LOGIN, PK_SKELMAR, PK_ADMIN_EMAIL, PK_LOG_LVL,
    PK_ROWS
};

extern const ini_default_entry pkvalues_table[];
extern const char* const pkvalues_replace[];

// Flow numbers of the menu and of the action words.
enum wiz_flow { FLOW_INSTALL = 1, FLOW_UPGRADE = 2, FLOW_CUSTOM = 3, FLOW_REMOVE = 4 };

// The wizard's process-wide state.
struct wizard_state {
    ini_context pkvalues;
    FILE* in = stdin;              // where answers are read
    bool answers_loaded = false;   // pksetup.dat was loaded at start
    std::string support;           // contact shown under every help text
    bool listing_cut = false;      // the last listing stopped at MAXWILD
    std::vector<std::string> kept; // targets a copy without overwriting left
                                   // as they were, their content differing
};
extern wizard_state wiz;
void wizard_reset();

// One row of the question table.
struct question_row {
    int number;
    const char* prompt;  // a format; the caller gives its arguments
    const char* help;    // key of the help section, or null
    unsigned flags;      // QF_DIR, QF_MAY_MISS
};
constexpr unsigned QF_DIR = 1;       // the answer is a rooted, existing directory
constexpr unsigned QF_MAY_MISS = 2;  // ... or one the wizard will create
constexpr unsigned QF_TEXT = 4;      // a name, host or number: never yes/no
extern const question_row question_table[];
extern const int question_count;

int pksetup_main(int argc, char** argv);
int setup_menu();
int detect_product();
void setup_finish(bool ok);
int make_defaults_file();
const char* product_name_of(int detected);

std::string ask_question(int number, const char* def, ...);
int check_dir_answer(const char* path);
int wiz_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int wiz_info(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void wiz_quit();
int get_cgi_version(ini_context* pk, int row);

// The open help file and the section read last.
struct hlp_reader {
    FILE* file = nullptr;
    std::string key;
    std::string text;
};
int hlp_show(const char* key);
int hlp_open(hlp_reader* r, const char* file);
const std::string& hlp_section(hlp_reader* r, const char* key);
int hlp_close(hlp_reader* r);

int wild_find(const char* pattern, std::vector<std::string>& names);
int wild_find_in(const char* dir, const char* pattern, std::vector<std::string>& names);
int list_match_trim(const char* list, const char* name);
int is_cwd(const char* dir);

// Answers by row: the value ("" for none), storing one, an exact compare.
std::string pk_str(ini_context* pk, int row);
void pk_put(ini_context* pk, int row, const std::string& value);
bool pk_is(ini_context* pk, int row, const char* text);

// bare_name - a file name of letters, digits and "_-.", not "." or ".."
bool bare_name(const char* name);

// pkvalues_load_trusted - an answer file from a directory others may
// reach: loaded only when safe, its names and directories checked
int pkvalues_load_trusted(ini_context* pk, const std::string& path);
