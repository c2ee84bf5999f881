// msgbuf.h - the message buffer: the one message of a request in memory
//
// get_item() fills it from a message file (mapped, not copied: memory
// follows what is read, not the message's size); the message pages,
// forwarding and the rules read it line by line. Lines end with LF or CR LF.
//   msgbuf_add(text)        appends; 0 when memory runs out (old text kept)
//   msgbuf_getline(line)    the next line without its line end; false after
//                           the last and when nothing was appended. A line ends at CR LF, a lone CR or a
//                           lone LF; the last line may have no end (an empty
//                           last line when the text ends with a line end)
//   msgbuf_rewind()         the next line is the first again
//   msgbuf_free()           empty, nothing allocated
//   msgbuf_text()           the whole text
//   msg_line_end(text, at)  where the line from at ends (its CR or LF, or
//                           the text's end)
//   msg_inert_lines_end(text, pos)  from a line start, the start of the
//                           next LF-ended line a MIME walk must read (one
//                           that begins with "-" or holds "=")
//   msgbuf_skip_base64()    the line cursor moved there, in a base64 body
//                           (where no lone CR ends a line)
//   msgbuf_give_back(pos)   a walk of the loaded text has reached pos: the
//                           pages well behind it are given back
//   msgbuf_tell(), msgbuf_seek(pos)  where the next line starts, and a walk
//                           resumed at such a place (a line start it told)
//   msgbuf_file_stat()      the loaded message file's status as it was
//                           mapped, null when the buffer holds other text
//   get_item(fld, id)       the session check, then message file "m_<id>.dat"
//                           of folder fld (both decimal texts; the folder
//                           must be one a request may name) into the buffer;
//                           1, or 0 with the user error recorded
#pragma once

#include <string>
#include <string_view>

// Bytes the buffer takes on its first append.
constexpr size_t MSGBUF_FIRST_SIZE = 10000;

int msgbuf_add(std::string_view text);
bool msgbuf_getline(std::string& line);
void msgbuf_rewind();
void msgbuf_free();
std::string_view msgbuf_text();
size_t msg_line_end(std::string_view text, size_t at);
size_t msg_inert_lines_end(std::string_view text, size_t pos);
void msgbuf_skip_base64();
void msgbuf_give_back(size_t pos);
size_t msgbuf_tell();
void msgbuf_seek(size_t pos);
struct stat;
const struct stat* msgbuf_file_stat();
int get_item(std::string_view fld, std::string_view id);
