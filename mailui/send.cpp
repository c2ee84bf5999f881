// send.cpp - sending the compose page's message through SMTP
//
// r_send is the handler of "send" (POST) and "dosend": it proves the user
// can still log in to pophost 0, opens the SMTP connection, authenticates
// when the setting `smtp_auth` asks (AUTH LOGIN with the POP login), hands
// over the envelope (every recipient checked against `valid_to`, blind
// copies counted against the daily limit), writes the header lines and the
// MIME body through one `smtp_data` writer, and files the sent copy only
// after the server accepted the final ".". Every failure is a deferred user
// error; a failure after DATA sends no final ".", so nothing is delivered.
#include <unistd.h>

#include <cstdlib>

#include "framework/framework.h"
#include "framework/lib/socket_lines.h"
#include "framework/mail_addr.h"
#include "mailstore/mailstore.h"
#include "mailstore/pop_session.h"
#include "mailui/item_page.h"
#include "mailui/send.h"
#include "mailui/send_seams.h"

namespace {

// trace - the send trace lines of the setting `log` "send"
void trace(const char* text)
{
    if (request_state.send_log) emsg_debug("%s", text);
}

// reads_as - the list is only the placeholder word ("to", "cc", "bcc")
bool reads_as(const std::string& list, std::string_view word) { return nocase_cmp(list, word) == 0; }

// send_failed - "Sorry I could not send the message" with a reason
void send_failed(const std::string& why)
{
    f_error(lang_get("Sorry I could not send the message (%s)"), why.c_str());
}

// w1 - a refused step of the dialogue
void w1(const smtp_conn& c) { f_error(lang_get("W1: Send failed %s\n"), c.reply.c_str()); }

// to_list_of - the To list of the request: `tolist`, replaced by `to`
// (each refused beyond SEND_TO_MAX rather than cut)
bool to_list_of(std::string& list)
{
    list = form_get("tolist");
    const std::string& to = form_get("to");
    if (list.size() > SEND_TO_MAX || to.size() > SEND_TO_MAX) {
        f_error("Too many entries in %s field - at most %d characters", "to", (int)SEND_TO_MAX);
        return false;
    }
    if (list.starts_with("(") || !to.empty()) list = to;
    return true;
}

// copy_list_of - the Cc or Bcc list ("cc"/"bcc" alone is none); false when
// longer than it may be
bool copy_list_of(std::string_view name, std::string& list)
{
    list = form_get(name);
    if (list.size() > SEND_CC_MAX) {
        f_error("Too many entries in %s field - at most %d characters", std::string(name).c_str(),
                (int)SEND_CC_MAX);
        return false;
    }
    if (reads_as(list, name)) list.clear();
    return true;
}

}  // namespace

// rcpt_scan - RCPT for every address token of a scan text; accepted count,
// or -1 when the send must stop (error recorded)
int rcpt_scan(smtp_conn& c, const std::string& scan, const rcpt_rules& rules)
{
    int accepted = 0;
    size_t cursor = 0;
    std::string token;
    while (addr_tok(scan, ", <>", cursor, token)) {
        if (!addr_if_at(token)) continue;
        if (!tcp_value_ok(token)) {  // no command may be smuggled in an address
            f_error(rules.invalid_lang ? lang_get(rules.invalid) : rules.invalid, token.c_str());
            return -1;
        }
        if (rules.remember) {
            if (user_info.autoadd) {
                seam_recent_addr_add_list(token);
                user_changed_set();
            }
            if (user_info.autoadda) seam_abook_add_list(token);
        }
        if (!valid_to_ok(token)) {
            f_error(rules.invalid_lang ? lang_get(rules.invalid) : rules.invalid, token.c_str());
            return -1;
        }
        if (rules.limit) {
            user_changed_set();
            if (send_limit_reached(user_info.sends, user_info.send_day)) {
                f_error("send failed not allowed > %d messages in 1 day", user_info.sends);
                return -1;
            }
        }
        if (smtp_cmd(c, "rcpt to:%s\r\n", addr_bracket(std::string_view(token)).c_str()) >= 400) {
            if (!rules.refused) w1(c);
            else f_error(rules.refused_lang ? lang_get(rules.refused) : rules.refused, token.c_str(),
                         c.reply.c_str());
            return -1;
        }
        accepted++;
    }
    return accepted;
}

