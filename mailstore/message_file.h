// message_file.h - message files of the cache and their download
//
// A folder holds one file "m_<id>.dat" per message (msg_file_path): the
// message as the server sent it, dot-unstuffed, lines ended by LF; or a
// headers-only stub (Subject, Date, From, "Fendra_flags: rbody,", an empty
// line, the note) for a body left on the server.
//   pop_fetch_msg(pos, n, keep, folder)  RETR of message n into the file of
//                          record pos of the loaded index (the inbox unless
//                          folder names another); its size and lines,
//                          "file," for an attachment, disk use, and for the
//                          inbox DELE after download, the child forward and
//                          the rules. Never overwrites another message's
//                          file: a taken id moves the record to the next
//                          free one (keep: the record's own stub or partial
//                          file is replaced once the body is whole). 1, or
//                          0 when the message was not stored whole: a
//                          reply without its closing "." or a write error
//                          (a failed RETR reopens the session so later
//                          commands stay in step); DELE only after the file
//                          was written whole and closed without error
//   msg_write_stub(pos, n, note, size)  the stub of record pos; 1 or 0
//   pop_list_size(n)       the size from "list n", -1 on failure
//   pop_retr_item(id)      a message straight from pophost 0 into the
//                          message buffer; 1 or 0
//   msg_file_remove(f, id) a message file removed, its size off the disk
//                          use; 1, or 0 with errno set
//   msg_last_path()        the message file written last in the request
//   (sent: the RETR is on the wire already, a pipelined window's)
//   msg_dele_queue(q)      while q is set, deletions after download are held
//                          back in it (position, number) for one burst
//   msg_reopened_take()    a failed download opened the session again
//   msg_store_errno()      the write error that kept the last download from
//                          being stored (0: stored, or the server failed)
//   diskuse_add(bytes)     a file's size onto (or off) the user's disk use;
//                          a total below 0 is recounted from the folders
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

int pop_fetch_msg(int pos, int msgno, bool keep_name, int folder = 0, bool sent = false);
int msg_write_stub(int pos, int msgno, std::string_view note, long long size);
long long pop_list_size(int msgno);
int pop_retr_item(std::string_view id);
int msg_file_remove(int folder, long long id);
const std::string& msg_last_path();
int msg_store_errno();
void msg_dele_queue(std::vector<std::pair<int, int>>* queue);
bool msg_reopened_take();
void diskuse_add(long long bytes);
// Back to the state of a new request (tests).
void message_file_reset();
