// spell_pages.cpp - the spell check pages: the check of a message, its
// stored files, the page with each unlisted word as a link, suggestions,
// replacements and the user's own word list
#include "mailui/spell_pages.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "framework/lib/io.h"
#include "framework/output.h"
#include "framework/request.h"
#include "framework/request_vars.h"
#include "framework/settings.h"
#include "framework/template.h"
#include "framework/text_html.h"
#include "mailstore/mailstore.h"
#include "mailstore/user_identity.h"
#include "mailstore/user_record.h"
#include "mailui/send.h"
#include "mailui/spell_words.h"

namespace {

constexpr int WORDS_MAX = 1000;
constexpr size_t WORD_LEN_MIN = 3, WORD_LEN_MAX = 29;
constexpr size_t LINK_MAX = 509;
constexpr size_t SHOW_MAX = 70000;
constexpr size_t ALT_LIST_MAX = 512;
constexpr size_t EDIT_MAX = 7000;
constexpr size_t GROWTH_MAX = 900;
const char* const FIELD_KEYS[] = {"to", "cc", "bcc", "reply", "subject", "pgpto"};

struct spell_word {
    std::string text;  // empty: no word at this index
    size_t at = 0;     // its offset in the message
};

// The stored check, as spell_load reads it back.
struct spell_state_record {
    std::string fields[6];  // in the order of FIELD_KEYS
    std::string attach[4];
    std::vector<spell_word> words;
    std::string text;
    bool list_loaded = false;  // the word list is in memory (once a process)
};
spell_state_record spell;

// one_line - a value for a line of "spell.dat": line ends become blanks
std::string one_line(std::string_view v)
{
    std::string s(v);
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

// request_field - a form field, or the query's for a link
const std::string* request_field(std::string_view name)
{
    if (const std::string* v = form_find(name)) return v;
    return query_find(name);
}

// word_index - the field `wordi` as a word index; 0 outside 0 to 999
int word_index()
{
    const std::string* v = request_field("wordi");
    long n = v ? std::strtol(v->c_str(), nullptr, 10) : 0;
    if (n >= WORDS_MAX) emsg_debug("w value to large");
    return n < 0 || n >= WORDS_MAX ? 0 : (int)n;
}

// pair_mark - the commit mark of the pair "spell.dat" and "spell.msg",
// whose word offsets must match the message they were counted in
std::string pair_mark() { return user_file_path("spell.pair"); }

// pair_write - both spell files replaced together (never one without the
// other, even when the process is killed in between)
int pair_write(std::string_view dat, std::string_view msg)
{
    std::string dat_path = user_file_path("spell.dat"), msg_path = user_file_path("spell.msg");
    if (file_pair_replace(pair_mark(), dat_path, dat, msg_path, msg)) return 1;
    f_error("Could not write (%s) \n", dat_path.c_str());
    return 0;
}

// word_line - the "spell.dat" line of one word
std::string word_line(int i, const spell_word& w)
{
    return text_format("word %d %zu %s\n", i, w.at, one_line(w.text).c_str());
}

bool one_of(char c, const char* set) { return c && std::strchr(set, c); }

// split_words - the words of a text between any of the separators
std::vector<std::string_view> split_words(std::string_view text, const char* seps)
{
    std::vector<std::string_view> out;
    size_t i = 0;
    while ((i = text.find_first_not_of(seps, i)) != std::string_view::npos) {
        size_t e = text.find_first_of(seps, i);
        if (e == std::string_view::npos) e = text.size();
        out.push_back(text.substr(i, e - i));
        i = e;
    }
    return out;
}

// words_usr - the path of the user's own word list
std::string words_usr() { return user_file_path("words.usr"); }

// valid_offsets - drops words whose offsets leave the message or do not
// increase, so that nothing reads or writes outside it
void valid_offsets()
{
    size_t end = 0;
    for (spell_word& w : spell.words) {
        if (w.text.empty()) continue;
        if (w.at < end || w.at > spell.text.size() || w.text.size() > spell.text.size() - w.at) {
            w.text.clear();
            continue;
        }
        end = w.at + w.text.size();
    }
}

}  // namespace

// spell_init - the word list of the user's set and the user's own words
int spell_init()
{
    if (spell.list_loaded) return 1;
    std::string err;
    if (!spell_words_load(tpl_dir() + "/words.dat", words_usr(), err)) {
        f_error("Could not init spell checker (%s) \n", err.c_str());
        return 0;
    }
    spell.list_loaded = true;
    return 1;
}

// spell_next_word - the next word of 3 to 29 characters from pos: leading
// marks skipped, trailing marks dropped; false at the end of the text
bool spell_next_word(std::string_view t, size_t& pos, std::string_view& word, size_t& at)
{
    static const char* const lead = "/:\"'<>()[]0123456789 \r\n\t";
    static const char* const trail = "!/\"'<>()[]0123456789.,:;?";
    while (pos < t.size()) {
        while (pos < t.size() && one_of(t[pos], lead)) pos++;
        if (pos >= t.size()) break;
        size_t s = pos, e = pos;
        while (e < t.size() && !one_of(t[e], " \r\n\t")) e++;
        pos = e;
        size_t end = e;
        while (end > s && one_of(t[end - 1], trail)) end--;
        size_t n = end - s;
        if (n >= WORD_LEN_MIN && n <= WORD_LEN_MAX) {
            word = t.substr(s, n);
            at = s;
            return true;
        }
    }
    return false;
}

// spell_load - "spell.dat" and "spell.msg" back into the state
int spell_load()
{
    bool loaded = spell.list_loaded;
    spell = spell_state_record{};
    spell.list_loaded = loaded;
    std::string dat = user_file_path("spell.dat"), msg = user_file_path("spell.msg");
    // a pair a killed request left half replaced is made whole first
    if (!user_info.read_only) file_pair_recover(pair_mark(), dat, msg);
    file_owner f = file_open(dat, "r");
    if (!f) {
        f_error("Could not read (%s) \n", dat.c_str());
        return 0;
    }
    std::string line;
    while (read_line(f.get(), line)) {
        size_t sp = line.find(' ');
        std::string_view key = std::string_view(line).substr(0, sp);
        std::string_view value = sp == std::string::npos ? "" : std::string_view(line).substr(sp + 1);
        for (int k = 0; k < 6; k++)
            if (key == FIELD_KEYS[k]) spell.fields[k] = value;
        if (key == "attach") {
            unsigned n = value.empty() ? 9 : (unsigned)(value[0] - '0');
            size_t b = value.find(' ');
            if (n < 4 && value.size() >= 1) spell.attach[n] = b == std::string_view::npos ? "" : value.substr(b + 1);
        } else if (key == "word") {
            long idx = 0;
            unsigned long long at = 0;
            int used = 0;
            std::string v(value);
            if (std::sscanf(v.c_str(), "%ld %llu %n", &idx, &at, &used) < 2 || idx < 0) continue;
            if (idx >= WORDS_MAX) {
                f_error(lang_get("Message too long to spell check: (%d words)"), WORDS_MAX);
                break;
            }
            if ((size_t)idx >= spell.words.size()) spell.words.resize(idx + 1);
            spell.words[idx] = spell_word{used ? v.substr(used) : "", (size_t)at};
        }
    }
    fd_owner fd(::open(msg.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd || !read_whole(fd.get(), spell.text)) {
        f_error("Could not read (%s) \n", msg.c_str());
        return 0;
    }
    valid_offsets();
    return 1;
}

// spell_load_saved - the stored compose fields and text for the compose page
int spell_load_saved(compose_saved& saved)
{
    if (!spell_load()) return 0;
    saved.to = spell.fields[0];
    saved.cc = spell.fields[1];
    saved.bcc = spell.fields[2];
    saved.reply = spell.fields[3];
    saved.subject = spell.fields[4];
    saved.pgpto = spell.fields[5];
    saved.text = spell.text;
    if (saved.text.ends_with('\n')) saved.text.pop_back();
    for (int i = 0; i < 4; i++) saved.attach[i] = spell.attach[i];
    return 1;
}

// spell_wrap - the page text wrapped at the sending width
std::string spell_wrap(std::string_view text)
{
    int w = send_wrap_width();
    if (w < 0 || text.size() <= (size_t)w || text.find('\x1b') != std::string_view::npos)
        return std::string(text);
    return wrap_walk(text, (size_t)w, false);
}

// spell_show - the message with each unlisted word as a link to its fix
int spell_show()
{
    if (!spell_load()) return 0;
    std::string out;
    out.reserve(100);
    size_t pos = 0, links = 0;
    int fld = user_info.fld;
    std::string token = url_escape(user_token());
    for (size_t i = 0; i < spell.words.size(); i++) {
        const spell_word& w = spell.words[i];
        if (w.text.empty()) continue;
        out += html_escape(std::string_view(spell.text).substr(pos, w.at - pos));
        std::string link = text_format("<a href=\"%s?cmd=spell_fix&amp;utoken=%s&amp;wordi=%zu&amp;fld=%d\">%s</a>",
                                       request_state.cgi_url.c_str(), token.c_str(), i, fld,
                                       html_escape(w.text).c_str());
        if (link.size() > LINK_MAX) link.resize(LINK_MAX);
        out += link;
        links += link.size();
        pos = w.at + w.text.size();
    }
    // The links are what errors add to the page; the message itself may be
    // longer than the limit.
    if (links > SHOW_MAX) {
        f_error("%s", lang_get("Too many spelling errors spell check"));
        return 0;
    }
    out += html_escape(std::string_view(spell.text).substr(pos));
    std::erase(out, '\r');
    var_set("spell_list", spell_wrap(out));
    int wrong = 0;
    for (const spell_word& w : spell.words) wrong += !w.text.empty();
    var_set("nwrong", std::to_string(wrong));
    return tpl_show("sp_show");
}

// cmd_spell_check - stores the compose fields and message, lists the
// unlisted words and shows them
int cmd_spell_check(int)
{
    if (!spell_init()) return 0;
    const std::string& message = form_get("message");
    std::string dat;
    for (const char* k : FIELD_KEYS) dat += text_format("%s %s\n", k, one_line(form_get(k)).c_str());
    for (int slot = 0; slot < 4; slot++) {
        dat += text_format("attach %d %s\n", slot, one_line(upload_name(slot)).c_str());
        if (upload_name(slot).empty()) continue;  // no file in this slot
        const std::string& tmp = upload_temp_path(slot);
        f_error("%s", lang_get("You must re-enter attachment fields after doing spell check"));
        emsg_debug("Removing %s %d\n", tmp.c_str(), slot);
        std::remove(tmp.c_str());
    }
    std::string_view text = message, word;
    size_t pos = 0, at = 0;
    int n = 0;
    bool too_long = false;
    while (spell_next_word(text, pos, word, at)) {
        if (spell_word_check(word)) continue;
        if (n == WORDS_MAX) {
            too_long = true;
            break;
        }
        dat += word_line(n++, spell_word{std::string(word), at});
    }
    if (!pair_write(dat, message + "\n")) return 0;
    if (too_long) {
        f_error("%s", lang_get("Message to long to spell check"));
        return 0;
    }
    user_info.composing = true;
    user_info.send_autocc = form_on("send_autocc");
    user_info.copyself = form_on("copyself");
    user_info.addsig = form_on("addsig");
    user_info.changed++;
    user_write();
    return spell_show();
}

// cmd_spell_fix - the suggestions for one word
int cmd_spell_fix(int)
{
    if (!spell_load()) return 0;
    int w = word_index();
    if (!spell_init()) return 0;
    std::string word = (size_t)w < spell.words.size() ? spell.words[w].text : "";
    std::vector<std::string> alt;
    spell_suggest(word, alt);
    std::string list;
    for (size_t i = 0; i < alt.size(); i++) {
        std::string e = html_escape(alt[i]);
        if (i == 0) {
            list = ini_get(INI_SEPARATOR).empty() ? "<option>" + e : e;
            continue;
        }
        std::string more = "</option>\n<option value=\"" + e + "\">" + e;
        if (list.size() + more.size() > ALT_LIST_MAX) break;
        list += more;
    }
    var_set("list_alt", list);
    var_set("wordi", std::to_string(w));
    var_set("word", html_escape(word));
    return tpl_show("sp_fix");
}

// str_replace - the old word at an offset of the text replaced by val
int str_replace(std::string& text, size_t at, std::string_view old, std::string_view val)
{
    if (val.size() > old.size() + GROWTH_MAX) {
        f_error("str_replace failed as new word too long\n");
        return 0;
    }
    if (at > text.size() || text.compare(at, old.size(), old) != 0) {
        f_error("str_replace failed as old word missing\n");
        return 0;
    }
    text.replace(at, old.size(), val);
    return 1;
}

// spell_change - word w replaced by val in the message, the table and both files
int spell_change(int w, const std::string* val)
{
    if (w > WORDS_MAX - 1 || w < 0 || (size_t)w >= spell.words.size()) {
        emsg_debug("spell_change: w=%d value invalid", w);
        return 0;
    }
    if (!val) {
        emsg_debug("spell_change: val=NULL");
        return 0;
    }
    spell_word& old = spell.words[w];
    std::string nv = *val;
    long diff = (long)nv.size() - (long)old.text.size();
    emsg_debug("str replace,  diff %ld val=%s\n", diff, nv.c_str());
    if (!old.text.empty() && old.text[0] >= 'A' && old.text[0] <= 'Z' && !nv.empty() && nv[0] >= 'a' &&
        nv[0] <= 'z')
        nv[0] = (char)(nv[0] - 'a' + 'A');
    std::string text = spell.text;
    if (old.text.empty() || !str_replace(text, old.at, old.text, nv)) {
        if (old.text.empty()) f_error("str_replace failed as old word missing\n");
        return 0;
    }
    if (!spell_init()) return 0;
    std::vector<spell_word> words = spell.words;
    for (size_t i = w + 1; i < words.size(); i++)
        if (!words[i].text.empty()) words[i].at = (size_t)((long)words[i].at + diff);
    words[w].text = nv;
    std::string dat_path = user_file_path("spell.dat");
    file_owner f = file_open(dat_path, "r");
    if (!f) {
        f_error("Could not write (%s) \n", dat_path.c_str());
        return 0;
    }
    std::string dat, line;
    while (read_line(f.get(), line))
        if (line.substr(0, line.find(' ')) != "word") dat += line + "\n";
    f.reset();
    for (size_t i = 0; i < words.size(); i++)
        if (!words[i].text.empty()) dat += word_line((int)i, words[i]);
    if (!pair_write(dat, text)) return 0;
    spell.text = std::move(text);
    spell.words = std::move(words);
    return 1;
}

namespace {
// spell_replace_with - the word `wordi` replaced by a field, then the page
int spell_replace_with(const char* field)
{
    if (!spell_load()) return 0;
    spell_change(word_index(), form_find(field));
    return spell_show();
}
}  // namespace

// cmd_spell_set - the word replaced by the typed value
int cmd_spell_set(int) { return spell_replace_with("spell_value"); }

// cmd_spell_alt - the word replaced by the chosen suggestion
int cmd_spell_alt(int) { return spell_replace_with("altword"); }

// cmd_spell_add - the typed word joins the user's own list
int cmd_spell_add(int)
{
    std::string path = words_usr();
    if (!file_append(path, form_get("spell_value") + "\n", 0600)) {
        f_error("Could not append to (%s) (%s) \n", path.c_str(), std::strerror(errno));
        return 0;
    }
    return spell_show();
}

// cmd_spell_edit - the user's own words to edit, four a line (in a deck one line)
int cmd_spell_edit(int)
{
    file_owner f = file_open(words_usr(), "r");
    if (f) {
        std::string text, line;
        int n = 0;
        while (text.size() <= EDIT_MAX && read_line(f.get(), line))
            for (std::string_view w : split_words(line, " ,\t\r\n")) {
                if (text.size() > EDIT_MAX) break;
                text += w;
                // a deck's input is one line: blanks only there
                text += ++n % 4 == 0 && !request_state.wml_mode ? "\n" : " ";
            }
        var_set("spelledit", html_escape(text));
    }
    return tpl_show("sp_edit");
}

// cmd_spell_save - the user's own words rewritten from the edited text
int cmd_spell_save(int)
{
    std::string data;
    for (std::string_view w : split_words(form_get("spelledit"), ",; \t\r\n")) {
        data += w;
        data += '\n';
    }
    std::string path = words_usr();
    replace_spec spec;
    if (file_replace(path, data, spec) != REPLACE_DONE) {
        f_error("Cannot write (%s) (%s) \n", path.c_str(), std::strerror(errno));
        return 0;
    }
    return spell_show();
}

// spell_pages_reset - the state of a new process
void spell_pages_reset() { spell = spell_state_record{}; }
