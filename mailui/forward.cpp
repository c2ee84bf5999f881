// forward.cpp - resending stored messages, and deleting their server copies
//
// A stored message is passed on as it is ("resent"): r_forward opens an
// SMTP connection of its own (never authenticated), hands over the envelope,
// copies the message buffer with a few headers dropped or replaced and
// Resent- headers added, optionally after a note part. Its callers are the
// forward pages (cmd_forward, cmd_doforward through forward_msg), the
// rules' Forward action and the forwarding of a child's mail to its parent
// (through the mail hooks the fetch calls).
//
// A resent message carries "X-Loop:" with the user's identity; a message
// that already carries this user's mark, or has been resent more than
// FWD_HOPS_MAX times, is not resent again, so forward rules cannot loop.
// cmd_doforward makes the POP login proof and reads the UIDL listing once
// per request, however many messages it resends or deletes: the proof's
// session stays open for the deletions (resending uses a connection of its
// own).
#include <cstdlib>

#include "framework/framework.h"
#include "framework/lib/socket_lines.h"
#include "framework/mail_addr.h"
#include "mailstore/dele_journal.h"
#include "mailstore/mailstore.h"
#include "mailstore/pop_session.h"
#include "mailstore/folder_index.h"
#include "mailstore/mail_fetch.h"
#include "mailstore/msgbuf.h"
#include "mailui/header_vars.h"
#include "mailui/item_page.h"
#include "mailui/send.h"
#include "mailui/send_seams.h"

