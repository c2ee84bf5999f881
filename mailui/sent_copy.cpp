// sent_copy.cpp - the copy of a sent message in the user's copies folder
//
// sent_copy_file files the transcript of a send (its lines ended by LF, as
// message files keep them) as a new message of the copies folder: an index
// record from its header lines, the message file under the new id (never
// over another file), and its size on the user's disk use. It runs only
// after the server accepted the message. It is the entry of the sending
// seams for the sent copy, until the folder commands file it themselves.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <cstdlib>
#include <unistd.h>

#include "framework/framework.h"
#include "framework/lib/io.h"
#include "mailstore/folder_index.h"
#include "mailstore/mailstore.h"
#include "mailui/send.h"
#include "mailui/send_seams.h"

namespace {

// record_of - the index record of a message text
fld_record record_of(const std::string& text, long lines, bool attach)
{
    fld_record rec;
    fld_rec_clear(rec);
    fld_header_state st;
    size_t pos = 0;
    std::string_view line;
    while (next_line(text, pos, line) && fld_header_take(rec, line, st)) {
    }
    for (std::string& v : rec) fld_value_clean(v);
    rec[FLD_UIDL] = std::to_string((long long)std::time(nullptr));
    rec[FLD_BYTES] = std::to_string(text.size());
    if (lines >= 0) rec[FLD_LINES] = std::to_string(lines);
    if (rec[FLD_SUBJECT].empty()) rec[FLD_SUBJECT] = lang_get("(no subject)");
    if (rec[FLD_MSGID].empty()) rec[FLD_MSGID] = rec[FLD_UIDL];
    if (attach) flag_add(rec[FLD_FLAGS], "file,");
    return rec;
}

}  // namespace

// sent_copy_file - file a sent message in the copies folder; 1 filed (or
// already there), 0 not
int sent_copy_file(const std::string& path, long lines, bool attach)
{
    int folder = user_info.copies_num;
    if (!user_info.copyself || folder < 0) return 0;
    emsg_debug("Adding message %s to folder %d isattach=%d\n", path.c_str(), folder, (int)attach);
    fd_owner in(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    std::string text;
    if (!in || !read_whole(in.get(), text)) {
        emsg_debug("Could not open %s\n", path.c_str());
        return 0;
    }
    if (!fld_index_read(folder)) return 0;
    fld_record rec = record_of(text, lines, attach);
    // The message file is written whole before its index line: a full disk
    // leaves no line that names an empty or cut file.
    bool written = false;
    long long id = fld_index_append(rec, [&](long long new_id) {
        std::string target = msg_file_path(folder, new_id);
        dir_create(target.substr(0, target.rfind('/')));
        fd_owner out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out && write_all(out.get(), text) && ::fsync(out.get()) == 0 && out.reset() == 0) {
            written = true;
            return true;
        }
        int err = errno;
        emsg_debug("Could not copy file %s %s\n", target.c_str(), std::strerror(err));
        ::unlink(target.c_str());
        errno = err;
        return false;
    });
    if (id < 0) {
        // no line was added: a file written for it goes again
        if (written) ::unlink(msg_file_path(folder, std::atoll(rec[FLD_ID].c_str())).c_str());
        emsg_debug("The sent copy was not added to folder %d\n", folder);
        return 0;
    }
    user_info.diskuse += (long long)text.size();
    user_changed_set();
    return 1;
}
