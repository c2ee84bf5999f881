// test_dispatch.cpp - the GET and POST chains with recording handlers
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "framework/dispatch.h"
#include "framework/hooks.h"
#include "framework/output.h"
#include "framework/request.h"
#include "framework/request_vars.h"
#include "framework/settings.h"
#include "framework/template.h"
#include "mailstore/user_record.h"

namespace {
// Every handler name the chains use.
const char* const names[] = {
    "f_login", "tpl_show_source", "cmd_logout", "user_getinfo", "f_manager", "cmd_domanage",
    "cmd_showini", "cmd_test_page", "cmd_list", "cmd_fld_delete", "cmd_addfrom", "send_auto_login",
    "cmd_addfroma", "cmd_show", "cmd_list_copy", "cmd_list_waste", "cmd_delitem", "f_item", "cmd_raw",
    "cmd_list_new", "cmd_stub", "cmd_new", "r_send", "cmd_pick_edit", "cmd_keylist", "page_menubar",
    "cmd_item_pgp", "cmd_spell_fix", "cmd_reply", "cmd_forward_edit", "cmd_replyall", "cmd_config",
    "cmd_rebuild_indexes", "cmd_saveconfig", "cmd_rules", "cmd_saverules", "cmd_child_show", "cmd_child_load_save", "child_update",
    "r_child_ar", "fld_delete_selection", "r_reject", "cmd_kconf", "cmd_empty", "page_help",
    "page_khelp", "cmd_edit_abook", "cmd_fld_create", "cmd_forward", "cmd_switch", "cmd_list_held",
    "cmd_ch_pass", "cmd_spell_set", "cmd_spell_add", "cmd_spell_alt", "cmd_spell_done",
    "cmd_spell_save", "cmd_spell_edit", "cmd_setview", "cmd_movesel", "cmd_moveto", "cmd_copysel",
    "cmd_do_ch_pass", "cmd_savekconf", "r_keyadd", "cmd_f_keymake", "cmd_r_keymake", "cmd_r_keyread",
    "cmd_r_keysave", "cmd_r_keylist", "cmd_del_abook", "cmd_spell_check", "cmd_fld_manage",
    "cmd_fld_rename", "cmd_trash_page", "cmd_pick_set", "cmd_doforward", "cmd_url", "cmd_dogif",
    "do_list", "pgp_key_sig_button", "pgp_key_del_button", "fld_item_del_button",
};

// Handlers that ran, in order, each as name:variant. It is shared by all recorders, so a test that
// dispatches more than once clears it in between, directly or through SetUp.
std::vector<std::string> calls;
// Answer of the user_check handler that SetUp registers; false stands for a request without a
// valid session.
bool session_ok;
int result;  // what the recording handlers return
// What the handlers ending in "_button" return. True means that the button was theirs and the
// chain should stop.
bool numbered_acts;

// One recording handler per name: a template instantiated per index.
template <int I>
int recorder(int variant)
{
    // The numbered buttons and the image by path are asked every time;
    // they count only when they act.
    std::string_view n = names[I];
    // If these probes were recorded each time they are asked, their names would turn up in the
    // expected calls of rows that have nothing to do with them. cmd_dogif returns 0 here and so is
    // not recorded at all.
    bool probe = n.ends_with("_button") || n == "cmd_dogif";
    int r = n == "cmd_dogif" ? 0 : n.ends_with("_button") ? numbered_acts : result;
    if (!probe || r) calls.push_back(std::string(names[I]) + ":" + std::to_string(variant));
    return r;
}

// A handler is a plain function that receives only its variant, so it cannot be told its own name.
// Each index therefore gets its own instance of recorder, and the fold over the comma operator
// registers them one after another.
template <int... I>
void register_all(std::integer_sequence<int, I...>)
{
    (handler_register(names[I], recorder<I>), ...);
}

// The table tests call SetUp again for each row, so it has to restore everything a row may change,
// not just prepare the first one. The HTTP_ environment variables are outside its care; the test
// that sets them removes them itself.
struct chains : ::testing::Test {
    void SetUp() override
    {
        handlers_reset();
        register_all(std::make_integer_sequence<int, sizeof names / sizeof names[0]>());
        // The session check is registered apart from the names in the table, so it answers without
        // leaving an entry in calls. The lambda needs no capture because session_ok has static
        // storage, and that lets it convert to a function pointer.
        handler_register("user_check", [](int) { return (int)session_ok; });
        calls.clear();
        session_ok = true;
        result = 1;
        numbered_acts = false;
        request_state_reset();
        // This has to come after request_state_reset, which would otherwise undo it.
        request_state.query_mode = true;  // no header lines in the test output
        request_vars_reset();
        error_text_clear();
        tpl_vars_reset();
        // the session's token came with the request, by the way of its chain
        own_token(TOKEN_URL);
    }
    void TearDown() override { handlers_reset(); }
    // Replaces the whole user record, not just the token fields. A test that wants uvar, uaddress
    // or read_only set must do so after this call. GET tests keep the TOKEN_URL given by SetUp,
    // while POST tests call it again with TOKEN_FORM.
    static void own_token(token_source from)
    {
        user_info = UserInfo{};
        user_info.token_known = true;
        user_info.token_from = from;
    }
};

struct pair {
    const char* name;
    const char* value;
};

// The query holds std::string values because one row has a word with a NUL byte in front, which a
// plain C string would cut to nothing.
struct get_case {
    std::vector<std::pair<std::string, std::string>> query;
    bool session;
    int result;
    const char* called;  // "" when no handler runs
    dispatch_end end;
};

// Joins the calls with single spaces, so one comparison checks which handlers ran, how often and
// in what order. An empty string means that none ran.
std::string joined()
{
    std::string s;
    for (auto& c : calls) s += (s.empty() ? "" : " ") + c;
    return s;
}
}  // namespace