// smtp_auth - EHLO, then AUTH LOGIN with pophost 0's user name and password
int smtp_auth(smtp_conn& c)
{
    int status = smtp_cmd(c, "ehlo %s\r\n", mail_domain().c_str());
    if (status < 200 || status > 299) {
        emsg_debug("smtp_auth: ehlo failed status %d\n", status);
        return 0;
    }
    std::string caps;
    for (std::string line : c.lines)
        if (lower_text(line).find("auth ") != std::string::npos) {
            caps = line;
            break;
        }
    if (caps.empty()) {
        emsg_debug("smtp_auth: smtp server didn't return auth information\n");
        return 0;
    }
    if (caps.find("login") == std::string::npos) {
        emsg_debug("smtp_auth: smtp doesn't support auth login\n");
        return 0;
    }
    const PophostEntry& pop = user_info.pophosts[0];
    int code = smtp_cmd(c, "auth login\r\n");
    for (int round = 0; round < SMTP_AUTH_ROUNDS_MAX; round++) {
        if (code <= 299) {
            emsg_debug("smtp_auth: auth login, smtp server told us we're done authenticating (%.200s)\n",
                       c.reply.c_str());
            return 1;
        }
        if (code >= 400) {
            emsg_debug("smtp_auth: auth login, failed response (%.200s)\n", c.reply.c_str());
            return 0;
        }
        std::string challenge = c.reply.size() > 4 ? c.reply.substr(4, 502) : std::string();
        challenge = base64_decode_str(challenge);
        lower_text(challenge);
        if (challenge.find("username") != std::string::npos) {
            code = smtp_secret(c, b64_encode(pop.user));
        } else if (challenge.find("password") != std::string::npos) {
            code = smtp_secret(c, b64_encode(pop.pass.value_or("")));
        } else {
            emsg_debug("smtp_auth: server requested extra auth information (%.200s)\r\n", c.reply.c_str());
            code = smtp_secret(c, "*");
        }
    }
    emsg_debug("smtp_auth: auth login, too many challenges\n");
    return 0;
}

// envelope_sender - MAIL FROM of a send (shared with resending)
bool envelope_sender(smtp_conn& c, std::string_view sender)
{
    std::string from;
    if (ini_bool(INI_FIX_FROM))
        from = "<" + user_from_name(user_info.user_id) + "@" + mail_domain() + ">";
    else
        from = addr_bracket(addr_extract(sender));
    if (!tcp_value_ok(from)) {
        f_error("Send failed: invalid to address %s", from.c_str());
        return false;
    }
    return smtp_cmd(c, "mail from:%s\r\n", from.c_str()) < 400;
}

