// spell_words.cpp - the in-memory word list: buckets by the first two
// bytes, pooled entries, the check, the scored suggestions and the console
// tester
#include "mailui/spell_words.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "framework/bounded_text.h"
#include "framework/lib/io.h"
#include "framework/output.h"

namespace {

constexpr int BUCKETS = 26 * 26;
constexpr size_t POOL_BLOCK = 60000;
// A checked or suggested word is cut to this many characters.
constexpr size_t WORD_CUT = 100;
// The scoring work areas hold 1,000 bytes each, so a longer listed word
// could never be scored; it is not added.
constexpr size_t WORD_MAX = 998;
constexpr int SCORED_MAX = 4001;
constexpr size_t TEST_LINE_MAX = 999;

struct spell_entry {
    const char* text;
    size_t len;
    spell_entry* next;
};

// pool - blocks of POOL_BLOCK bytes handed out in pieces, never given back
struct pool {
    std::vector<std::unique_ptr<char[]>> blocks;
    size_t used = POOL_BLOCK;

    void* take(size_t n, size_t align)
    {
        size_t at = (used + align - 1) / align * align;
        if (at + n > POOL_BLOCK) {
            blocks.push_back(std::make_unique<char[]>(POOL_BLOCK));
            at = 0;
        }
        used = at + n;
        return blocks.back().get() + at;
    }
};

// The process's word list.
struct spell_words_record {
    std::array<spell_entry*, BUCKETS> buckets{};
    pool nodes;
    pool texts;
};
spell_words_record words;

// bucket_of - the chain of a word's first two bytes (unsigned, so high bytes
// give a bucket in range too)
int bucket_of(std::string_view w)
{
    unsigned x = w.empty() ? 0 : (unsigned char)w[0];
    unsigned y = w.size() < 2 ? 0 : (unsigned char)w[1];
    return (int)((x % 26) * 26 + (y % 26));
}

// lower_cut - the word cut to n characters and lower-cased
std::string lower_cut(std::string_view w, size_t n)
{
    std::string s(w.substr(0, n));
    return lower_text(s);
}

// add_split - each word of a text, split at the given separators, added
// (lower-cased when asked)
void add_split(std::string_view text, const char* seps, bool lower)
{
    size_t i = 0;
    while (i < text.size()) {
        size_t s = text.find_first_not_of(seps, i);
        if (s == std::string_view::npos) break;
        size_t e = text.find_first_of(seps, s);
        if (e == std::string_view::npos) e = text.size();
        std::string_view w = text.substr(s, e - s);
        if (lower)
            spell_word_add(lower_cut(w, w.size()));
        else
            spell_word_add(w);
        i = e;
    }
}

}  // namespace

// spell_word_add - copies a word into the text pool at the head of its bucket
void spell_word_add(std::string_view word)
{
    if (word.empty() || word.size() > WORD_MAX) return;
    char* text = (char*)words.texts.take(word.size(), 1);
    std::memcpy(text, word.data(), word.size());
    auto* e = (spell_entry*)words.nodes.take(sizeof(spell_entry), alignof(spell_entry));
    int b = bucket_of(word);
    *e = spell_entry{text, word.size(), words.buckets[b]};
    words.buckets[b] = e;
}

// spell_words_add - every word of a text separated by blanks and line ends
void spell_words_add(std::string_view text) { add_split(text, " \r\n", false); }