// The rows with session false show which words are handled before the session check: logout, login
// and url run, while list runs nothing. With a session, a word the chain does not know falls back
// to the login page. The handler's result picks the end for logout: 1 gives END_EXIT and 0 gives
// END_ERROR.
TEST_F(chains, get_words)
{
    const get_case cases[] = {
        {{}, true, 1, "f_login:0", END_TAIL},
        {{{"cmd", "flogin"}}, false, 1, "f_login:1", END_TAIL},
        {{{"cmd", "login"}}, false, 1, "user_getinfo:0", END_TAIL},
        {{{"cmd", "auto_login"}}, false, 1, "user_getinfo:1", END_TAIL},
        {{{"cmd", "logout"}}, false, 1, "cmd_logout:0", END_EXIT},
        {{{"cmd", "logout"}}, false, 0, "cmd_logout:0", END_ERROR},
        {{{"cmd", "lg"}}, false, 1, "cmd_logout:1", END_EXIT},
        {{{"cmd", "domanage"}}, false, 1, "cmd_domanage:0", END_TAIL},
        {{{"cmd", "domanager"}}, true, 1, "f_login:0", END_TAIL},  // the POST word only
        {{{"cmd", "domanager"}}, false, 1, "", END_TAIL},
        {{{"cmd", "show_tpl"}}, false, 1, "tpl_show_source:0", END_TAIL},
        {{{"cmd", "test"}}, false, 1, "cmd_test_page:0", END_TAIL},
        {{{"cmd", "url"}}, false, 1, "cmd_url:0", END_TAIL},
        {{{"cmd", "send"}}, true, 1, "cmd_new:0", END_TAIL},  // GET "send" composes
        {{{"cmd", "dosend"}}, true, 1, "r_send:0", END_TAIL},
        {{{"cmd", "list"}}, false, 1, "", END_TAIL},  // no session: nothing runs
        {{{"cmd", "checknew"}}, true, 1, "cmd_list_new:0", END_TAIL},
        {{{"cmd", "delitemn"}}, true, 1, "cmd_delitem:1", END_TAIL},
        {{{"cmd", "child_release"}}, true, 1, "child_update:1", END_TAIL},
        {{{"cmd", "child_reject"}}, true, 1, "r_child_ar:0", END_TAIL},
        {{{"cmd", "dfltkconf"}}, true, 1, "cmd_kconf:1", END_TAIL},
        {{{"cmd", "forward"}}, true, 1, "cmd_forward:0", END_TAIL},
        {{{"cmd", "List"}}, true, 1, "f_login:0", END_TAIL},  // exact, case-sensitive
        {{{"cmd", "list "}}, true, 1, "f_login:0", END_TAIL},
        {{{"cmd", "nosuch"}}, true, 1, "f_login:0", END_TAIL},
        {{{"cmd", std::string("\0list", 5)}}, false, 1, "f_login:0", END_TAIL},  // "%00list": the empty word
        {{{"cmd", "list"}, {"newframe", "1"}}, true, 1, "", END_ERROR},  // user record unread
    };
    for (const get_case& c : cases) {
        SetUp();
        for (auto& [name, value] : c.query) query_put(name, value);
        // SetUp sets the session to true and the result to 1, so the row's own values must come
        // after it.
        session_ok = c.session;
        result = c.result;
        SCOPED_TRACE(c.query.empty() ? "(empty)" : c.query[0].second);
        EXPECT_EQ(dispatch_get(GET_START), c.end);
        EXPECT_EQ(joined(), c.called);
    }
}