namespace {

// Resent- hops a message may have before it is no longer resent.
constexpr int FWD_HOPS_MAX = 10;

// forward_state - what one request's resending keeps between messages
struct forward_state {
    bool proven = false;      // the POP login proof was made
    bool from_form = false;   // the forward page's own fields apply
    std::function<bool()> mark;   // run before the next resend's final "."
    bool unanswered = false;  // the last resend's "." went out, no answer came
};
forward_state fwd;

bool reads_as(const std::string& list, std::string_view word) { return nocase_cmp(list, word) == 0; }

bool starts_nocase(std::string_view line, std::string_view name)
{
    return line.size() >= name.size() && nocase_ncmp(line, name, name.size()) == 0;
}

// fail - a recorded failure; the connection is closed without QUIT
int fail(smtp_conn& c, const char* fmt, const std::string& arg)
{
    f_error(fmt, arg.c_str());
    smtp_close(c);
    return 0;
}

// loop_seen - the stored message was resent by this user already, or too often
bool loop_seen()
{
    msgbuf_rewind();
    std::string line;
    int hops = 0;
    bool seen = false;
    while (msgbuf_getline(line) && !line.empty()) {
        if (starts_nocase(line, "x-loop:") && line.find(user_info.user_id) != std::string::npos) seen = true;
        if (starts_nocase(line, "resent-to:")) hops++;
    }
    msgbuf_rewind();
    return seen || hops > FWD_HOPS_MAX;
}

// header_dropped - whether a stored header line is left out of the copy
bool header_dropped(std::string_view line, bool myfrom, bool parent, bool note)
{
    static const char* const always[] = {"message-id:", "status:", "x-uidl:", "hbflags:", "delivered-to:"};
    static const char* const mine[] = {"to:", "date:", "reply:", "reply-to:", "sender:", "cc:"};
    for (const char* n : always)
        if (starts_nocase(line, n)) return true;
    if (parent && starts_nocase(line, "received:")) return true;
    if (note && starts_nocase(line, "content-type:")) {
        std::string low(line);
        if (lower_text(low).find("multipart") != std::string::npos) return true;
    }
    if (myfrom)
        for (const char* n : mine)
            if (starts_nocase(line, n)) return true;
    return false;
}

// my_from - the From line of a message resent with the user as author
std::string my_from(std::string_view sender)
{
    std::string reply = hdr_value_clean(user_reply_addr());
    std::string name = hdr_value_clean(user_info.real_name);
    if (!name.empty() && reply.find('<') == std::string::npos)
        return "From: " + mime_header_encode("\"" + name + "\"", 6) + " <" + reply + ">";
    return "From: " + mime_header_encode(hdr_value_clean(sender), 6);
}

// stored_headers - the stored header block as the copy carries it; the
// stored subject comes back
void stored_headers(smtp_data& out, std::string_view sender, bool myfrom, bool parent, bool note,
                    std::string& subject)
{
    std::string line, buf;
    bool dropping = false;
    while (msgbuf_getline(line) && !line.empty()) {
        mime_boundary_add(line);
        if (line[0] == ' ' || line[0] == '\t') {
            if (!dropping) out.line(line);
            continue;
        }
        dropping = true;
        if (hdr_match("subject:", buf, line)) subject = buf.substr(0, SEND_SUBJECT_MAX);
        else if (myfrom && starts_nocase(line, "from:")) out.line(my_from(sender));
        else if (!header_dropped(line, myfrom, parent, note)) {
            out.line(line);
            dropping = false;
        }
    }
}

// resent_subject - the subject the form asks for, or the stored one
std::string resent_subject(std::string_view given, const std::string& stored)
{
    std::string s(given.substr(0, SEND_SUBJECT_MAX));
    if (s.empty() || nocase_cmp(s, lang_get("(From message)")) == 0) return stored;
    if (nocase_cmp(s, lang_get("(Fwd: From message)")) == 0) return "Fwd: " + stored;
    return mime_header_encode(hdr_value_clean(s), 9);
}

// added_headers - the Resent- headers, the new ids and the note's structure
void added_headers(smtp_data& out, const std::string& subject, const std::string& to, const std::string& cc,
                   std::string_view resent_from, bool myfrom, const std::string* flags,
                   const std::string& boundary)
{
    out.line("Subject: " + subject);
    std::string rto = mime_header_encode(hdr_value_clean(to), 11);
    out.line("Resent-to: " + rto);
    if (myfrom) out.line("To: " + rto);
    if (!cc.empty()) out.line("Resent-cc: " + mime_header_encode(hdr_value_clean(cc), 11));
    out.line("Resent-from: " + mime_header_encode(hdr_value_clean(resent_from), 13));
    out.line((myfrom ? "Date: " : "Resent-date: ") + make_date());
    out.line("Message-id: " + make_message_id());
    out.line("X-Loop: " + hdr_value_clean(user_info.user_id));
    if (flags && !flags->empty()) {
        if (std::atoi(flags->c_str()) % 2) out.line("X-Child-To: " + hdr_value_clean(user_info.user_id));
        out.line("Hbflags: " + hdr_value_clean(*flags));
    }
    if (!boundary.empty()) {
        out.line("MIME-Version: 1.0");
        out.line("Content-Type: multipart/mixed;\r\n\tboundary=\"" + boundary.substr(2) + "\"");
    }
    out.line("");
}

// note_part - the user's note in front of the stored body
void note_part(smtp_data& out, std::string note, const std::string& boundary)
{
    bool qp = !text_is_plain(note);
    if (!boundary.empty()) {
        out.line("This is a multi-part message in MIME format.");
        out.line("");
        out.line(boundary);
        if (qp) {
            out.line("Content-Type: text/plain; charset=\"" + send_charset() + "\"");
            out.line("Content-Transfer-Encoding: quoted-printable");
        } else {
            out.line("Content-Type: text/plain");
            out.line("Content-Transfer-Encoding: 7bit");
        }
        out.line("");
    }
    send_wrap_text(note);
    size_t i = 0;
    while (i <= note.size()) {
        size_t e = note.find_first_of("\r\n", i);
        std::string l = note.substr(i, e == std::string::npos ? std::string::npos : e - i);
        if (e == std::string::npos && l.empty()) break;
        emsg_debug("Note line: %s\n", l.c_str());
        out.line(qp ? qp_encode(l) : l);
        if (e == std::string::npos) break;
        i = e + (note[e] == '\r' && e + 1 < note.size() && note[e + 1] == '\n' ? 2 : 1);
    }
    out.line(lang_get(boundary.empty() ? "****** Forwarded Message Follows *******"
                                       : "****** Forwarded Message is in next mime section *******"));
    out.line("");
    if (boundary.empty()) return;
    std::string line;
    while (msgbuf_getline(line)) {
        if (line.starts_with(boundary)) {
            out.line(line);
            return;
        }
        emsg_debug("Bsearch: %s\n", line.c_str());
    }
}

// recipients - every RCPT of a resend; false when one stops it
bool recipients(smtp_conn& c, std::string& to, std::string& cc, std::string& bcc)
{
    rcpt_rules to_rules;
    to_rules.invalid = "W6: Send failed: invalid to address %s\n";
    to_rules.invalid_lang = true;
    to_rules.refused = "W7: Didn't like to address %s\n";
    if (rcpt_scan(c, text_copy_unquoted(to, 0), to_rules) < 0) return false;
    rcpt_rules cc_rules;
    cc_rules.limit = true;
    cc_rules.invalid = "W8: Send failed: invalid to address %s\n";
    cc_rules.invalid_lang = true;
    cc_rules.refused = "W7: Didn't like to addr %s\n";
    if (rcpt_scan(c, text_copy_unquoted(cc, 0), cc_rules) < 0) return false;
    rcpt_rules bcc_rules = cc_rules;
    bcc_rules.invalid = "Send failed: invalid to address %s";
    bcc_rules.invalid_lang = false;
    if (rcpt_scan(c, text_copy_unquoted(bcc, 0), bcc_rules) < 0) return false;
    return rcpt_self(c);
}

// position_of - where an item id stands in the loaded index, -1 nowhere
int position_of(std::string_view id)
{
    if (id.empty() || id.size() > 18 || id.find_first_not_of("0123456789") != std::string_view::npos) return -1;
    return fld_index_find_id(std::atoll(std::string(id).c_str()));
}

// ids_of - the ids of the forward list (commas and blanks between)
std::vector<std::string> ids_of(const std::string& list)
{
    std::vector<std::string> ids;
    size_t cursor = 0;
    std::string id;
    std::string text = list.substr(0, FWD_LIST_MAX);
    while ((int)ids.size() < FWD_IDS_MAX && addr_tok(text, ", ", cursor, id)) ids.push_back(id);
    return ids;
}

// forwarding_failed - the end of a failed run of resends
int forwarding_failed()
{
    f_error("%s", lang_get("Forwarding failed"));
    pop_close();
    return 0;
}

// result_page - the "sentok" page of the forward pages
int result_page()
{
    var_set("h_to", html_escape(hdr_decode(form_get("to"))));
    var_set("h_cc", html_escape(hdr_decode(form_get("cc"))));
    var_set("h_bcc", html_escape(hdr_decode(form_get("bcc"))));
    var_set("h_date", html_escape(make_date()));
    return tpl_show("sentok");
}

// delete_resent - the resent messages leave the folder (and the server)
int delete_resent(int folder, const std::vector<std::string>& ids)
{
    if (folder == 0 && !pop_open(user_info.pop_cur)) {
        f_error("%s", lang_get("Can't open pop link"));
        return forwarding_failed();
    }
    if (folder == 0) pop_uidl_list();
    if (!fld_index_read(folder)) return forwarding_failed();
    for (size_t i = 0; i < ids.size(); i++) {
        emsg_debug("Deleting message %d %s\n", (int)i, ids[i].c_str());
        if (folder == 0) pop_delete_item(position_of(ids[i]));
        seam_fld_item_delete(folder, ids[i]);
    }
    pop_close();
    return 1;
}

}  // namespace

