// page_marks.cpp - the resume marks of a long message's pages
//
// See page_marks.h. The file: a magic line, the key's length and bytes
// (padded to whole words), the run count and the mark count, the marks, and
// a checksum of all of it (the side files' own).
#include "mailui/page_marks.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "framework/framework.h"
#include "framework/lib/io.h"
#include "mailstore/index_side.h"
#include "mailstore/mailstore.h"
#include "mailstore/user_record.h"
#include "mailui/body_display.h"

namespace {

constexpr char MARKS_MAGIC[16] = {'f', 'e', 'n', 'd', 'r', 'a', '-', 'p', 'a', 'g', 'e', 's', '\n', '1', '\n', '\0'};
// A key longer than this is no key of ours.
constexpr uint64_t MARKS_KEY_MAX = 4096;

struct marks_header {
    char magic[16];
    uint64_t key_len;
    uint32_t runs;
    uint32_t pad;
    uint64_t count;
};
static_assert(sizeof(marks_header) % 8 == 0 && sizeof(page_mark) % 8 == 0);

// put_word - a number into a blob
void put_word(std::string& blob, uint64_t w) { blob.append((const char*)&w, sizeof w); }

// padded - a key as the file holds it
std::string padded(std::string key)
{
    key.append((8 - key.size() % 8) % 8, '\0');
    return key;
}

}  // namespace

// page_marks_key - the message file, its folder and item, and the view
std::string page_marks_key(const struct stat& st, long long fld, long long item, uint64_t view)
{
    side_stamp s = side_stamp::of(st);
    std::string key((const char*)&s, sizeof s);
    put_word(key, (uint64_t)fld);
    put_word(key, (uint64_t)item);
    put_word(key, view);
    return key;
}

// page_view_print - everything the conversion of a text line reads: the
// program (a new one may convert differently), every setting, the view
// options, the page's mode, and the links a line may carry
uint64_t page_view_print()
{
    std::string blob;
    if (!side_print_start(blob)) return 0;
    for (int pos = 0; pos < INI_TABLE_SIZE; pos++) {
        put_word(blob, ini_is_set(pos));
        side_put_text(blob, ini_get(pos));
    }
    put_word(blob, text_view.eight_bit);
    put_word(blob, text_view.asis);
    put_word(blob, text_view.font);
    put_word(blob, (uint64_t)(int64_t)text_view.wrap_width);
    put_word(blob, text_view.jis_page);
    put_word(blob, request_state.wml_mode);
    put_word(blob, (uint64_t)read_wrap_width());
    for (int v : {user_info.v_asis, user_info.v_font, user_info.v_headers, user_info.v_inline})
        put_word(blob, (uint64_t)(int64_t)v);
    put_word(blob, reading_state.v_exec);
    side_put_text(blob, request_state.cgi_url);
    side_put_text(blob, user_token());
    side_put_text(blob, tpl_compose_link_prefix());
    side_sum_state sum;
    sum.take(blob.data(), blob.size());
    return sum.h ? sum.h : 1;
}

// page_marks_load - the marks kept in path, when they are for this key
bool page_marks_load(page_marks& pm, const std::string& path, const std::string& key)
{
    pm = page_marks{};
    pm.key = key;
    fd_owner fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    marks_header h;
    if (!side_read(fd.get(), &h, sizeof h, 0) || std::memcmp(h.magic, MARKS_MAGIC, sizeof MARKS_MAGIC) != 0)
        return false;
    std::string want = padded(key);
    if (h.key_len != key.size() || h.key_len > MARKS_KEY_MAX || h.count > PAGE_MARKS_MAX ||
        (uint64_t)st.st_size != sizeof h + want.size() + h.count * sizeof(page_mark) + 8)
        return false;
    std::string have(want.size(), '\0');
    std::vector<page_mark> marks(h.count);
    uint64_t kept = 0;
    off_t at = sizeof h;
    if (!side_read(fd.get(), have.data(), have.size(), at) || have != want) return false;
    at += (off_t)have.size();
    if (!marks.empty() && !side_read(fd.get(), marks.data(), marks.size() * sizeof(page_mark), at)) return false;
    at += (off_t)(marks.size() * sizeof(page_mark));
    if (!side_read(fd.get(), &kept, sizeof kept, at)) return false;
    side_sum_state sum;
    sum.take(&h, sizeof h);
    sum.take(have.data(), have.size());
    sum.take(marks.data(), marks.size() * sizeof(page_mark));
    if (kept != sum.h) return false;
    for (size_t i = 1; i < marks.size(); i++)
        if (marks[i].pos <= marks[i - 1].pos) return false;
    pm.marks = std::move(marks);
    pm.runs = h.runs;
    return true;
}

// page_marks_store - the marks kept for the next page
void page_marks_store(const page_marks& pm, const std::string& path)
{
    marks_header h{};
    std::memcpy(h.magic, MARKS_MAGIC, sizeof MARKS_MAGIC);
    h.key_len = pm.key.size();
    h.runs = pm.runs;
    h.count = pm.marks.size();
    std::string data((const char*)&h, sizeof h);
    data += padded(pm.key);
    data.append((const char*)pm.marks.data(), pm.marks.size() * sizeof(page_mark));
    side_sum_state sum;
    sum.take(data.data(), data.size());
    data.append((const char*)&sum.h, sizeof sum.h);
    side_file_put(path, data);
}

// page_marks_add - a mark in position order; none twice at one place
bool page_marks_add(page_marks& pm, const page_mark& m)
{
    auto at = std::lower_bound(pm.marks.begin(), pm.marks.end(), m.pos,
                               [](const page_mark& a, uint64_t pos) { return a.pos < pos; });
    if (at != pm.marks.end() && at->pos == m.pos) return false;
    if (pm.marks.size() >= PAGE_MARKS_MAX) return false;
    pm.marks.insert(at, m);
    pm.changed = true;
    return true;
}