// A null handler takes the name out of the registry. A known word without a handler must give the
// error text and not fall back to the login page, which is kept for words the chain does not know.
TEST_F(chains, unregistered_handler_answers_the_error_page)
{
    handler_register("cmd_config", nullptr);
    handler_register("user_getinfo", nullptr);
    const std::pair<const char*, const char*> cases[] = {
        {"config", ""},  // after the session check: no handler runs
        {"login", ""},
        {"nosuch", "f_login:0"},  // an unrecognised word is still the login page
    };
    // SetUp is not used between these rows because it would register the two removed handlers
    // again; only the state left by the previous dispatch is cleared.
    for (auto& [word, called] : cases) {
        calls.clear();
        request_vars_reset();
        error_text_clear();
        query_put("cmd", word);
        EXPECT_EQ(dispatch_get(GET_START), END_TAIL);
        EXPECT_EQ(joined(), called) << word;
        // Both sides are truth values: the message has to be there exactly when the row expects no
        // handler, so the "nosuch" row also proves that no message is set.
        EXPECT_EQ(error_text_get().starts_with(std::string("The command ") + word + " is not available here"),
                  *called == '\0')
            << word;
    }
    // Without a session code nobody passes the check.
    handlers_reset();
    calls.clear();
    query_put("cmd", "list");
    EXPECT_EQ(dispatch_get(GET_START), END_TAIL);
    EXPECT_EQ(joined(), "");
}

TEST_F(chains, chained_entry_keeps_the_word)
{
    query_put("cmd", "list");
    // GET_CHAINED takes the word already stored in request_state and leaves the "list" of the
    // query aside. GET_REDISPATCH below reads the query again, so the same request then reaches
    // cmd_list.
    request_state.cmd = "menubar";
    EXPECT_EQ(dispatch_get(GET_CHAINED), END_TAIL);
    EXPECT_EQ(joined(), "page_menubar:0");
    calls.clear();
    EXPECT_EQ(dispatch_get(GET_REDISPATCH), END_TAIL);
    EXPECT_EQ(joined(), "cmd_list:0");
}

TEST_F(chains, get_check_prints_one_line)
{
    query_put("cmd", "check");
    for (bool ok : {true, false}) {
        session_ok = ok;
        ::testing::internal::CaptureStdout();
        dispatch_get(GET_START);
        // The capture works on the file descriptor, so text still held in the stdio buffer is
        // written out before the capture ends.
        std::fflush(stdout);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), ok ? "+OK \n" : "-ERR \n");
    }
}

// There is no session or result column: these rows run with the values from SetUp, a valid session
// and handlers that return 1.
struct post_case {
    std::vector<pair> form;
    const char* called;
    dispatch_end end;
};

