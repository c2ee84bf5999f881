// session_check.h - the session check of every request after login, and
// the per-user lock policy
//
//   user_lock(cmd)          takes the user lock as the request's kind says
//                           (decided once per request: wait, try once and
//                           go on read-only, or none); 1 when held, when
//                           read-only by request, or with `no_locks`
//   user_lock_must()        this request waits for the lock (login paths)
//   user_lock_once()        the next user_lock tries once, never waits (purge)
//   user_lock_allow_create(on)  a running login may make the new user's
//                           directory before its lock file
//   user_unlock()           releases the user lock when held
//   user_lock_refusal()     the text for a request refused the lock: the
//                           work area's write error (EROFS, ENOSPC ...)
//                           when the lock file could not be made, else
//                           "Server busy, please try again."
//   user_lock_write_errno() that write error, 0 when there was none
//   user_check()            the gate of every command after login: token,
//                           record, logged out, idle time-out, session code,
//                           client address; on 0 the record is unchanged
//   user_check_session(f)   f=0 the session check, f=1 the login's password
//                           check (kept password, else a POP3 login)
//   session_token_check()   session code, client address, `valid_from_ip`
//   ip_parts_match(a, b, n) the first n dot-ended parts agree; on a
//                           difference *part holds the parts that matched
#pragma once

#include <string_view>

int user_lock(std::string_view cmd);
void user_lock_must();
void user_lock_once();
void user_lock_allow_create(bool on);
void user_unlock();
bool user_lock_held();
std::string user_lock_refusal();
int user_lock_write_errno();
int user_check();
int user_check_session(int login_form);
int session_token_check();
bool ip_parts_match(std::string_view stored, std::string_view current, int parts, int* part);

// Back to the state of a new process; for tests.
void session_check_reset();
