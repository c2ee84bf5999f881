// send_seams.h - what sending and resending reach of modules that land apart
//
// The sending code needs the flag words of the message pages, the folder commands (move, delete, selection, the sent
// copy), the address books, the contact file and the PGP engine. Each is one entry of `send_seams`; the
// module that owns the work fills its entry at registration. An entry left
// empty does the least that keeps a send sound and says so in the log: it
// never pretends that mail was filed, found or encrypted.
//
//   send_seams            the record; send_seams_reset() empties it (tests)
//   seam_*                the calls the sending code makes; each falls back
//                         to its documented least when its entry is empty
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct send_seams_record {
    // the fetch: the body of a message left on the server
    std::function<int(int position)> pop_read_rbody;
    std::function<void(int fld, std::string_view item, std::string_view flag)> item_add_flag;
    // the folder commands
    std::function<int(int& dst)> fld_item_move;
    std::function<int(int fld, std::string_view item)> fld_item_delete;
    std::function<int(std::vector<std::string>& ids)> fld_selection_read;
    std::function<int(const std::string& path, long lines, bool attach)> fld_add_sent_copy;
    // address books, the recent list and the contact file
    std::function<bool(std::string_view alias, std::string& value)> abook_lookup;
    std::function<void(std::string_view addr)> recent_addr_add_list;
    std::function<void(std::string_view addr)> abook_add_list;
    std::function<std::string(std::string_view key)> res_lookup;
    // the address variables of the forward page
    std::function<void()> tpl_address_vars;
    // the PGP engine: encrypt (and sign) file in to file out; 1 or 0 with
    // the engine's error text
    std::function<int(std::string_view recipients, std::string_view signing, const std::string& in,
                      const std::string& out, std::string& error)>
        pgp_encrypt;
};

extern send_seams_record send_seams;
void send_seams_reset();

int seam_pop_read_rbody(int position);
void seam_item_add_flag(int fld, std::string_view item, std::string_view flag);
int seam_fld_item_move(int& dst);
int seam_fld_item_delete(int fld, std::string_view item);
int seam_fld_selection_read(std::vector<std::string>& ids);
int seam_fld_add_sent_copy(const std::string& path, long lines, bool attach);
bool seam_abook_lookup(std::string_view alias, std::string& value);
void seam_recent_addr_add_list(std::string_view addr);
void seam_abook_add_list(std::string_view addr);
std::string seam_res_lookup(std::string_view key);
void seam_tpl_address_vars();
int seam_pgp_encrypt(std::string_view recipients, std::string_view signing, const std::string& in,
                     const std::string& out, std::string& error);
