// msgbuf.h - the message buffer: the one message of a request in memory
//
// get_item() fills it from a message file; the message pages, forwarding
// and the rules read it line by line. Every line in it ends with CR LF.
//   msgbuf_add(text)        appends; 0 when memory runs out (old text kept)
//   msgbuf_getline(line)    the next line without its line end; false after
//                           the last and when nothing was appended. A line ends at CR LF, a lone CR or a
//                           lone LF; the last line may have no end (an empty
//                           last line when the text ends with a line end)
//   msgbuf_rewind()         the next line is the first again
//   msgbuf_free()           empty, nothing allocated
//   msgbuf_text()           the whole text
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
const std::string& msgbuf_text();
int get_item(std::string_view fld, std::string_view id);