// When several fields could act, the chain's order decides and not the form's: list stands before
// new in one row, yet cmd_new runs. An image button arrives with ".x" after its name and counts as
// the button. A digit or letter in a name can select the variant, as pass2 gives cmd_ch_pass:2. An
// unknown xcmd of plain letters ends the dispatch with no handler, but one with other bytes is
// passed over and list runs.
TEST_F(chains, post_order)
{
    const post_case cases[] = {
        {{{"cmd", "login"}}, "user_getinfo:0", END_LOGIN_TAIL},
        {{{"cmd", "nflogin"}}, "user_getinfo:0", END_LOGIN_TAIL},
        {{{"cmd", "auto_login"}}, "user_getinfo:1", END_LOGIN_TAIL},
        {{{"cmd", "loginframe"}}, "user_getinfo:0", END_LOGIN_TAIL},
        {{{"cmd", "domanager"}}, "cmd_domanage:0", END_TAIL},
        {{{"cmd", "manager"}}, "f_manager:0", END_TAIL},
        {{{"cmd", "send"}}, "r_send:0", END_TAIL},  // POST "send" sends
        {{{"cmd", "empty_trash"}}, "cmd_trash_page:0", END_TAIL},
        {{{"cmd", "logout"}}, "cmd_logout:0", END_TAIL},
        {{{"xcmd", "other"}, {"list", "1"}}, "", END_TAIL},
        {{{"xcmd", "fswitch"}, {"list", "1"}}, "cmd_switch:0", END_TAIL},
        {{{"xcmd", "\xc3\xa9"}, {"list", "1"}}, "cmd_list:0", END_TAIL},
        {{{"list_new.x", "4"}}, "cmd_list_new:0", END_TAIL},
        {{{"list", "1"}, {"new", "1"}}, "cmd_new:0", END_TAIL},  // fields in their order
        {{{"show", "1"}, {"page", "nosuch"}}, "", END_TAIL},  // a template page, no handler
        {{{"moveton", "Move"}}, "cmd_moveto:1", END_TAIL},
        {{{"pass2.x", "3"}}, "cmd_ch_pass:2", END_TAIL},
        {{{"child_load", "1"}, {"child_save", "1"}}, "cmd_child_load_save:1", END_TAIL},
        {{{"fld_rename4", "x"}}, "cmd_fld_rename:0", END_TAIL},
        {{{"r_keysave", "1"}, {"cmd", "login"}}, "cmd_r_keysave:0", END_TAIL},
        {{{"delsel", "1"}, {"cmd", "list"}}, "fld_delete_selection:0", END_TAIL},  // buttons first
        {{{"cmd", "delsel"}}, "fld_delete_selection:0", END_TAIL},
        {{{"cmd", "nosuch"}, {"checknew", "1"}}, "cmd_list_new:0", END_TAIL},
        {{{"stub", "5"}}, "cmd_stub:0", END_TAIL},
        {{{"list", ""}}, "", END_TAIL},  // an empty field counts as absent
    };
    for (const post_case& c : cases) {
        SetUp();
        // SetUp leaves a token that came by the URL, which is not enough for a changing command in
        // a form.
        own_token(TOKEN_FORM);
        request_state.is_post = true;
        for (const pair& p : c.form) form_put(p.name, p.value);
        SCOPED_TRACE(c.form[0].name + std::string("=") + c.form[0].value);
        // The fields were put in place by form_put, so the test needs no request body.
        EXPECT_EQ(dispatch_post_parsed(), c.end);
        EXPECT_EQ(joined(), c.called);
    }
}

