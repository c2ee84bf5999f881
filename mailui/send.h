// send.h - sending mail through SMTP, its MIME body, and resending stored mail
//
// Sending (the compose page's POST):
//   r_send(v)               handler of "send"/"dosend": the POP login proof,
//                           EHLO/AUTH or HELO, the envelope, the headers, the
//                           MIME body, the sent copy, the "sentok" page
//   smtp_auth(conn)         EHLO and AUTH LOGIN with pophost 0's login; 1 ok
// Resending (the forward pages, the rules, the child accounts):
//   cmd_forward(v)          the forward page for the chosen messages
//   cmd_doforward(v)        resends up to FWD_IDS_MAX listed messages
//   forward_msg()           resends the message buffer with the request's fields
//   r_forward(...)          resends the message buffer over a connection of its
//                           own (no AUTH); 1 when the server took it
//   r_forward_mark_first(m) the next resend runs m right before its message's
//                           final "." goes out: what must be on disk before
//                           the server may have the message (false: the
//                           message is not ended, so the server drops it)
//   r_forward_unanswered()  the last resend ended its message and heard no
//                           answer: the server may have taken it
//   response(conn)          one whole SMTP reply; 1, or 0 with "500 ..." kept
//   pop_delete_item(pos)    deletes the server copy of an item of the folder
// Header helpers:
//   mime_header_encode(t)   the text with RFC 2047 encoded words
//   make_date(), make_message_id()   the Date and Message-id values
//   valid_to_ok(addr)       the setting `valid_to` lets the address through
//   text_copy_unquoted(t,n) the text without its quoted parts
//   addr_tok(t, seps, cur, tok)  next address token (quotes, comments)
//   addr_if_at(t)           the token when it holds an at sign
//   send_charset()          the one charset of header words and text parts
// Body helpers (the MIME writer):
//   text_is_plain, qp_encode, send_wrap_text, send_wrap_width,
//   attach_check_sizes, pgp_encrypt_body, body_add_file, body_add_spawn
//
// Everything between DATA and "." goes out through one `smtp_data` writer,
// which turns CR, LF and CR LF into CR LF and doubles a leading "." on every
// line, so no text of a request, a file or a stored message can end the
// message early or start a second one. A failed write or read ends the
// dialogue without the final ".", so nothing half-written is delivered.
#pragma once

#include <functional>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// Bounds of the working texts of one send.
constexpr size_t SEND_TO_MAX = 2047;
constexpr size_t SEND_CC_MAX = 511;
constexpr size_t SEND_CONTENT_TYPE_MAX = 99;
constexpr size_t SEND_SIGN_MAX = 511;
constexpr size_t SEND_SUBJECT_MAX = 511;
// Ids one resend request takes.
constexpr int FWD_IDS_MAX = 1000;
constexpr size_t FWD_LIST_MAX = 511;
// The forward page's list of ids stays within this.
constexpr size_t FWD_PAGE_LIST_MAX = 502;
// Longest encoded word (RFC 2047).
constexpr size_t ENCODED_WORD_MAX = 75;
// Longest quoted-printable line, soft break included.
constexpr size_t QP_LINE_MAX = 76;
// Default wrap width of sent text.
constexpr int SEND_WRAP_DEFAULT = 75;
// Rounds of AUTH challenges answered before giving up.
constexpr int SMTP_AUTH_ROUNDS_MAX = 8;
// Product words of the X-Mailer header.
constexpr const char* SEND_PRODUCT = "Pelmora";
constexpr const char* SEND_VERSION = "2.8a";
// Upload field slots of the compose form.
constexpr int SEND_ATTACH_SLOTS = 4;
// A file of this many bytes or fewer is no attachment.
constexpr long ATTACH_MIN_BYTES = 3;
// Time the first output line of a `body_add` command may take, seconds.
constexpr int BODY_ADD_WAIT = 10;