namespace {

// answered_move - an answer may move the message it answers
void answered_move()
{
    if (form_get("item").empty()) return;
    user_info.rmove = form_on("rmove");
    user_changed_set();
    if (!user_info.rmove) return;
    int dst = 0;
    if (seam_fld_item_move(dst)) user_info.rdst = dst;
}

// current_folder - a `fld` variable in range sets the current folder
void current_folder()
{
    const std::string& f = form_get("fld");
    if (f.empty()) return;
    char* end = nullptr;
    long n = std::strtol(f.c_str(), &end, 10);
    if (end && !*end && n >= 0 && n < FOLDERS_MAX) user_info.fld = (int)n;
}

// pop_proof - the user can still log in to the login mail host
bool pop_proof()
{
    trace("r_send: check user\n");
    if (!pop_open(0)) {
        send_failed(readln_line);
        pop_close();
        return false;
    }
    pop_close();
    return true;
}

// connect_or_say - the SMTP connection, or the two lines of the page
bool connect_or_say(smtp_conn& c)
{
    int unresolved = 0;
    if (smtp_open(c, &unresolved)) return true;
    // Recorded, so the compose page comes back with them at its top; the
    // settings file is named, never the server's directories.
    std::string ini = ini_path_used();
    ini = ini.substr(ini.find_last_of('/') + 1);
    f_error(lang_get("Cannot connect to SMTP host (%s:%d:%d) %s"), smtp_host().c_str(), smtp_port(), unresolved,
            request_state.br.c_str());
    f_error(lang_get("Is that the right smtp host? if not modify config file (%s) %s"), ini.c_str(),
            request_state.br.c_str());
    return false;
}

// hello - AUTH when configured (then no HELO), else HELO
bool hello(smtp_conn& c)
{
    trace("r_send: send helo\n");
    const std::string& auth = ini_get(INI_SMTP_AUTH);
    if ((ini_bool(INI_SMTP_AUTH) || nocase_cmp(auth, "plain") == 0 || nocase_cmp(auth, "login") == 0) &&
        smtp_auth(c))
        return true;
    if (smtp_cmd(c, "helo %s\r\n", mail_domain().c_str()) >= 400) {
        w1(c);
        return false;
    }
    return true;
}

// reply_address - the user's reply address, one line
std::string reply_address() { return hdr_value_clean(user_reply_addr()); }

// envelope - MAIL FROM and every RCPT of the send
bool envelope(smtp_conn& c, std::string& to, std::string& cc, std::string& bcc)
{
    if (!envelope_sender(c, reply_address())) {
        if (c.code >= 400) w1(c);
        return false;
    }
    rcpt_rules to_rules;
    to_rules.refused = "Rcpt to %s failed:%s\n";
    int got = rcpt_scan(c, text_copy_unquoted(mime_header_encode(to), 0), to_rules);
    if (got < 0) return false;
    if (got == 0) {
        f_error(lang_get("No valid to addresses %s\n"), to.c_str());
        return false;
    }
    rcpt_rules cc_rules;
    if (rcpt_scan(c, text_copy_unquoted(cc, 0), cc_rules) < 0) return false;
    rcpt_rules bcc_rules;
    bcc_rules.limit = true;
    if (rcpt_scan(c, text_copy_unquoted(bcc, 0), bcc_rules) < 0) return false;
    return rcpt_self(c);
}

// from_line - the From header of a send
std::string from_line()
{
    std::string reply = reply_address();
    if (ini_bool(INI_FIX_FROM)) return "From: " + user_from_name(user_info.user_id) + "@" + mail_domain();
    std::string name = hdr_value_clean(user_info.real_name);
    if (!name.empty() && reply.find('<') == std::string::npos) {
        std::string encoded = mime_header_encode("\"" + name + "\"", 6);
        return "From: " + encoded + " <" + mime_header_encode(reply) + ">";
    }
    return "From: " + mime_header_encode(reply, 6);
}

// headers - the header lines of the outgoing message
void headers(smtp_data& out, const std::string& to, const std::string& cc)
{
    out.line(from_line());
    if (!ini_bool(INI_NO_SENDER)) out.line("Sender: " + user_from_name(user_info.user_id) + "@" + mail_domain());
    out.line("Reply-to: " + mime_header_encode(reply_address(), 10));
    out.line("To: " + hdr_fold_list(mime_header_encode(hdr_value_clean(to), 4), 4));
    if (!cc.empty()) out.line("Cc: " + hdr_fold_list(mime_header_encode(hdr_value_clean(cc), 4), 4));
    if (user_info.send_autocc) out.line("X-CC-Sender: " + reply_address());
    out.line("Date: " + make_date());
    out.line("Subject: " + mime_header_encode(hdr_value_clean(form_get("subject")), 9));
    if (!ini_bool(INI_HIDE_X_MAILER))
        out.line(text_format("X-Mailer: %s Web to Mail Gateway %s, %s", SEND_PRODUCT, SEND_VERSION,
                             hdr_control_clean(seam_res_lookup("advert")).c_str()));
    const std::string& priority = form_get("h_priority");
    if (!priority.empty()) out.line("Priority: " + hdr_value_clean(priority));
    out.line("Message-id: " + make_message_id());
    if (!ini_bool(INI_HIDE_IP)) out.line("X-User-Info: " + hdr_value_clean(env_get("REMOTE_ADDR")));
}

// body_of_request - what the MIME writer needs of the request
bool body_of_request(send_body& body)
{
    body.content_type = hdr_value_clean(form_get("content_type").substr(0, SEND_CONTENT_TYPE_MAX));
    bool html = !body.content_type.empty() && body.content_type.find("html") != std::string::npos;
    body.suffix = html && !form_get("add_br").empty() ? request_state.br : std::string();
    body.files = attach_check_sizes();
    const std::string& pgpto = form_get("pgpto");
    body.encrypt = !pgpto.empty() && pgpto.find("(no encryption)") == std::string::npos;
    if (request_state.send_log) emsg_debug("r_send: Encrypt is set to %d\n", (int)body.encrypt);
    body.signing = form_get("send_sign").substr(0, SEND_SIGN_MAX);
    if (!body.signing.empty()) body.encrypt = true;
    body.addpgp = form_on("send_addpgp");
    body.qp = !ini_bool(INI_NO_QUOTED_PRINTABLE) && !text_is_plain(form_get("message"));
    if (!body.encrypt) return true;
    // A body the engine could not encrypt or sign is never sent plain.
    std::string text = form_get("message");
    send_wrap_text(text);
    body.encrypted = pgp_encrypt_body(text, pgpto, body.signing);
    return !body.encrypted.empty() && pgp_encrypt_files(body.files, pgpto, body.signing);
}

// finish_data - the final ".", its reply, the sent copy; a copy that was
// asked for and not kept is said on the result page
bool finish_data(smtp_conn& c, smtp_data& out, const std::string& copy_path, bool copying)
{
    bool whole = out.copy_end();
    bool sent = out.finish();
    bool accepted = sent && response(c) && c.code < 400;
    if (!accepted) {
        var_set("error", c.reply);
        send_failed(sent ? c.reply : std::string("write failed"));
    } else if (user_info.copyself) {
        if (!copying || !whole || !seam_fld_add_sent_copy(copy_path, out.lines(), false))
            f_error("%s", lang_get("The message was sent, but no copy of it could be kept in your copies folder"));
    }
    if (copying) std::remove(copy_path.c_str());
    return accepted;
}

// sent_page - the result page of a send
int sent_page(const std::string& to)
{
    var_set("h_to", html_escape(hdr_decode(to)));
    var_set("h_cc", html_escape(hdr_decode(form_get("cc"))));
    var_set("h_bcc", html_escape(hdr_decode(form_get("bcc"))));
    var_set("h_date", html_escape(make_date()));
    const std::string& page = form_get("page");
    return tpl_show(page.empty() ? "sentok" : page);
}

// lists_complete - every list completed whole; an item that names no
// address is refused by name before anything is sent
bool lists_complete(std::string& to, std::string& cc, std::string& bcc)
{
    for (std::string* list : {&to, &cc, &bcc}) {
        send_list_complete(*list);
        std::string unfit = send_list_unfit(*list);
        if (!unfit.empty()) {
            f_error("Send failed: invalid to address %s", unfit.c_str());
            return false;
        }
    }
    return true;
}

// compose_typed - after a failed send, the compose page with everything
// typed on it and the error at its top
int compose_typed()
{
    compose_saved typed;
    typed.to = form_get("to");
    typed.cc = form_get("cc");
    typed.bcc = form_get("bcc");
    typed.subject = form_get("subject");
    typed.reply = form_get("reply");
    typed.pgpto = form_get("pgpto");
    typed.text = form_get("message");
    for (int slot = 0; slot < SEND_ATTACH_SLOTS; slot++) typed.attach[slot] = upload_name(slot);
    return compose_again(typed, false);
}

// dialogue - everything from the connection to QUIT; true when sent
bool dialogue(send_body& body, std::string& to)
{
    std::string cc, bcc;
    if (!copy_list_of("cc", cc) || !copy_list_of("bcc", bcc)) return false;
    if (!lists_complete(to, cc, bcc)) return false;
    if (!pop_proof()) return false;
    smtp_conn c;
    if (!connect_or_say(c)) return false;
    bool ok = false;
    if (!response(c) || c.code >= 400) w1(c);
    else if (hello(c) && envelope(c, to, cc, bcc)) {
        user_changed_set();
        user_info.copyself = form_on("copyself");
        user_info.addsig = form_on("addsig");
        trace("r_send: send data\n");
        if (smtp_cmd(c, "data\r\n") >= 400) {
            w1(c);
        } else {
            smtp_data out(c.sock);
            std::string copy_path = user_file_path("self.tmp");
            bool copying = user_info.copyself && out.copy_start(copy_path);
            headers(out, to, cc);
            mime_body_write(out, body);
            ok = finish_data(c, out, copy_path, copying);
            if (ok && smtp_cmd(c, "quit\r\n") >= 400) var_set("error", c.reply);
        }
    }
    smtp_close(c);
    return ok;
}

}  // namespace

// r_send - send the composed message
int r_send(int)
{
    if (!request_state.is_post) {
        send_failed(lang_get("mail is sent only by the compose page's Send button, not by a link"));
        return 0;
    }
    answered_move();
    current_folder();
    send_body body;
    user_info.send_autocc = form_on("send_autocc");
    user_changed_set();
    std::string to;
    bool ok = false;
    if (!body_of_request(body)) {
        // the engine's messages are recorded; nothing goes out
    } else if (!to_list_of(to)) {
    } else if (to.empty() || reads_as(to, "to")) {
        f_error("%s", lang_get("To: must be specified\n"));
    } else {
        ok = dialogue(body, to);
    }
    attach_remove(body.files);
    return ok ? sent_page(to) : compose_typed();
}