TEST_F(chains, post_ends_and_errors)
{
    // Nothing recognised: W2 for the error page.
    EXPECT_EQ(dispatch_post_parsed(), END_TAIL);
    // Only the start of the text is looked for, since the rest of the page's wording is of no
    // concern here.
    EXPECT_NE(error_text_get().find("W2: No action specified"), std::string::npos);
    // A failed logout goes to the error end, from the button and from the word.
    for (pair p : {pair{"logout", "Log out"}, pair{"cmd", "logout"}}) {
        SetUp();
        own_token(TOKEN_FORM);
        // Set after SetUp, which puts the result back to 1.
        result = 0;
        form_put(p.name, p.value);
        EXPECT_EQ(dispatch_post_parsed(), END_ERROR) << p.name;
    }
    // No session: only the login and manager words run.
    SetUp();
    session_ok = false;
    form_put("list", "1");
    EXPECT_EQ(dispatch_post_parsed(), END_TAIL);
    EXPECT_EQ(joined(), "");
    // A refused session leaves the error text empty, which sets it apart from the W2 case above,
    // where a request without an action is reported.
    EXPECT_EQ(error_text_get(), "");
    // The first numbered button that acts ends the dispatch; one that does
    // not act leaves the rest of the chain to run.
    for (bool acts : {true, false}) {
        SetUp();
        own_token(TOKEN_FORM);
        // With true, the numbered button is recorded and list must not run. With false, the button
        // is asked but not recorded, so cmd_list:0 alone shows that the chain went on.
        numbered_acts = acts;
        form_put("cmd_keysig_3", "Use");
        form_put("list", "1");
        EXPECT_EQ(dispatch_post_parsed(), END_TAIL);
        EXPECT_EQ(joined(), acts ? "pgp_key_sig_button:0" : "cmd_list:0");
    }
}

// Fields uvar1 to uvar4 go to uvar[0] to uvar[3], and a field that is not sent leaves its value
// alone. A "-" clears: uvar2 becomes empty and the record is marked changed. For uaddress the
// rules differ: "-" empties it without the mark, and an empty field keeps "addr".
TEST_F(chains, post_user_variables_into_the_record)
{
    struct {
        std::vector<pair> form;
        std::array<const char*, 4> uvar;
        const char* address;
        bool changed;
    } cases[] = {
        {{{"uvar2", "-"}, {"uvar1", "x"}}, {"x", "", "c", "d"}, "addr", true},
        {{{"uvar3", ""}}, {"a", "b", "", "d"}, "addr", true},  // empty is a value
        {{{"uaddress", "-"}}, {"a", "b", "c", "d"}, "", false},  // this request only
        {{{"uaddress", "new@x"}}, {"a", "b", "c", "d"}, "new@x", true},
        {{{"uaddress", ""}}, {"a", "b", "c", "d"}, "addr", false},
    };
    for (auto& c : cases) {
        SetUp();
        // Must come before the two assignments below, because it replaces user_info as a whole.
        own_token(TOKEN_FORM);
        user_info.uvar = {"a", "b", "c", "d"};
        user_info.uaddress = "addr";
        request_state.is_post = true;
        for (const pair& p : c.form) form_put(p.name, p.value);
        // These forms name no action, and the variables are stored all the same.
        dispatch_post_parsed();
        SCOPED_TRACE(c.form[0].name);
        for (int i = 0; i < 4; i++) EXPECT_EQ(user_info.uvar[i], c.uvar[i]);
        EXPECT_EQ(user_info.uaddress, c.address);
        EXPECT_EQ(user_info.changed != 0, c.changed);
    }
}

