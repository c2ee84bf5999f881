// rules.cpp - the user's filter rules, run on inbox mail as its body arrives
//
// The field names are compared untranslated, the action names in the
// language of the request, so a rule saved under another language acts on
// nothing. A Body rule reads the message file written last once per
// request (and its lower-cased copy once); every Body rule then searches
// that text, which finds a text within a line exactly when one of its lines
// holds it, since a text with a line feed can never lie within one line.
// The log collects what the rules did; its lines carry subjects and senders
// of incoming mail and are escaped when published.
#include "mailstore/rules.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <vector>
#include <cstring>
#include <string>

#include "framework/output.h"
#include "framework/settings.h"
#include "framework/template.h"
#include "framework/text_html.h"
#include "mailstore/cache_io.h"
#include "mailstore/folder_cmds.h"
#include "mailstore/folder_index.h"
#include "mailstore/mail_fetch.h"
#include "mailstore/mail_hooks.h"
#include "mailstore/message_file.h"
#include "mailstore/msgbuf.h"
#include "mailstore/pop_session.h"
#include "mailstore/rule_names.h"
#include "mailstore/user_record.h"

namespace {

struct rule_state_rec {
    std::string log;
    std::string body_path;   // the message file whose text is held
    std::string body;
    // the Body texts searched in it (text, with letter case) and the answers
    std::map<std::pair<std::string, bool>, bool> found;
};
rule_state_rec rule_state;

// A text the Body rules look for; `exact` compares with letter case.
struct body_needle {
    std::string text;
    bool exact = false;
    bool hit = false;
};

// Needles of this many bytes or more are found through their first bytes.
constexpr size_t KEY_BYTES = 4;

unsigned char lower_byte(unsigned char c) { return c >= 'A' && c <= 'Z' ? (unsigned char)(c - 'A' + 'a') : c; }

// key_slot - the slot of four lower-cased bytes (packed in x) in the filter
unsigned key_slot(uint32_t x) { return (x * 2654435761u) >> 16; }

// needle_at - the needle lies at that place of the text
bool needle_at(std::string_view hay, size_t at, const body_needle& n)
{
    if (at + n.text.size() > hay.size()) return false;
    if (n.exact) return std::memcmp(hay.data() + at, n.text.data(), n.text.size()) == 0;
    for (size_t i = 0; i < n.text.size(); i++)
        if (lower_byte((unsigned char)hay[at + i]) != (unsigned char)n.text[i]) return false;
    return true;
}

// body_scan - which needles occur in the text, in one pass over it: a
// needle of KEY_BYTES or more is tried only where its first bytes (letter
// case folded) fall in its slot of a 64K filter; a shorter one is searched
// on its own. A needle holding a line feed lies within no line.
void body_scan(std::string_view hay, std::vector<body_needle>& needles)
{
    std::vector<std::pair<unsigned, int>> slots;  // slot, needle
    std::vector<bool> filter(1u << 16);
    int pending = 0;
    for (size_t k = 0; k < needles.size(); k++) {
        body_needle& n = needles[k];
        if (!n.exact)
            for (char& c : n.text) c = (char)lower_byte((unsigned char)c);
        if (n.text.find('\n') != std::string::npos) continue;
        if (n.text.size() < KEY_BYTES) {
            for (size_t at = 0; !n.hit && at + n.text.size() <= hay.size(); at++) n.hit = needle_at(hay, at, n);
            continue;
        }
        uint32_t x = 0;
        for (size_t i = 0; i < KEY_BYTES; i++) x = x << 8 | lower_byte((unsigned char)n.text[i]);
        slots.push_back({key_slot(x), (int)k});
        filter[key_slot(x)] = true;
        pending++;
    }
    std::sort(slots.begin(), slots.end());
    uint32_t x = 0;
    for (size_t i = 0; i < hay.size() && pending > 0; i++) {
        x = x << 8 | lower_byte((unsigned char)hay[i]);
        if (i + 1 < KEY_BYTES) continue;
        unsigned slot = key_slot(x);
        if (!filter[slot]) continue;
        size_t at = i + 1 - KEY_BYTES;
        auto it = std::lower_bound(slots.begin(), slots.end(), std::pair<unsigned, int>{slot, -1});
        for (; it != slots.end() && it->first == slot; ++it) {
            body_needle& n = needles[(size_t)it->second];
            if (!n.hit && needle_at(hay, at, n)) {
                n.hit = true;
                pending--;
            }
        }
    }
}

// The record field each rule field tests, by its place in `rule_fields`;
// -1: none ("(No Rule)"), -2: the message file ("Body").
constexpr int FIELD_BODY = -2;
constexpr int field_columns[] = {-1, FLD_FROM, FLD_SUBJECT, FLD_TO, FIELD_BODY, FLD_SENDER, FLD_CC};
constexpr int FIELD_COUNT = sizeof field_columns / sizeof field_columns[0];

// The actions by their place in `rule_actions`.
enum rule_action { ACT_NONE = 0, ACT_MOVE, ACT_COPY, ACT_FORWARD, ACT_DELETE, ACT_COUNT };

// lower - ASCII letters lower-cased, other bytes unchanged
std::string lower(std::string_view text)
{
    std::string s(text);
    for (char& c : s) c = (char)lower_byte((unsigned char)c);
    return s;
}

// column_of - the record field a rule tests; -1 for none
int column_of(const std::string& field)
{
    for (int i = 1; i < FIELD_COUNT && i < (int)rule_fields.size(); i++)
        if (rule_fields[(size_t)i] == field) return field_columns[i];
    return -1;
}

// action_of - the action a rule names, in the request's language
int action_of(const std::string& action)
{
    for (int i = ACT_MOVE; i < ACT_COUNT && i < (int)rule_actions.size(); i++)
        if (rule_actions[(size_t)i] == action) return i;
    return ACT_NONE;
}

// log_action - the rule log's line of an action on record pos
void log_action(const char* fmt, int pos, const std::string& target, const std::string& text)
{
    const fld_record& rec = fld_index_rec(pos);
    rule_log_add(text_format(lang_get(fmt), rec[FLD_SUBJECT].c_str(), rec[FLD_FROM].c_str(), target.c_str(),
                             text.c_str()));
}

// rule_folder - the folder a Move or Copy rule names; -1 logged when none
int rule_folder(const UserRule& rule)
{
    int n = fld_find_by_name(rule.folder);
    if (n < 0) rule_log_add(text_format(lang_get("copy: Could not find folder (%s)\n"), rule.folder.c_str()));
    return n;
}

}  // namespace