// spell_words_load - the shared list unchanged, then the user's lower-cased
int spell_words_load(const std::string& shared, const std::string& user, std::string& err)
{
    std::string text;
    fd_owner fd(::open(shared.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd || !read_whole(fd.get(), text)) {
        err = text_format("Could not read %s %s\n", shared.c_str(), std::strerror(errno));
        return 0;
    }
    spell_words_add(text);
    if (user.empty()) return 1;
    file_owner f = file_open(user, "r");
    if (!f) return 1;
    std::string line;
    while (read_line(f.get(), line)) add_split(line, " \t\r\n", true);
    return 1;
}

// spell_word_check - whether the word, cut and lower-cased, is listed
int spell_word_check(std::string_view word)
{
    std::string w = lower_cut(word, WORD_CUT);
    for (spell_entry* e = words.buckets[bucket_of(w)]; e; e = e->next)
        if (std::string_view(e->text, e->len) == w) return 1;
    return 0;
}

// spell_score - shared characters at the same place (3), one place off (2)
// and two places off (1), less the difference of the lengths
int spell_score(std::string_view a, std::string_view b)
{
    std::array<unsigned char, 1000> wa{}, wb{};
    size_t la = std::min(a.size(), wa.size() - 1), n = std::min(b.size(), wb.size() - 1);
    std::memcpy(wa.data(), a.data(), la);
    std::memcpy(wb.data(), b.data(), n);
    int score = 0;
    for (size_t i = 0; i < n; i++)
        if (wa[i] && wa[i] == wb[i]) {
            score += 3;
            wa[i] = wb[i] = 0;
        }
    for (size_t off = 1; off <= 2; off++)
        for (size_t i = off; i < n; i++)
            if (wa[i] && wa[i] == wb[i - off]) {
                score += 3 - (int)off;
                wa[i] = wb[i - off] = 0;
            }
    long diff = (long)a.size() - (long)b.size();
    return score - (int)(diff < 0 ? -diff : diff);
}

// spell_edit_distance - the fewest insertions, deletions, replacements and
// swaps of neighbours that make one word the other
int spell_edit_distance(std::string_view a, std::string_view b)
{
    size_t n = b.size();
    std::vector<int> before(n + 1), prev(n + 1), cur(n + 1);
    for (size_t j = 0; j <= n; j++) prev[j] = (int)j;
    for (size_t i = 1; i <= a.size(); i++) {
        cur[0] = (int)i;
        for (size_t j = 1; j <= n; j++) {
            int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                cur[j] = std::min(cur[j], before[j - 2] + 1);
        }
        std::swap(before, prev);
        std::swap(prev, cur);
    }
    return prev[n];
}

namespace {

// one_edit_rank - how readily a typist makes the one edit between a word and
// a candidate: 0 for two neighbours swapped or a letter doubled or undoubled,
// 1 for a letter dropped or added, 2 for a letter replaced by another
int one_edit_rank(std::string_view a, std::string_view b)
{
    if (a.size() == b.size()) {
        size_t i = 0;
        while (i < a.size() && a[i] == b[i]) i++;
        return i + 1 < a.size() && a[i] == b[i + 1] && a[i + 1] == b[i] ? 0 : 2;
    }
    std::string_view longer = a.size() > b.size() ? a : b, shorter = a.size() > b.size() ? b : a;
    size_t i = 0;
    while (i < shorter.size() && longer[i] == shorter[i]) i++;
    bool doubled = (i > 0 && longer[i - 1] == longer[i]) || (i + 1 < longer.size() && longer[i + 1] == longer[i]);
    return doubled ? 0 : 1;
}

}  // namespace

// spell_suggest - the words of the word's bucket, the closest first: fewest
// edits, then among one-edit words the likeliest slip, then the higher
// score. The score alone ranks a dropped letter low ("hello" scores 8 for
// "helo", "helot" 11), since it credits a letter only where the word has it
// at or after the candidate's place.
int spell_suggest(std::string_view word, std::vector<std::string>& out)
{
    out.clear();
    std::string w = lower_cut(word, WORD_CUT);
    struct scored {
        int distance, slip, score;
        const spell_entry* e;
    };
    std::vector<scored> cand;
    for (const spell_entry* e = words.buckets[bucket_of(w)]; e && (int)cand.size() < SCORED_MAX; e = e->next) {
        std::string_view text(e->text, e->len);
        int distance = spell_edit_distance(w, text);
        cand.push_back({distance, distance == 1 ? one_edit_rank(w, text) : 0, spell_score(w, text), e});
    }
    std::stable_sort(cand.begin(), cand.end(), [](const scored& x, const scored& y) {
        if (x.distance != y.distance) return x.distance < y.distance;
        if (x.slip != y.slip) return x.slip < y.slip;
        return x.score > y.score;
    });
    for (size_t i = 0; i < cand.size() && (int)i < SPELL_SUGGEST_MAX; i++)
        out.emplace_back(cand[i].e->text, cand[i].e->len);
    return (int)out.size();
}

// spell_test - asks for words on the console and says whether each is listed
int spell_test(int)
{
    std::string err;
    spell_words_load("words.dat", "", err);
    std::string line;
    for (;;) {
        std::fputs("Enter word ", stdout);
        std::fflush(stdout);
        if (!read_line(stdin, line)) break;
        if (line.size() > TEST_LINE_MAX) line.resize(TEST_LINE_MAX);
        std::fputs(spell_word_check(line) ? "Right\n" : "Wrong\n", stdout);
    }
    std::fflush(stdout);
    return 1;
}

// spell_words_reset - the empty list of a new process
void spell_words_reset() { words = spell_words_record{}; }
