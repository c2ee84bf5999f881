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

// seam_get_item - load a stored message; none without the cache
int seam_get_item(std::string_view fld, std::string_view item)
{
    if (send_seams.get_item) return send_seams.get_item(fld, item);
    unfilled("get_item");
    return 0;
}

// seam_msgbuf_getline - the next line of the loaded message
bool seam_msgbuf_getline(std::string& line)
{
    if (send_seams.msgbuf_getline) return send_seams.msgbuf_getline(line);
    return false;
}

// seam_msgbuf_rewind - read the loaded message from its first line again
void seam_msgbuf_rewind()
{
    if (send_seams.msgbuf_rewind) send_seams.msgbuf_rewind();
}

// seam_fld_index_read - load a folder's index; fails without the cache
int seam_fld_index_read(int fld)
{
    if (send_seams.fld_index_read) return send_seams.fld_index_read(fld);
    unfilled("fld_index_read");
    return 0;
}

// seam_fld_index_write - write the loaded index back
int seam_fld_index_write(int fld)
{
    if (send_seams.fld_index_write) return send_seams.fld_index_write(fld);
    unfilled("fld_index_write");
    return 0;
}

// seam_item_facts - an item of the loaded index; not found without one
send_item_facts seam_item_facts(std::string_view item)
{
    if (send_seams.item_facts) return send_seams.item_facts(item);
    return {};
}

// seam_item_facts_at - the item at a position of the loaded index
send_item_facts seam_item_facts_at(int position)
{
    if (send_seams.item_facts_at) return send_seams.item_facts_at(position);
    return {};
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

// seam_mime_boundary_add - record a boundary parameter of a line
void seam_mime_boundary_add(std::string_view line)
{
    if (send_seams.mime_boundary_add) send_seams.mime_boundary_add(line);
}

// seam_mime_boundary_match - 1 when the line opens or closes a known part
int seam_mime_boundary_match(std::string_view line)
{
    return send_seams.mime_boundary_match ? send_seams.mime_boundary_match(line) : 0;
}

// seam_mime_boundary_clear - forget the boundaries of the last message
void seam_mime_boundary_clear()
{
    if (send_seams.mime_boundary_clear) send_seams.mime_boundary_clear();
}

// seam_mime_boundary_get - the n-th recorded boundary line ("--" and it)
std::string seam_mime_boundary_get(int n)
{
    return send_seams.mime_boundary_get ? send_seams.mime_boundary_get(n) : std::string();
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