// rule_log_add - a line of the rule log
void rule_log_add(std::string_view text)
{
    std::string& log = rule_state.log;
    if (log.size() < RULE_LOG_MAX) log.append(text.substr(0, RULE_LOG_MAX - log.size()));
    if (log_word("rules")) emsg_debug("Rules: %s", std::string(text).c_str());
}

// rule_log_text - the log collected so far
const std::string& rule_log_text() { return rule_state.log; }

// rule_log_publish - `rule_log` for the page, escaped, without its last line break
void rule_log_publish()
{
    if (rule_state.log.empty()) return;
    std::string text = rule_state.log;
    text.pop_back();
    var_set("rule_log", html_escape(text));
}

// rule_body_find - a line of the message file written last holds the text
int rule_body_find(std::string_view text, int case_flag)
{
    rule_state_rec& st = rule_state;
    const std::string& path = msg_last_path();
    if (path != st.body_path || st.body_path.empty()) {
        st.body.clear();
        st.found.clear();
        st.body_path.clear();
        if (!cache_read_file(path, st.body)) {
            emsg_debug("Failed to open %s %s\n", path.c_str(), std::strerror(errno));
            return 0;
        }
        st.body_path = path;
        // every Body rule of the table in one pass over the message
        std::vector<body_needle> all;
        std::vector<std::string> texts;
        for (const UserRule& r : user_info.rules)
            if (column_of(r.field) == FIELD_BODY) {
                texts.push_back(r.text.substr(0, RULE_TEXT_MAX));
                all.push_back({texts.back(), r.case_flag != 0});
            }
        body_scan(st.body, all);
        for (size_t i = 0; i < all.size(); i++) st.found[{texts[i], all[i].exact}] = all[i].hit;
    }
    std::string key(text);
    auto it = st.found.find({key, case_flag != 0});
    if (it != st.found.end()) return it->second;
    std::vector<body_needle> one{{key, case_flag != 0}};
    body_scan(st.body, one);
    st.found[{key, case_flag != 0}] = one[0].hit;
    return one[0].hit;
}

// rule_move - Move: the message to the rule's folder, off the inbox and the server
int rule_move(int pos, int n)
{
    const UserRule& rule = user_info.rules[(size_t)n];
    log_action("Moving (%s %s) to (%s) matched (%s)\n", pos, rule.folder, rule.text);
    int dst = rule_folder(rule);
    if (dst < 0) return 0;
    // one journalled move, as the user's own: a process ended halfway
    // leaves the message in one folder
    return fld_items_move(FLD_INBOX, {fld_index_rec_id(pos)}, dst) > 0;
}