// rcpt_self - the copy to the sender of a send or resend
bool rcpt_self(smtp_conn& c)
{
    if (!user_info.send_autocc) return true;
    std::string self = text_copy_unquoted(hdr_value_clean(user_reply_addr()), SEND_TO_MAX + 1);
    send_list_complete(self);
    rcpt_rules rules;
    rules.remember = false;
    rules.limit = true;
    rules.refused = "auto cc to sender %s failed %s";
    rules.refused_lang = false;
    return rcpt_scan(c, self, rules) >= 0;
}

// r_forward - resend the message buffer; 1 when the server took it
int r_forward(std::string& to, std::string_view subject, std::string_view sender, std::string_view resent_from,
              std::string& cc, std::string& bcc, const std::string* flags)
{
    std::function<bool()> mark;
    mark.swap(fwd.mark);
    fwd.unanswered = false;
    if (reads_as(to, "to")) to.clear();
    if (reads_as(cc, "cc")) cc.clear();
    if (reads_as(bcc, "bcc")) bcc.clear();
    std::string note = form_get("fwd_note");
    // The mark stops the automatic resends (rules, the forward to a parent)
    // from looping; a resend the user asks for on the forward page is theirs.
    if (!fwd.from_form && loop_seen()) {
        f_error("Forwarding loop: message %s was resent by this user before", user_info.user_id.c_str());
        return 0;
    }
    for (std::string* list : {&to, &cc, &bcc}) {
        send_list_complete(*list);
        std::string unfit = send_list_unfit(*list);
        if (!unfit.empty()) {
            f_error(lang_get("W6: Send failed: invalid to address %s\n"), unfit.c_str());
            return 0;
        }
    }
    smtp_conn c;
    emsg_debug("Open smtp host %s\n", smtp_host().c_str());
    int unresolved = 0;
    if (!smtp_open(c, &unresolved)) {
        f_error(lang_get("Cannot connect to SMTP host (%s): Error %d:%s"), smtp_host().c_str(), unresolved,
                tcp_error_text());
        return 0;
    }
    if (!response(c) || c.code >= 400) return fail(c, "didn't like open response (%s)", c.reply);
    emsg_debug("r_forward, helo\n");
    if (smtp_cmd(c, "helo %s\r\n", mail_domain().c_str()) >= 400)
        return fail(c, "didn't like helo response (%s)", c.reply);
    if (!envelope_sender(c, sender)) return fail(c, "didn't like from resposne (%s)", c.reply);
    if (to.empty()) return fail(c, "%s", lang_get("To: must be specified"));
    if (!user_read(0, 0)) {
        smtp_close(c);
        return 0;
    }
    if (!recipients(c, to, cc, bcc)) {
        smtp_close(c);
        return 0;
    }
    if (fwd.from_form) {
        user_info.v_myfrom = form_on("v_myfrom");
        user_changed_set();
        user_write();
    }
    bool myfrom = user_info.v_myfrom;
    if (smtp_cmd(c, "data\r\n") >= 400) return fail(c, "smtp error %s", c.reply);
    smtp_data out(c.sock);
    std::string stored_subject;
    bool parent = flags && std::atoi(flags->c_str()) % 2;
    stored_headers(out, sender, myfrom, parent, !note.empty(), stored_subject);
    std::string boundary = note.empty() ? std::string() : mime_boundary_get(0);
    added_headers(out, resent_subject(subject, stored_subject), to, cc, resent_from, myfrom, flags, boundary);
    if (!note.empty()) note_part(out, note, boundary);
    // The buffer gives an empty last line after a text's final line end: it
    // is no line of the message.
    std::string line, held;
    bool holding = false;
    while (out.ok() && msgbuf_getline(line)) {
        if (holding) out.line(held);
        held = line;
        holding = true;
    }
    if (holding && !held.empty()) out.line(held);
    // the caller's mark is on disk before the server can have the message,
    // so a process ended from here on is never taken for one that did not send
    if (mark && out.ok() && !mark()) {
        out.abort();
        return fail(c, "%s", "the message could not be marked as sent");
    }
    fwd.unanswered = (bool)mark;
    if (!out.finish()) return fail(c, "%s", "500 write failed");
    if (!response(c)) return fail(c, "%s", c.reply);
    fwd.unanswered = false;
    if (c.code >= 400) return fail(c, "%s", c.reply);
    if (smtp_cmd(c, "quit\r\n") >= 400) f_error("%s", c.reply.c_str());
    smtp_close(c);
    return 1;
}

