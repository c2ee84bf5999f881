// child_accounts.h - a parent account's commands over its child accounts
//
// A parent registers a child by proving the child's POP password once; the
// child's user.dat then names the parent ("parent" line) and holds the
// accept ("af:") and reject ("rf:") lists the parent keeps, which the
// child's mail fetch applies. Every change of a child's user.dat is made
// under the child's own user lock and written whole through one rename, so
// that neither the child's own requests nor a failed write lose a line.
// A child is acted on only when it is in the parent's children list and its
// user.dat names this user as parent.
//   child_verify_add(child)   1 when `child_pass` opens the child's POP
//                             account; the child is then in the list
//   child_parent_check(child) 1 when the child's user.dat names this user
//   child_record_save(bare, accept, reject, release)  the child's af:/rf:/
//                             parent lines replaced (none with release);
//                             1, or 0 with the error recorded
//   child_record_append(bare, lines, create)  lines added at the end
//   cmd_child_show, cmd_child_load_save, child_update, r_child_ar, r_reject
//                             the handlers
//   child_accounts_register() puts them into the handler registry
#pragma once

#include <string>
#include <string_view>
#include <vector>

int child_verify_add(std::string_view child);
int child_parent_check(std::string_view child);
int child_record_save(const std::string& bare, const std::vector<std::string>& accept,
                      const std::vector<std::string>& reject, bool release);
int child_record_append(const std::string& bare, std::string_view lines, bool create);

int cmd_child_show(int variant);
int cmd_child_load_save(int variant);
int child_update(int variant);
int r_child_ar(int accept);
int r_reject(int variant);

void child_accounts_register();
