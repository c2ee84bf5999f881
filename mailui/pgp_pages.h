// pgp_pages.h - the PGP key pages and the key ring list
//
// Command handlers (registered by mailui_register under these names; each
// passes the session check first and gives 0 without a session):
//   cmd_keylist          the key list page "keylist" (variable `keylist`),
//                        then "ring.txt" rewritten from the listed keys
//   cmd_r_keylist        nothing; 0
//   cmd_f_keymake        the key generation form "keymake"
//   cmd_r_keymake        a new key pair from `key_name`, `key_email`,
//                        `key_type`, `key_size`, `key_life`, `key_pass`; it
//                        becomes the signing key, the page "ok"
//   pgp_key_sig_button   "cmd_keysig_N": key N's id ("cmd_keyuid_N") is the
//                        signing key; 0 when no such button came
//   pgp_key_del_button   "cmd_keydel_N": key N is deleted; 0 likewise
//   r_keyadd             the keys carried by message `item` of folder `fld`
//   cmd_item_pgp         the pass-phrase form "keyread" of section `sec`
// Failures are user errors: "Could not get list from pgp", "W3:", "W4:",
// "W5:", "Unable to extract key", "Unable to delete key", "PGP addkeys
// failed", each with the engine's message.
//   tpl_pgpto(saved)     the compose pages' recipient options `pgpto` from
//                        "ring.txt"; `saved` is the recipient kept with the
//                        compose fields ("" when none)
//   ring_add(id, name)   a pair appended to the key ring list (1000 at most)
//   ring_read()          the pairs of "ring.txt" appended (two lines a key)
//   ring_write()         "ring.txt" replaced by the list
//   pgp_ring             the key ring list; pgp_pages_reset() empties it
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Pairs the key ring list holds at most, and the page limits.
constexpr size_t RING_PAIRS_MAX = 1000;
constexpr size_t RING_LINE_MAX = 510;
constexpr size_t KEYLIST_ROWS_MAX = 20000;
constexpr size_t PGPTO_TEXT_MAX = 8000;
constexpr size_t PGPTO_FIELD_MAX = 90;
constexpr size_t KEY_UID_MAX = 509;
constexpr size_t KEY_ID_MAX = 511;

struct pgp_ring_list {
    std::vector<std::pair<std::string, std::string>> pairs;  // key id, display name
};
extern pgp_ring_list pgp_ring;
void pgp_pages_reset();

int cmd_keylist(int variant);
int cmd_r_keylist(int variant);
int cmd_f_keymake(int variant);
int cmd_r_keymake(int variant);
int pgp_key_sig_button(int variant);
int pgp_key_del_button(int variant);
int r_keyadd(int variant);
int cmd_item_pgp(int variant);

void tpl_pgpto(std::string_view saved);
int ring_add(std::string_view id, std::string_view name);
int ring_read();
int ring_write();