// rule_copy - Copy: a copy in the rule's folder
int rule_copy(int pos, int n)
{
    const UserRule& rule = user_info.rules[(size_t)n];
    log_action("Copying (%s %s) to (%s) matched (%s)\n", pos, rule.folder, rule.text);
    int dst = rule_folder(rule);
    if (dst < 0) return 0;
    // a copy onto the inbox itself is refused by the copy, and ends the rules
    int copied = fld_item_copy(FLD_INBOX, fld_index_rec_id(pos), dst);
    return copied || dst != FLD_INBOX;
}

// rule_forward - Forward: the message resent to the rule's address
int rule_forward(int pos, int n)
{
    const UserRule& rule = user_info.rules[(size_t)n];
    log_action("Forwarding (%s %s) to (%s) matched (%s)\n", pos, rule.forward, rule.text);
    if (fld_body_to_fetch(pos)) {
        if (pop_read_rbody(pos)) fld_index_write(FLD_INBOX);
        else f_error("%s", lang_get("pop read of remote msg failed\n"));
    }
    if (!get_item("0", std::to_string(fld_index_rec_id(pos)))) return 0;
    rule_log_add(lang_get("Forwarding message\n"));
    // the resend refuses a message this user resent before: no mail loop
    std::string to = rule.forward;
    // a record without its own reply address sends as the user's own
    // address, as compose builds it: an empty envelope sender ("MAIL
    // FROM:<>") is a bounce and refused
    std::string sender = user_info.dflt_reply.empty() && mail_hooks.user_reply_addr
                             ? mail_hooks.user_reply_addr()
                             : user_info.dflt_reply;
    if (!mail_hooks.resend(to, sender)) {
        rule_log_add(text_format(lang_get("Forwarding (%s) failed: the message stays in the inbox\n"),
                                 rule.forward.c_str()));
        return 0;
    }
    rule_log_add(lang_get("Done\n"));
    return 1;
}

// rule_delete - Delete: the message to the trash, off the inbox and the server
int rule_delete(int pos, int n)
{
    const UserRule& rule = user_info.rules[(size_t)n];
    const fld_record& rec = fld_index_rec(pos);
    rule_log_add(text_format(lang_get("Deleted (%s %s) matched (%s)\n"), rec[FLD_SUBJECT].c_str(),
                             rec[FLD_FROM].c_str(), rule.text.c_str()));
    // the delete of the delete commands: through the trash as one
    // journalled move when deletions keep a copy; a message whose trash copy
    // failed is kept, here and on the server
    fld_items_delete(FLD_INBOX, {fld_index_rec_id(pos)});
    return 1;
}

// do_rules - the user's rules, in order, on inbox record pos
int do_rules(int pos)
{
    for (size_t n = 0; n < user_info.rules.size(); n++) {
        if (pos < 0 || pos >= fld_index_count()) return 0;
        const UserRule& rule = user_info.rules[n];
        int column = column_of(rule.field);
        if (column == -1) continue;
        std::string text = rule.text.substr(0, RULE_TEXT_MAX);
        if (column == FIELD_BODY) {
            if (!rule_body_find(text, rule.case_flag)) continue;
            rule_log_add(text_format(lang_get("Body find matched (%s) \n"), text.c_str()));
        } else {
            std::string value = fld_index_rec(pos)[(size_t)column].substr(0, RULE_TEXT_MAX);
            if (!rule.case_flag) {
                value = lower(value);
                text = lower(text);
            }
            if (log_word("rules")) emsg_debug("Check if (%s) contains (%s) \n", value.c_str(), text.c_str());
            if (value.find(text) == std::string::npos) continue;
        }
        switch (action_of(rule.action)) {
        case ACT_MOVE:
            return rule_move(pos, (int)n);
        case ACT_COPY:
            if (!rule_copy(pos, (int)n)) return 0;
            break;
        case ACT_FORWARD:
            if (!rule_forward(pos, (int)n)) return 0;
            break;
        case ACT_DELETE:
            rule_delete(pos, (int)n);
            return 1;
        default:
            break;
        }
    }
    return 1;
}

// rules_register - the fetch runs the rules through its hook
void rules_register()
{
    mail_hooks.rules_run = do_rules;
    tpl_hook_publish(tpl_publish::rule_log, rule_log_publish);
}

// rules_reset - an empty log, no message text held
void rules_reset() { rule_state = rule_state_rec{}; }
