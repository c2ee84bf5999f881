// pgp_pages.cpp - the key ring pages, the signing key and the recipient list
//
// Everything the engine lists may have come by mail (keys are added from
// received messages), so every field is escaped before it enters a page;
// "ring.txt" mirrors the last listing and is replaced whole, never edited in
// place. The signing key (`dflt_key`) changes only once its public key has
// been extracted to "pgp.sig", so the two never disagree.
#include "mailui/pgp_pages.h"

#include <cstdlib>
#include <string>

#include "framework/framework.h"
#include "framework/lib/io.h"
#include "mailstore/folder_index.h"
#include "mailstore/mailstore.h"
#include "mailui/item_page.h"
#include "mailui/pgp_engine.h"
#include "mailui/send.h"

pgp_ring_list pgp_ring;

// pgp_pages_reset - the key ring list of a new process
void pgp_pages_reset() { pgp_ring = {}; }

namespace {

// session_ok - the session check every key page passes first
bool session_ok()
{
    cmd_handler fn = handler_find("user_check");
    return fn && fn(0);
}

// key_dir - the user's key directory, where the engine keeps the ring
std::string key_dir() { return user_file_path("pgp"); }

// shown - an engine's message as far as it is shown
std::string shown(const std::string& error) { return error.substr(0, PGP_ERROR_MAX); }

// signing_key_set - `dflt_key` and "pgp.sig" from one key; false (with the
// engine's message) when the key could not be extracted
bool signing_key_set(const std::string& id, std::string& error)
{
    if (!pgp_key_extract(key_dir(), id, user_file_path("pgp.sig"), error)) return false;
    user_info.dflt_key = id.substr(0, DFLT_KEY_MAX);
    session_hooks.user_changed_set();
    return true;
}

// numbered_button - N of the first form entry named "<prefix>N"; -1 when
// none came
int numbered_button(std::string_view prefix)
{
    std::string name, value;
    for (int pos = 0; form_get_at(pos, name, value); pos++) {
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        return std::atoi(name.c_str() + prefix.size());
    }
    return -1;
}

// button_key_id - the key id the form carries beside button N
std::string button_key_id(int n) { return form_get_n_only("cmd_keyuid_", n).substr(0, KEY_ID_MAX); }

// key_row - one row of the key list page
std::string key_row(int i)
{
    std::string row = "<tr><td>" + html_escape(pgp_key_field(i, 0)) + " " + html_escape(pgp_key_field(i, 1)) +
                      "</td><td>" + html_escape(pgp_key_field(i, 2)) + "</td><td>" +
                      html_escape(pgp_key_field(i, 4)) + "</td>";
    std::string n = std::to_string(i);
    row += "<td><input type=hidden name=\"cmd_keyuid_" + n + "\" value=\"" + html_escape(pgp_key_field(i, 3)) +
           "\"> <input type=submit name=\"cmd_keysig_" + n +
           "\" value=\"Use in Sig\"></td><td><input type=submit name=\"cmd_keydel_" + n +
           "\" value=\"Delete\"></td></tr>\n";
    return row;
}

// ring_line - the next line of "ring.txt", cut at its CR or LF and to the
// line limit; false at the end
bool ring_line(FILE* f, std::string& line)
{
    if (!read_line(f, line, nullptr)) return false;
    line = line.substr(0, line.find_first_of("\r\n")).substr(0, RING_LINE_MAX);
    return true;
}

// pgpto_option - one recipient option, cut and escaped
std::string pgpto_option(const std::string& id, const std::string& name, bool selected)
{
    return std::string("<option ") + (selected ? "selected" : "") + " value=\"" +
           html_escape(id.substr(0, PGPTO_FIELD_MAX)) + "\">" + html_escape(name.substr(0, PGPTO_FIELD_MAX)) +
           "</option>\n";
}

}  // namespace

// ring_add - a key id and display name at the end of the key ring list
int ring_add(std::string_view id, std::string_view name)
{
    if (pgp_ring.pairs.size() >= RING_PAIRS_MAX) return 0;
    pgp_ring.pairs.emplace_back(std::string(id), std::string(name));
    return 1;
}

// ring_read - the complete pairs of "ring.txt" into the key ring list
int ring_read()
{
    file_owner f = file_open(user_file_path("ring.txt"), "rb");
    if (!f) return 0;
    std::string id, name;
    while (ring_line(f.get(), id) && ring_line(f.get(), name)) ring_add(id, name);
    return 1;
}

// ring_write - "ring.txt" replaced by the key ring list
int ring_write()
{
    std::string text;
    for (const auto& [id, name] : pgp_ring.pairs) text += id + "\n" + name + "\n";
    replace_spec spec;
    if (file_replace(user_file_path("ring.txt"), text, spec) == REPLACE_DONE) return 1;
    emsg_debug("ring_write: cannot replace %s", user_file_path("ring.txt").c_str());
    return 0;
}