// forward_msg - resend the loaded message with the forward page's fields
int forward_msg()
{
    std::string subject = form_get("subject").substr(0, SEND_SUBJECT_MAX);
    std::string address = user_reply_addr().substr(0, SEND_SUBJECT_MAX);
    std::string to = form_get("tolist");
    const std::string& form_to = form_get("to");
    if (to.size() > SEND_TO_MAX || form_to.size() > SEND_TO_MAX) {
        f_error("Too many entries in %s field - at most %d characters", "to", (int)SEND_TO_MAX);
        return 0;
    }
    if (to.starts_with("(") || !form_to.empty()) to = form_to;
    if (reads_as(to, "to")) to.clear();
    if (to.empty()) {
        f_error("%s", lang_get("To: must be specified"));
        return 0;
    }
    emsg_debug("forward_msg, subject %s\n", subject.c_str());
    // The session of the proof stays open: a deletion after the resends
    // uses it, and the end of the request closes it.
    if (!fwd.proven) {
        if (!pop_open(0)) {
            emsg_debug("forward_msg: pop_open failed so wont forward msg\n");
            return 0;
        }
        fwd.proven = true;
    }
    std::string cc = form_get("cc"), bcc = form_get("bcc");
    if (cc.size() > SEND_CC_MAX || bcc.size() > SEND_CC_MAX) {
        f_error("Too many entries in %s field - at most %d characters", "cc", (int)SEND_CC_MAX);
        return 0;
    }
    fwd.from_form = true;
    int ok = r_forward(to, subject, address, address, cc, bcc, nullptr);
    fwd.from_form = false;
    return ok;
}

