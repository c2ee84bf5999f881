// msgbuf.cpp - the message buffer and get_item
//
// See msgbuf.h. The text is one growing string; lines are handed out whole,
// however long, and a CR counts as a line end with an LF after it taken
// along only when it is there.
#include "mailstore/msgbuf.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "framework/framework.h"
#include "framework/lib/io.h"
#include "mailstore/cache_io.h"
#include "mailstore/folder_index.h"
#include "mailstore/mailstore.h"

namespace {

// The buffer of this request.
struct msg_buffer_rec {
    std::string text;
    size_t cursor = 0;
    bool end = false;
    bool held = false;  // something was appended
} msg_buffer;

// decimal_of - a whole decimal text as a number; false for anything else
bool decimal_of(std::string_view text, long long& n)
{
    if (text.empty() || text.size() > 18) return false;
    size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size()) return false;
    for (size_t k = i; k < text.size(); k++)
        if (text[k] < '0' || text[k] > '9') return false;
    n = std::atoll(std::string(text).c_str());
    return true;
}

}  // namespace

// msgbuf_add - text at the end of the buffer
int msgbuf_add(std::string_view text)
{
    try {
        std::string& t = msg_buffer.text;
        if (t.capacity() < MSGBUF_FIRST_SIZE) t.reserve(MSGBUF_FIRST_SIZE);
        if (t.size() + text.size() + 4 > t.capacity()) {
            size_t size = t.capacity();
            while (t.size() + text.size() + 4 > size) size = size * 2 + MSGBUF_FIRST_SIZE;
            t.reserve(size);
        }
        t.append(text);
        msg_buffer.held = true;
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

// msgbuf_getline - the next line of the buffer
bool msgbuf_getline(std::string& line)
{
    if (msg_buffer.end || !msg_buffer.held) return false;
    const std::string& t = msg_buffer.text;
    size_t at = msg_buffer.cursor;
    size_t e = t.find_first_of("\r\n", at);
    if (e == std::string::npos) {
        line.assign(t, std::min(at, t.size()), std::string::npos);
        msg_buffer.cursor = t.size();
        msg_buffer.end = true;
        return true;
    }
    line.assign(t, at, e - at);
    msg_buffer.cursor = e + 1;
    if (t[e] == '\r' && e + 1 < t.size() && t[e + 1] == '\n') msg_buffer.cursor++;
    return true;
}

// msgbuf_rewind - read from the first line again
void msgbuf_rewind()
{
    msg_buffer.cursor = 0;
    msg_buffer.end = false;
}

// msgbuf_free - nothing held
void msgbuf_free() { msg_buffer = msg_buffer_rec{}; }

// msgbuf_text - the buffer's text
const std::string& msgbuf_text() { return msg_buffer.text; }

// get_item - a message file into the buffer, after the session check
int get_item(std::string_view fld, std::string_view id)
{
    msgbuf_free();
    if (!user_check()) return 0;
    long long folder = 0, item = 0;
    std::string path;
    if (!decimal_of(fld, folder) || !decimal_of(id, item) || folder < -1 ||
        folder >= FOLDERS_MAX || item < 0 || !fld_folder_ok((int)folder)) {
        f_error(lang_get("Can't read item file (%s) (%s) \n"), std::string(id).c_str(),
                std::strerror(EINVAL));
        return 0;
    }
    path = msg_file_path((int)folder, item);
    std::string text;
    if (!cache_read_file(path, text)) {
        f_error(lang_get("Can't read item file (%s) (%s) \n"), path.c_str(), std::strerror(errno));
        return 0;
    }
    std::string crlf;
    crlf.reserve(text.size() + text.size() / 30 + 16);
    size_t pos = 0;
    std::string_view line;
    while (next_line(text, pos, line)) {
        crlf += line;
        // the last line keeps the end it had: none when the file had none
        if (pos < text.size() || text.back() == '\n') crlf += "\r\n";
    }
    if (!msgbuf_add(crlf)) return 0;
    emsg_debug("Read message %d bytes\n", (int)msg_buffer.text.size());
    return 1;
}