// cmd_keylist - the key list page, and "ring.txt" from what it lists
int cmd_keylist(int)
{
    if (!session_ok()) return 0;
    std::string error;
    if (!pgp_key_list(key_dir(), error)) {
        f_error("%s", "Could not get list from pgp\n");
        return 0;
    }
    pgp_ring.pairs.clear();  // the file mirrors this listing alone
    std::string rows;
    for (int i = 0, n = pgp_key_count(); i < n; i++) {
        std::string row = key_row(i);
        if (rows.size() + row.size() <= KEYLIST_ROWS_MAX) rows += row;
        ring_add(pgp_key_field(i, 3), pgp_key_field(i, 4));
    }
    var_set("keylist", rows);
    tpl_show("keylist");
    ring_write();
    return 1;
}

// cmd_r_keylist - the button that does nothing
int cmd_r_keylist(int) { return 0; }

// cmd_f_keymake - the key generation form
int cmd_f_keymake(int)
{
    if (!session_ok()) return 0;
    tpl_show("keymake");
    return 1;
}

// cmd_r_keymake - a new key pair, which becomes the signing key
int cmd_r_keymake(int)
{
    if (!session_ok()) return 0;
    const std::string& email = form_get("key_email");
    if (!addr_if_at(email)) {
        f_error("%s", "EMAIL address must be defined\n");
        return 0;
    }
    const std::string& name = form_get("key_name");
    std::string uid = (name + " <" + email + ">").substr(0, KEY_UID_MAX);
    if (name.empty()) {
        f_error("%s", lang_get("W3: Your full name must be specified\n"));
        return 0;
    }
    dir_create(key_dir());
    std::string error;
    if (!pgp_key_gen(key_dir(), form_get("key_type"), std::atoi(form_get("key_size").c_str()), uid,
                     std::atoi(form_get("key_life").c_str()), form_get("key_pass"), error)) {
        // the line break is the page's own markup, not an argument to escape
        std::string fmt = lang_get("W4: PGP key creation failed %s %s\n");
        if (size_t at = fmt.find("%s"); at != std::string::npos) fmt.replace(at, 2, request_state.br);
        f_error(fmt.c_str(), shown(error).c_str());
        return 0;
    }
    if (!signing_key_set(uid, error)) {
        f_error(lang_get("W5: Unable to extract new key %s\n"), shown(error).c_str());
        return 1;
    }
    var_set("msg", "Key generated successfully");
    tpl_show("ok");
    session_hooks.user_write();
    return 1;
}

// pgp_key_sig_button - the key of a "Use in Sig" button becomes the signing key
int pgp_key_sig_button(int)
{
    int n = numbered_button("cmd_keysig_");
    if (n < 0) return 0;
    std::string error;
    if (!signing_key_set(button_key_id(n), error)) {
        f_error("Unable to extract key %s\n", shown(error).c_str());
        return 1;
    }
    cmd_keylist(0);
    session_hooks.user_write();
    return 1;
}

// pgp_key_del_button - the key of a "Delete" button leaves the ring
int pgp_key_del_button(int)
{
    int n = numbered_button("cmd_keydel_");
    if (n < 0) return 0;
    std::string error;
    if (!pgp_key_delete(key_dir(), button_key_id(n), error)) {
        f_error("Unable to delete key %s\n", shown(error).c_str());
        return 1;
    }
    cmd_keylist(0);
    return 1;
}

// r_keyadd - the keys a stored message carries, into the ring
int r_keyadd(int)
{
    if (!session_ok()) return 0;
    emsg_debug("r_keyadd being called\n");
    if (!item_request_folder()) return 0;
    emsg_debug("r_keyadd reading folder %d\n", user_info.fld);
    if (!fld_index_read(user_info.fld)) return 0;
    long long item = std::atoll(form_get("item").c_str());
    emsg_debug("r_keyadd find form item %lld\n", item);
    std::string path = msg_file_path(user_info.fld, item);
    emsg_debug("r_keyadd call addkeys (%s) \n", path.c_str());
    std::string error;
    if (item <= 0 || !pgp_keys_add(key_dir(), path, error)) {
        f_error("PGP addkeys failed %s\n", shown(error).c_str());
        return 0;
    }
    cmd_keylist(0);
    return 1;
}

// cmd_item_pgp - the form that asks for the pass phrase of a section
int cmd_item_pgp(int)
{
    if (!session_ok()) return 0;
    var_set("item", html_escape(form_get("item")));
    var_set("sec", html_escape(form_get("sec")));
    if (!item_request_folder()) return 0;
    tpl_show("keyread");
    return 1;
}

// tpl_pgpto - the recipient options of the compose pages
void tpl_pgpto(std::string_view saved)
{
    std::string text = std::string("<option ") + (saved.empty() ? "selected " : "") +
                       "value=\"(no encryption)\">(no encryption)</option>\n";
    ring_read();
    for (const auto& [id, name] : pgp_ring.pairs) {
        std::string option = pgpto_option(id, name, !saved.empty() && id.find(saved) != std::string::npos);
        if (text.size() + option.size() <= PGPTO_TEXT_MAX) text += option;
    }
    var_set("pgpto", text);
}
