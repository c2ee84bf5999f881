// hooks.h - how the request frame reaches the layers above it
//
// The frame never calls the session, the user record, the mail engine or
// the settings-list keywords of a higher layer by name: it calls through
// these records, which the owning layer fills at registration
// (mailstore_register, mailui_register), as the handler registry and the
// template hooks are filled.
//
//   session_hooks   the login token, the user record (read, write, unlock,
//                   the frames flag, the template set, the values the
//                   dispatch stores) and the page facts of the user
//   run_hooks       the start and end of a run: the rule names, the
//                   pophost table, the PGP engine, the POP3 session, the
//                   purge after a login
//   setting_hooks   settings-list keywords whose lines another layer keeps
//                   (`auto_login`, `match`)
//   hooks_reset()   every record back to its unfilled state (tests)
//
// An unfilled entry does the least that keeps a request sound: it reads
// nothing, writes nothing, refuses what it is asked to check and never
// reports success. Each that was asked to act writes a log line naming the
// missing hook; the questions pages ask many times (frames, template set,
// token text, page facts) and the ends with nothing to end (unlock, POP3
// close, PGP end) answer silently.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Pophost entries of a user (0 is the login host).
constexpr int POPHOSTS_MAX = 6;

// user_page_facts - the user record as the common page variables show it;
// `known` is false while no user identity is known in the request
struct user_page_facts {
    bool known = false;
    std::string user_dir;     // user_dir_path of the identity
    std::string user, fuser;  // user_from_name, user_strip_host
    bool logged_out = false;  // the request is marked logged out for pages
    std::string sort_on, real_name, nm_sound, usex, uaddress, parent;
    std::string uvar[4];
    std::string pop_host[POPHOSTS_MAX], pop_user[POPHOSTS_MAX];
    int pop_cur = 0, fld = 0, page_size = 0, wml_page_size = 0, uage = 0;
    long rejected = 0, diskuse = 0, disk_quota = 0;
    long max_download_kbytes = 0, max_download_msgs = 0;
    bool v_myfrom = false, copyself = false, addsig = false, rmove = false;
    bool send_autocc = false, autoadd = false, autoadda = false;
    bool nosortpick = false, nosortaddr = false, popall = false, wysiwyg = false;
    bool remembered = false;  // remembered login (a stored signature)
};

// Where the token that decided the session came from.
enum token_source {
    TOKEN_NONE,    // no token (or one the login made in this request)
    TOKEN_COOKIE,  // the `utok` cookie: the browser sends it to any site's link
    TOKEN_URL,     // the request's URL: a link of the session's own pages
    TOKEN_FORM,    // the POST body: a form of the session's own pages
};

struct frame_session_hooks {
    int (*user_token_get)();                 // reads the request's token; 1 found
    const std::string& (*user_token)();      // the token text for pages
    void (*user_token_forget)();             // `require_cookies`: no token in pages
    int (*user_read)();                      // reads the user record; 1 read
    int (*user_write)();                     // writes it back when changed
    void (*user_unlock)();                   // releases the user lock
    bool (*user_frames)();                   // the user's frames option
    void (*user_frames_set)(bool on);
    int (*user_tpl_set)();                   // the user's template set
    void (*user_tpl_set_change)(int set);
    void (*user_uvar_set)(int n, std::string_view value);
    void (*user_address_set)(std::string_view value);
    void (*user_changed_set)();
    void (*user_page_facts_get)(user_page_facts& facts);
    token_source (*user_token_source)();     // after user_token_get
    void (*user_lock_must)();                // this request waits for the lock
    bool (*user_read_only)();                // the record may not be written
    void (*user_changes_drop)();             // the record is not written back
    int (*user_result_save)(std::string_view page);  // the answer of a change, kept
    bool (*user_result_read)(std::string& page);     // ... for the GET after it
    bool (*user_signed_in)();                // a login of this request passed
    // why the record may not be written, as the user is told: the write
    // failure of the mail store when the lock could not even be made, else
    // that another request of the user holds it
    std::string (*user_lock_refusal)();
};

struct frame_run_hooks {
    void (*rule_set_actions)(const std::vector<std::string>& names);
    void (*rule_set_fields)(const std::vector<std::string>& names);
    void (*pophost_table_init)(bool delete_default);
    void (*pgp_init)(const std::string& random_device);
    void (*pgp_end)();
    void (*pop_close)();
    int (*auto_purge)();
};

struct frame_setting_hooks {
    int (*ini_auto_login_add)(std::string_view text);
    int (*ini_match_add)(std::string_view text);
};

extern frame_session_hooks session_hooks;
extern frame_run_hooks run_hooks;
extern frame_setting_hooks setting_hooks;

void hooks_reset();