// The change gate: a changing command runs only with the token that came
// with the request the way its chain expects, from this site, on a record
// that may be written; a showing command runs with the cookie alone.
TEST_F(chains, changing_commands_run_only_through_the_gate)
{
    struct {
        const char* what;
        bool post;
        std::vector<pair> request;  // query for a GET, form for a POST
        token_source from;
        const char* origin;  // HTTP_ORIGIN ("" none)
        const char* referer;
        bool read_only;
        const char* called;
    } cases[] = {
        {"a delete link of the session's page", false, {{"cmd", "delitem"}}, TOKEN_URL, "", "", false, "cmd_delitem:0"},
        {"the same link with the cookie alone", false, {{"cmd", "delitem"}}, TOKEN_COOKIE, "", "", false, ""},
        {"a showing link with the cookie alone", false, {{"cmd", "list"}}, TOKEN_COOKIE, "", "", false, "cmd_list:0"},
        {"a logout link with the cookie alone", false, {{"cmd", "logout"}}, TOKEN_COOKIE, "", "", false, ""},
        {"a logout link of the session's page", false, {{"cmd", "logout"}}, TOKEN_URL, "", "", false, "cmd_logout:0"},
        {"a link followed from another site", false, {{"cmd", "delitem"}}, TOKEN_URL, "", "http://evil.example/x", false, ""},
        {"a form of the session's page", true, {{"delsel", "1"}}, TOKEN_FORM, "http://mail.example", "", false,
         "fld_delete_selection:0"},
        {"a form whose token is only in its URL", true, {{"delsel", "1"}}, TOKEN_URL, "", "", false, ""},
        {"a form with the cookie alone", true, {{"cmd", "pick_set"}}, TOKEN_COOKIE, "", "", false, ""},
        {"a form of another site", true, {{"delsel", "1"}}, TOKEN_FORM, "http://evil.example", "", false, ""},
        {"a form of a sandboxed frame", true, {{"delsel", "1"}}, TOKEN_FORM, "null", "", false, ""},
        {"a form of another port", true, {{"delsel", "1"}}, TOKEN_FORM, "http://mail.example:8081", "", false, ""},
        {"a form known by its referer", true, {{"delsel", "1"}}, TOKEN_FORM, "", "http://mail.example/cgi", false,
         "fld_delete_selection:0"},
        {"a login form of another site", true, {{"cmd", "login"}}, TOKEN_NONE, "https://evil.example", "", false, ""},
        {"a showing form of another site", true, {{"list", "1"}}, TOKEN_FORM, "http://evil.example", "", false, ""},
        {"a showing form with the cookie alone", true, {{"list", "1"}}, TOKEN_COOKIE, "", "", false, "cmd_list:0"},
        {"a numbered delete button with the cookie alone", true, {{"item_del_7", "x"}, {"list", "1"}}, TOKEN_COOKIE,
         "", "", false, ""},
        {"a change while another request holds the record", true, {{"delsel", "1"}}, TOKEN_FORM, "", "", true, ""},
    };
    for (const auto& c : cases) {
        SetUp();
        own_token(c.from);
        user_info.read_only = c.read_only;
        // The origin or referer is compared with this host. Port 8081 and the word "null" both
        // count as another site. The variables are set to an empty string when a row has none, and
        // the chain treats that like a missing header.
        setenv("HTTP_HOST", "mail.example", 1);
        setenv("HTTP_ORIGIN", c.origin, 1);
        setenv("HTTP_REFERER", c.referer, 1);
        SCOPED_TRACE(c.what);
        request_state.is_post = c.post;
        // The same list feeds either kind of request, so the row's post flag must agree with the
        // dispatch call below.
        for (const pair& p : c.request) c.post ? form_put(p.name, p.value) : query_put(p.name, p.value);
        if (c.post)
            dispatch_post_parsed();
        else
            dispatch_get(GET_START);
        EXPECT_EQ(joined(), c.called);
    }
    // SetUp does not touch the environment, so a foreign origin left here would make later tests
    // fail at the gate.
    for (const char* v : {"HTTP_HOST", "HTTP_ORIGIN", "HTTP_REFERER"}) unsetenv(v);
}

// The values a form stores in the record are a change like any other.
TEST_F(chains, user_variables_only_with_the_form_token)
{
    // Only the form token lets the two values into the record. With the other sources they are
    // dropped, yet the list command still runs, so refusing the values does not refuse the
    // request.
    for (token_source from : {TOKEN_COOKIE, TOKEN_URL, TOKEN_FORM}) {
        SetUp();
        own_token(from);
        request_state.is_post = true;
        form_put("uvar1", "x");
        form_put("uaddress", "evil@x");
        form_put("list", "1");
        dispatch_post_parsed();
        // own_token has just emptied the record, so "x" can only have come from this form.
        // Comparing two truth values checks both directions: stored with the form token, and not
        // stored otherwise.
        EXPECT_EQ(user_info.uvar[0] == "x", from == TOKEN_FORM) << from;
        EXPECT_EQ(user_info.uaddress == "evil@x", from == TOKEN_FORM) << from;
        EXPECT_EQ(joined(), "cmd_list:0");
    }
}
