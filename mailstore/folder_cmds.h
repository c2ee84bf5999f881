// folder_cmds.h - folders, and the commands that move, copy and delete messages
//
// Operations other modules reuse:
//   fld_item_copy(src, id, dst)  copies a message of the loaded index (folder
//                          src) to folder dst; 1 when dst holds it afterwards
//                          (also when it did already), 0 on failure (also
//                          src == dst). The source index is loaded again on
//                          return
//   fld_item_move(dst)     the move of `moveto`: message `item` of `fld` to
//                          `dstfld` (returned); 1 unless the check, the index
//                          or the source=destination test failed
//   fld_item_delete(f, id) loads folder f and removes message id; 0 when the
//                          id is not there
//   fld_items_move(src, ids, dst)  messages of the loaded index moved, as one
//                          change: a journal names the move until the source
//                          is committed; the number moved
//   fld_items_delete(f, ids)  messages deleted, through the trash as a move
//   fld_move_replay()      a journal left by a killed or failed move
//                          finished: each message ends in one folder (run
//                          under the user lock at the start of a request)
//   fld_item_remove_at(f, pos)  the record dropped and the index rewritten,
//                          then the message file removed (disk use); 1
//   file_copy_diskuse(src, dst)  copies a file to a new file (never over an
//                          existing one); its size onto the disk use after
//                          the copy; 1 or 0
//   file_remove_diskuse(path)  removes a file, its size off the disk use;
//                          the removal's result (0 = removed)
//   fld_index_commit(f, files, errs)  rewrites folder f's index from the
//                          loaded one and, only when that succeeded, removes
//                          the files of the records it dropped (disk use);
//                          errs[i] is 0 or the errno of files[i]. false when
//                          the rewrite failed: every file stays
//   fld_selection_read()   the ids of the loaded index whose "sel_<id>" is
//                          "on", into fld_cmd_state.selection; their count
//   fld_display_name(n)    a folder's name ("held" for -1)
//   fld_request_folder(f), fld_request_item()  the request's `fld` (index
//                          loaded) and `item`; fld_rec_sender(rec) the bare
//                          sender address (Sender, Reply-To, From)
// Commands (handlers of the dispatch tables): cmd_fld_create,
// cmd_fld_delete, cmd_fld_rename, cmd_movesel, cmd_moveto, cmd_copysel,
// cmd_delitem, fld_delete_selection, cmd_list_held, cmd_list_copy,
// cmd_list_waste, cmd_stub; registered by folder_cmds_register().
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mailstore/folder_index.h"

// Ids a selection takes at most.
constexpr int SELECTION_MAX = 5000;

struct fld_cmd_state_rec {
    std::vector<long long> selection;  // ids in index order
    bool stub = false;                 // the list shows the "stub" page
    int moved_pos = -1;                // where fld_item_move found the item
    // told each step of a move as it is done (tests end the process there)
    void (*move_step)(int step) = nullptr;
};
extern fld_cmd_state_rec fld_cmd_state;

int fld_item_copy(int src, long long id, int dst);
int fld_items_move(int src, const std::vector<long long>& ids, int dst);
void fld_items_delete(int folder, const std::vector<long long>& ids);
void fld_move_replay();
int fld_item_move(int& dst);
int fld_item_delete(int folder, long long id);
int fld_item_remove_at(int folder, int pos);
int file_copy_diskuse(const std::string& src, const std::string& dst);
int file_remove_diskuse(const std::string& path);
bool fld_index_commit(int folder, const std::vector<std::string>& files, std::vector<int>& errs);
int fld_selection_read();
std::string fld_display_name(int folder);
bool fld_request_folder(int& folder);
long long fld_request_item();
std::string fld_rec_sender(const fld_record& rec);

int cmd_fld_create(int variant);
int cmd_fld_delete(int variant);
int cmd_fld_rename(int variant);
int cmd_movesel(int variant);
int cmd_moveto(int variant);
int cmd_copysel(int variant);
int cmd_delitem(int variant);
int fld_delete_selection(int variant);
int cmd_list_held(int variant);
int cmd_list_copy(int variant);
int cmd_list_waste(int variant);
int cmd_stub(int variant);

void folder_cmds_register();
// The commands' request state as a new request has it (tests).
void folder_cmds_reset();
