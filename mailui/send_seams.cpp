// send_seams.cpp - the entries of `send_seams` and their least fallbacks
#include "mailui/send_seams.h"

#include "framework/framework.h"

send_seams_record send_seams;

// send_seams_reset - every entry empty again (tests)
void send_seams_reset() { send_seams = send_seams_record{}; }

namespace {
// unfilled - logs once per name and call that an entry is not filled
void unfilled(const char* name) { emsg_debug("send: %s is not available in this build\n", name); }
}

// seam_pop_read_rbody - fetch a body left on the server
int seam_pop_read_rbody(int position)
{
    if (send_seams.pop_read_rbody) return send_seams.pop_read_rbody(position);
    unfilled("pop_read_rbody");
    return 0;
}

// seam_item_add_flag - mark an item (nothing is marked without the index)
void seam_item_add_flag(int fld, std::string_view item, std::string_view flag)
{
    if (send_seams.item_add_flag) send_seams.item_add_flag(fld, item, flag);
    else unfilled("item_add_flag");
}

// seam_fld_item_move - move the answered message; refused without folders
int seam_fld_item_move(int& dst)
{
    if (send_seams.fld_item_move) return send_seams.fld_item_move(dst);
    unfilled("fld_item_move");
    return 0;
}

// seam_fld_item_delete - remove an item from a folder; refused without one
int seam_fld_item_delete(int fld, std::string_view item)
{
    if (send_seams.fld_item_delete) return send_seams.fld_item_delete(fld, item);
    unfilled("fld_item_delete");
    return 0;
}

// seam_fld_selection_read - the selected ids of the loaded index
int seam_fld_selection_read(std::vector<std::string>& ids)
{
    if (send_seams.fld_selection_read) return send_seams.fld_selection_read(ids);
    unfilled("fld_selection_read");
    return 0;
}

// seam_fld_add_sent_copy - file the sent copy; not filed without folders
int seam_fld_add_sent_copy(const std::string& path, long lines, bool attach)
{
    if (send_seams.fld_add_sent_copy) return send_seams.fld_add_sent_copy(path, lines, attach);
    unfilled("fld_add_sent_copy (no sent copy filed)");
    return 0;
}

// seam_abook_lookup - an alias of the user's books; none without books
bool seam_abook_lookup(std::string_view alias, std::string& value)
{
    return send_seams.abook_lookup ? send_seams.abook_lookup(alias, value) : false;
}

// seam_recent_addr_add_list - remember recipients in the recent list
void seam_recent_addr_add_list(std::string_view addr)
{
    if (send_seams.recent_addr_add_list) send_seams.recent_addr_add_list(addr);
}

// seam_abook_add_list - add recipients to the user's `add_book`
void seam_abook_add_list(std::string_view addr)
{
    if (send_seams.abook_add_list) send_seams.abook_add_list(addr);
}

// seam_res_lookup - a value of the contact file; empty without one
std::string seam_res_lookup(std::string_view key)
{
    return send_seams.res_lookup ? send_seams.res_lookup(key) : std::string();
}

// seam_tpl_address_vars - `tolist`, `toedit`, `topick` of address pages
void seam_tpl_address_vars()
{
    if (send_seams.tpl_address_vars) send_seams.tpl_address_vars();
}

// seam_pgp_encrypt - the engine; without one every call fails
int seam_pgp_encrypt(std::string_view recipients, std::string_view signing, const std::string& in,
                     const std::string& out, std::string& error)
{
    if (send_seams.pgp_encrypt) return send_seams.pgp_encrypt(recipients, signing, in, out, error);
    error = "no PGP engine in this system";
    return 0;
}
