// passwd.h - the POP password change and the short texts of "res.dat"
//
//   cmd_ch_pass(n)         the form for pophost entry n
//   cmd_do_ch_pass()       the change over POPPASS, then the list or the form
//   pass_change(host, user, old, new1, new2)  the change itself: 1 done (every
//                          matching entry takes the new password), 0 with
//                          the information message set
//   res_lookup(key)        the value of a key of "res.dat"; "noaddress"
//                          when empty, "" when absent
//   passwd_conf            the POPPASS port (106; tests use a free one);
//                          passwd_conf_reset()
//   passwd_register()      the handlers and the seam of sending
#pragma once

#include <string>
#include <string_view>

struct passwd_conf_record {
    int port = 106;
};
extern passwd_conf_record passwd_conf;
void passwd_conf_reset();

int cmd_ch_pass(int n);
int cmd_do_ch_pass(int);
int pass_change(const std::string& host, const std::string& user, const std::string& old_pass,
                const std::string& new1, const std::string& new2);
std::string res_lookup(std::string_view key);
void passwd_register();
