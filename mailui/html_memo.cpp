// html_memo.cpp - the sanitised HTML of the parts last shown
//
// See html_memo.h. The file: a header (magic, the print of the program and
// the notes, the entry count), then the entries newest first, each a head
// (the input's hash and length, the output's length, a checksum of the head
// and the output) and the output padded to whole words. A hit reads one
// entry; a miss reads them all to keep the newest others beside the new one.
#include "mailui/html_memo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "framework/framework.h"
#include "framework/lib/io.h"
#include "mailstore/index_side.h"
#include "mailstore/mailstore.h"
#include "mailstore/user_record.h"
#include "mailui/html_sanitize.h"

namespace {

constexpr char MEMO_MAGIC[16] = {'f', 'e', 'n', 'd', 'r', 'a', '-', 'h', 't', 'm', 'l', '\n', '1', '\n', '\0', '\0'};

struct memo_header {
    char magic[16];
    uint64_t print;
    uint64_t count;
};

struct memo_entry {
    uint64_t key;
    uint64_t in_len;
    uint64_t out_len;
    uint64_t sum;
};
static_assert(sizeof(memo_header) % 8 == 0 && sizeof(memo_entry) % 8 == 0);

// padded_len - a length rounded up to whole words
uint64_t padded_len(uint64_t n) { return (n + 7) / 8 * 8; }

// memo_print - what else the sanitiser's output depends on: the program
// (a new one may sanitise differently) and the notes it leaves, as this
// run translates them; 0 when the program cannot be stamped
uint64_t memo_print()
{
    std::string blob;
    if (!side_print_start(blob)) return 0;
    for (const char* note : {"script tag removed\n", "form tag removed\n", "app tag removed\n"})
        side_put_text(blob, lang_get(note));
    side_sum_state sum;
    sum.take(blob.data(), blob.size());
    return sum.h ? sum.h : 1;
}

// entry_sum - the checksum of an entry's head and padded output
uint64_t entry_sum(const memo_entry& e, std::string_view padded_out)
{
    side_sum_state sum;
    uint64_t head[3] = {e.key, e.in_len, e.out_len};
    sum.take(head, sizeof head);
    sum.take(padded_out.data(), padded_out.size());
    return sum.h;
}

struct kept_entry {
    memo_entry head;
    std::string out;  // padded
};

// memo_read - the entries of the memo at path for this print: all of them
// (want == nullptr), or only up to the one for want's key, which is then
// the last; false when the file is missing, for another print or damaged
bool memo_read(const std::string& path, uint64_t print, const memo_entry* want, std::vector<kept_entry>& out)
{
    out.clear();
    fd_owner fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    memo_header h;
    if (!side_read(fd.get(), &h, sizeof h, 0) || std::memcmp(h.magic, MEMO_MAGIC, sizeof MEMO_MAGIC) != 0 ||
        h.print != print || h.count > HTML_MEMO_ENTRIES)
        return false;
    uint64_t at = sizeof h;
    for (uint64_t i = 0; i < h.count; i++) {
        memo_entry e;
        if (!side_read(fd.get(), &e, sizeof e, (off_t)at)) return false;
        at += sizeof e;
        uint64_t len = padded_len(e.out_len);
        if (e.out_len > HTML_MEMO_BYTES || at + len > (uint64_t)st.st_size) return false;
        bool match = want && e.key == want->key && e.in_len == want->in_len;
        if (!want || match) {
            kept_entry k{e, std::string(len, '\0')};
            if (!side_read(fd.get(), k.out.data(), len, (off_t)at) || entry_sum(e, k.out) != e.sum) return false;
            out.push_back(std::move(k));
            if (match) return true;
        }
        at += len;
    }
    return !want;
}

// memo_write - the memo with a new entry first and the newest others after
// it, as many as the bounds take
void memo_write(const std::string& path, uint64_t print, kept_entry fresh, const std::vector<kept_entry>& old)
{
    std::vector<const kept_entry*> keep{&fresh};
    size_t bytes = fresh.out.size();
    for (const kept_entry& k : old) {
        if (keep.size() >= HTML_MEMO_ENTRIES || bytes + k.out.size() > HTML_MEMO_BYTES) break;
        if (k.head.key == fresh.head.key && k.head.in_len == fresh.head.in_len) continue;
        keep.push_back(&k);
        bytes += k.out.size();
    }
    memo_header h{};
    std::memcpy(h.magic, MEMO_MAGIC, sizeof MEMO_MAGIC);
    h.print = print;
    h.count = keep.size();
    std::string data((const char*)&h, sizeof h);
    data.reserve(sizeof h + bytes + keep.size() * sizeof(memo_entry));
    for (const kept_entry* k : keep) {
        data.append((const char*)&k->head, sizeof k->head);
        data += k->out;
    }
    side_file_put(path, data);
}

}  // namespace

// html_memo_strip - the sanitised HTML of a part, kept for when it is
// shown again
std::string html_memo_strip(std::string_view html)
{
    if (html.size() < HTML_MEMO_MIN || html.size() > HTML_MEMO_PART_MAX || user_info.user_id.empty())
        return html_strip_active(html);
    uint64_t print = memo_print();
    if (!print) return html_strip_active(html);
    const std::string path = user_file_path("html.memo");
    memo_entry want{std::hash<std::string_view>{}(html), html.size(), 0, 0};
    std::vector<kept_entry> kept;
    if (memo_read(path, print, &want, kept)) {
        const kept_entry& k = kept.back();
        return k.out.substr(0, k.head.out_len);
    }
    std::string out = html_strip_active(html);
    if (user_info.read_only || out.size() > HTML_MEMO_BYTES) return out;
    if (!memo_read(path, print, nullptr, kept)) kept.clear();
    kept_entry fresh{want, out};
    fresh.head.out_len = out.size();
    fresh.out.append(padded_len(out.size()) - out.size(), '\0');
    fresh.head.sum = entry_sum(fresh.head, fresh.out);
    memo_write(path, print, std::move(fresh), kept);
    return out;
}