// cmd_forward - the forward page for one item or the selection
int cmd_forward(int)
{
    if (!user_check()) return 0;
    const std::string& f = form_get("fld");
    int folder = f.empty() ? user_info.fld : std::atoi(f.c_str());
    if (folder < 0 || folder >= FOLDERS_MAX) return 0;
    user_info.fld = folder;
    if (!fld_index_read(folder)) return 0;
    std::vector<std::string> ids;
    seam_fld_selection_read(ids);
    const std::string& item = form_get("item");
    if (ids.empty() && item.empty()) {
        f_error("%s", lang_get("No items selected\n"));
        return 0;
    }
    if (!user_read(0, 0)) return 0;
    seam_tpl_address_vars();
    if (!user_token_read()) return 0;
    std::string list;
    int n = 0;
    if (!item.empty()) {
        if (item.find_first_not_of("0123456789") != std::string::npos) return 0;
        list = item + ",";
        n = 1;
    } else {
        for (const std::string& id : ids) {
            if (list.size() + id.size() + 1 > FWD_PAGE_LIST_MAX) break;
            list += id + ",";
            n++;
        }
    }
    var_set("fwd_list", list);
    var_set("nfwd", std::to_string(n));
    if (!item.empty()) {
        int pos = position_of(item);
        if (pos >= 0) var_set("h_subject_raw", html_escape(hdr_decode(fld_index_rec(pos)[FLD_SUBJECT])));
    }
    const std::string& page = form_get("page");
    return tpl_show(page.empty() ? "forward" : page);
}

