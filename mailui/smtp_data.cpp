// smtp_data.cpp - the one writer of a message between DATA and "."
//
// Every piece of an outgoing message passes through put(): CR, LF and CR LF
// all become CR LF, and a line that begins with "." gets one more, so that a
// line "." alone, a bare CR or a stored "\r\n.\r\n" arrive as text and never
// end the message. Output is gathered and written in large pieces; the
// first failed write stops all further output, and finish() then sends no
// final ".". The transcript (the sent copy) gets the same lines unstuffed,
// each ended by a line feed alone, as message files keep them.
#include "mailui/send.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "framework/framework.h"
#include "framework/lib/socket_lines.h"

namespace {
// Output is written once this much is gathered.
constexpr size_t DATA_FLUSH_AT = 1 << 18;
// Time a write may wait for the server to take data, milliseconds.
int data_write_timeout_ms()
{
    int t = ini_int(INI_POP_TIMEOUT);
    return (t > 0 ? t : READLN_TIMEOUT_DEFAULT) * 1000;
}
}

smtp_data::smtp_data(int sock) : sock_(sock) { out_.reserve(DATA_FLUSH_AT + 4096); }

smtp_data::~smtp_data() { copy_end(); }

// smtp_data::copy_start - begin the transcript of copied pieces
bool smtp_data::copy_start(const std::string& path)
{
    copy_end();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) copy_ = fdopen(fd, "wb");
    if (!copy_) {
        emsg_debug("Could not open copy self temp file %s %s\n", path.c_str(), std::strerror(errno));
        if (fd >= 0) ::close(fd);
        return false;
    }
    copy_at_start_ = true;
    copy_after_cr_ = false;
    copy_whole_ = true;
    copied_lines_ = 0;
    return true;
}

// smtp_data::copy_end - close the transcript (its last line ended); false
// when any of it could not be written (a full disk cuts it)
bool smtp_data::copy_end()
{
    if (!copy_) return copy_whole_;
    if (!copy_at_start_) std::fputc('\n', copy_);
    if (std::ferror(copy_)) copy_whole_ = false;
    if (std::fclose(copy_) != 0) copy_whole_ = false;
    copy_ = nullptr;
    return copy_whole_;
}

// smtp_data::put - text in, CR LF lines with doubled leading dots out
void smtp_data::put(std::string_view text, bool copy)
{
    if (!ok_) return;
    FILE* c = copy ? copy_ : nullptr;
    for (char ch : text) {
        if (ch == '\n' && after_cr_) {  // the LF of a CR LF already ended the line
            after_cr_ = false;
            if (c) copy_after_cr_ = false;
            continue;
        }
        after_cr_ = false;
        if (ch == '\r' || ch == '\n') {
            out_ += "\r\n";
            at_start_ = true;
            after_cr_ = ch == '\r';
            if (c) {
                std::fputc('\n', c);
                copy_at_start_ = true;
                copied_lines_++;
            }
            continue;
        }
        if (at_start_ && ch == '.') out_ += '.';
        at_start_ = false;
        out_ += ch;
        if (c) {
            std::fputc(ch, c);
            copy_at_start_ = false;
        }
    }
    if (out_.size() >= DATA_FLUSH_AT) flush();
}

// smtp_data::line - a piece and a line end
void smtp_data::line(std::string_view text, bool copy)
{
    put(text, copy);
    put("\r\n", copy);
}

// smtp_data::printf - a formatted piece
void smtp_data::printf(bool copy, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string text = text_vformat(fmt, ap);
    va_end(ap);
    put(text, copy);
}

// smtp_data::flush - hand what is gathered to the server
void smtp_data::flush()
{
    if (!ok_ || out_.empty()) return;
    if (sock_ < 0 || !sock_write_all(sock_, out_, data_write_timeout_ms())) {
        tcp_save_errno();
        emsg_debug("Socket write failed\n");
        ok_ = false;
    }
    bytes_ += (long long)out_.size();
    out_.clear();
}

// smtp_data::finish - the end of the message, only when all went out
bool smtp_data::finish()
{
    if (!ok_) return false;
    if (!at_start_) out_ += "\r\n";
    out_ += ".\r\n";
    at_start_ = true;
    flush();
    return ok_;
}