// smtp_data - the writer of everything between DATA and "."
class smtp_data {
public:
    explicit smtp_data(int sock);
    ~smtp_data();
    smtp_data(const smtp_data&) = delete;
    smtp_data& operator=(const smtp_data&) = delete;
    // A transcript of the copied pieces (the sent copy); false when the
    // file cannot be made.
    bool copy_start(const std::string& path);
    // Ends the transcript: false when some of it could not be written.
    bool copy_end();
    // Text whose CR, LF and CR LF become CR LF, every line dot-stuffed.
    void put(std::string_view text, bool copy = true);
    // The same followed by a line end.
    void line(std::string_view text, bool copy = true);
    void printf(bool copy, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    // Ends an open line, flushes, sends ".": true when all was written.
    bool finish();
    // Stops all output: the message will not be ended.
    void abort() { ok_ = false; }
    bool ok() const { return ok_; }
    long lines() const { return copied_lines_; }
    long long bytes() const { return bytes_; }

private:
    void flush();
    int sock_;
    bool ok_ = true;
    bool at_start_ = true;   // the next byte starts a line
    bool after_cr_ = false;  // the last byte was a CR (an LF after it is the same end)
    std::string out_;
    FILE* copy_ = nullptr;
    bool copy_at_start_ = true, copy_after_cr_ = false, copy_whole_ = true;
    long copied_lines_ = 0;
    long long bytes_ = 0;
};

// smtp_conn - one SMTP connection and the reply last read on it
struct smtp_conn {
    int sock = -1;
    std::string pending;             // bytes read past the last reply
    std::string reply;               // the reply's last line, without CR LF
    std::vector<std::string> lines;  // every line of the reply
    int code = 0;                    // the number the last line starts with
};
// smtp_open - connect to the SMTP host; -1 resolve failure in *resolve_err
int smtp_open(smtp_conn& c, int* resolve_err);
// smtp_cmd - send a command line and read the whole reply: its code, or
// 500 when nothing readable came (reply then holds "500 ...")
int smtp_cmd(smtp_conn& c, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// smtp_secret - send an authentication answer, logged as "*****"
int smtp_secret(smtp_conn& c, const std::string& answer);
void smtp_close(smtp_conn& c);

// How one kind of recipient is handed over and how its refusals read.
struct rcpt_rules {
    bool remember = true;  // recent list and address book additions
    bool limit = false;    // counted against `max_sends`
    const char* invalid = "Send failed: invalid to address %s";
    bool invalid_lang = false;
    const char* refused = nullptr;  // with address and reply; null: W1
    bool refused_lang = true;
};
// rcpt_scan - RCPT for every address token of a scan text: the accepted
// count, or -1 when the send must stop (error recorded)
int rcpt_scan(smtp_conn& c, const std::string& scan, const rcpt_rules& rules);
// envelope_sender - MAIL FROM (the fixed From, else the sender's address);
// false when refused (the reply in c) or unfit for a command line
bool envelope_sender(smtp_conn& c, std::string_view sender);

// rcpt_self - the copy to the sender (`send_autocc`); false when refused
bool rcpt_self(smtp_conn& c);
// sent_copy_file - the sent transcript filed in the copies folder (with
// `copyself` on and a copies folder); 1 filed
int sent_copy_file(const std::string& path, long lines, bool attach);
// forward_to_parent - the mail hook that resends a child's message to the
// parent; 1 when the server took it
int forward_to_parent(int pos);
// Back to a new request's sending state (tests).
void forward_reset();
void r_forward_mark_first(std::function<bool()> mark);
bool r_forward_unanswered();

int r_send(int variant);
int smtp_auth(smtp_conn& c);
int cmd_forward(int variant);
int cmd_doforward(int variant);
int forward_msg();
int r_forward(std::string& to, std::string_view subject, std::string_view sender,
              std::string_view resent_from, std::string& cc, std::string& bcc, const std::string* flags);
int response(smtp_conn& c);
void pop_delete_item(int position);

std::string send_charset();
std::string mime_header_encode(std::string_view text, size_t column = 0);
// A file name as encoded words on one line (for a quoted name parameter).
std::string mime_name_encode(std::string_view name);
int send_wrap_width();
std::string make_date();
std::string make_message_id();
bool valid_to_ok(std::string_view addr);
std::string text_copy_unquoted(std::string_view text, size_t n);
bool addr_tok(std::string_view text, std::string_view seps, size_t& cursor, std::string& token);
bool addr_if_at(const std::string& token);
// An address list folded after its commas where its line grows long.
std::string hdr_fold_list(std::string_view value, size_t column);
// A value of a file others write for a header line: no control byte stays.
std::string hdr_control_clean(std::string_view value);
// A value for a header line: CR and LF become blanks.
std::string hdr_value_clean(std::string_view value);
// addr_list_complete with the user's books and the mail domain (never cut).
void send_list_complete(std::string& list);
// The first item of a completed list that names no address, "" if none.
std::string send_list_unfit(std::string_view list);

bool text_is_plain(std::string_view text);
std::string qp_encode(std::string_view line);
void send_wrap_text(std::string& text);

// One accepted upload: its temporary file, content type and sent name.
struct send_attachment {
    int slot = 0;
    std::string path, type, name;
    bool armored = false;  // the engine's text output, sent as it is
};
std::vector<send_attachment> attach_check_sizes();
void attach_remove(const std::vector<send_attachment>& files);

// Everything after the header lines of r_send: the MIME structure, text,
// signature, appended text, HTML, forwarded and uploaded attachments, key
// block. `encrypted` holds the engine's body when encryption was asked.
struct send_body {
    std::string content_type, suffix, signing;
    bool qp = false, encrypt = false, addpgp = false;
    std::string encrypted;
    std::vector<send_attachment> files;
};
void mime_body_write(smtp_data& out, send_body& body);
std::string pgp_encrypt_body(std::string_view text, std::string_view recipients, std::string_view signing);
// pgp_encrypt_files - every upload replaced by the engine's output; false
// (error recorded) when one could not be encrypted
bool pgp_encrypt_files(std::vector<send_attachment>& files, std::string_view recipients,
                       std::string_view signing);
void body_add_file(smtp_data& out, std::string_view name);
void body_add_spawn(smtp_data& out, std::string_view command);
int forward_attachments(smtp_data& out, const std::string& boundary, std::string_view fld,
                        std::string_view item);