// cmd_doforward - resend every listed message, then optionally delete them
int cmd_doforward(int)
{
    const std::string& f = form_get("fld");
    int folder = f.empty() ? user_info.fld : std::atoi(f.c_str());
    if (folder < 0 || folder >= FOLDERS_MAX || f.find_first_not_of("0123456789") != std::string::npos)
        return forwarding_failed();
    user_info.fld = folder;
    std::vector<std::string> ids = ids_of(form_get("fwd_list"));
    if (folder == 0 && !fld_index_read(0)) return forwarding_failed();
    if (form_on("copyself")) user_info.copyself = 1;
    user_info.send_autocc = form_on("send_autocc");
    user_changed_set();
    for (const std::string& id : ids) {
        if (id.find_first_not_of("0123456789") != std::string::npos) {
            f_error("%s", lang_get("Cannot get message to forward"));
            return forwarding_failed();
        }
        mime_boundary_clear();
        if (folder == 0) {
            int pos = position_of(id);
            if (pos >= 0 && fld_body_to_fetch(pos)) {
                if (pop_read_rbody(pos)) fld_index_write(0);
                else f_error("%s", lang_get("pop read of remote msg failed\n"));
            }
        }
        if (!get_item(std::to_string(folder), id)) {
            f_error("%s", lang_get("Cannot get message to forward"));
            return forwarding_failed();
        }
        seam_item_add_flag(folder, id, "forwarded,");
        if (!forward_msg()) return forwarding_failed();
    }
    if (form_find("action_senddel") && !delete_resent(folder, ids)) return 0;
    return result_page();
}

// pop_delete_item - delete the server copy of an item of the loaded index
// The caller takes the message out of its folder afterwards; until the
// session's QUIT commits the DELE, the deletion journal holds it, so a
// session that never gets there (a killed process, a server out of reach)
// has it sent again by the next fetch instead of the message coming back as
// new mail. A message deleted after download on the session still open (a
// rule files it away as it arrives) needs no second DELE, only that note.
void pop_delete_item(int position)
{
    if (position < 0 || position >= fld_index_count()) return;
    const fld_record& rec = fld_index_rec(position);
    int entry = pophost_find(fld_index_rec_pophost(position), fld_index_rec_popuser(position));
    if (!fld_index_rec_remote(position)) {
        if (entry >= 0 && flag_has(rec[FLD_FLAGS], "xdel,") && pop_dele_done(entry, rec[FLD_UIDL]) &&
            dele_journal_add(rec))
            dele_journal_sent(rec);
        return;
    }
    std::string uidl = fld_index_rec_uidl(position);
    if (entry < 0) return;
    dele_journal_add(rec);
    if (!user_token_read() || !pop_open(entry) || pop_uidl_list() < 0) return;
    int n = pop_uidl_find(uidl);
    if (n < 0) {
        f_error(lang_get("Message not found on pop server (%s) maybe it has been deleted"), uidl.c_str());
        return;
    }
    emsg_debug("Deleting message %d %s\n", n, uidl.c_str());
    if (pop_dele(n)) dele_journal_sent(fld_index_rec(position));
    else if (!readln_line.empty()) f_error("Unable to delete item (%s)", readln_line.c_str());
}

// forward_to_parent - a child account's message (inbox record pos) resent
// to the parent, marked so that the parent's copy tells where it came from
int forward_to_parent(int pos)
{
    std::string parent = addr_extract(user_info.parent).value_or("");
    if (parent.empty() || pos < 0 || pos >= fld_index_count()) return 0;
    if (fld_body_to_fetch(pos)) {
        if (pop_read_rbody(pos)) fld_index_write(FLD_INBOX);
        else f_error("%s", lang_get("pop read of remote msg failed\n"));
    }
    if (!get_item("0", std::to_string(fld_index_rec_id(pos)))) return 0;
    emsg_debug("Forwarding message to parent %s", parent.c_str());
    std::string flags = fld_index_rec(pos)[FLD_HBFLAGS];
    std::string cc, bcc;
    return r_forward(parent, "", user_info.dflt_reply, user_info.user_id, cc, bcc, &flags);
}

// forward_reset - a new request's resending state (tests)
void forward_reset() { fwd = forward_state{}; }

// r_forward_mark_first - what the next resend writes down before its end
void r_forward_mark_first(std::function<bool()> mark) { fwd.mark = std::move(mark); }

// r_forward_unanswered - the last resend may have reached its server
bool r_forward_unanswered() { return fwd.unanswered; }
