// customise.cpp - the customise flow: the page look and the e-mail footer
// of an installed CGI, kept in its settings file
//
// The choices are "set" values (the word "background", "logo" or
// "scrollmessage", a blank and the image file or the applet text) and
// "body_add" values (one per footer line); the settings file is rewritten
// after every change, its other lines kept, long values wrapped with " /"
// continuation lines. Texts put into the applet's HTML attributes are
// escaped, and read back unescaped.
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "framework/bounded_text.h"
#include "setup/customise.h"
#include "setup/fileops.h"
#include "setup/flows.h"
#include "setup/install.h"
#include "setup/wfile.h"
#include "setup/wizard.h"
#include "setup/wlog.h"
#include "setup/wstr.h"

namespace {

const std::string DASHES(79, '-');
// A settings line longer than this is wrapped into pieces of one less.
constexpr size_t WRAP_LINE = 256;

const ini_default_entry custom_table[] = {
    {"set", nullptr, true, false},       {"body_add", nullptr, true, false},
    {"hbimg_dir", nullptr, false, false}, {"cgi_name", nullptr, false, false},
    {"cgi_path", nullptr, false, false},  {"version", nullptr, false, false},
    {"prod_name", nullptr, false, false}, {nullptr, nullptr, false, false},
};
const ini_default_entry rewrite_table[] = {
    {"set", nullptr, true, false}, {"body_add", nullptr, true, false},
    {nullptr, nullptr, false, false},
};

// values - every value of a name
std::vector<std::string> values(ini_context* c, const char* name)
{
    std::vector<std::string> out;
    for (const char* v = ini_value(c, name, false); v; v = ini_value_next(c, name)) out.push_back(v);
    return out;
}

// first_word_of - a text up to its first blank or tab
std::string first_word_of(const std::string& text)
{
    return text.substr(0, text.find_first_of(" \t"));
}

// str - a value of the customise list, "" for none
std::string str(ini_context* c, const char* name)
{
    const char* v = ini_value(c, name, false);
    return v ? v : "";
}

// html_attr - a text fit for a double-quoted HTML attribute
std::string html_attr(const std::string& text)
{
    std::string out;
    for (char ch : text) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += ch;
        }
    }
    return out;
}

// html_unattr - an attribute's text as it was typed
std::string html_unattr(const std::string& text)
{
    static const std::pair<const char*, char> entities[] = {
        {"&quot;", '"'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}};
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        bool done = false;
        for (auto [e, ch] : entities)
            if (text.compare(i, strlen(e), e) == 0) {
                out += ch;
                i += strlen(e) - 1;
                done = true;
                break;
            }
        if (!done) out += text[i];
    }
    return out;
}

// ask_again - question 27: whether the administrator wants another pass
bool ask_again()
{
    return ask_question(27, "NO") != "FALSE";
}

}  // namespace

// is_size_value - digits, optionally followed by one "%"
int is_size_value(const char* text)
{
    if (!text || !isdigit(static_cast<unsigned char>(*text))) return 0;
    const char* p = text;
    while (isdigit(static_cast<unsigned char>(*p))) p++;
    if (*p == '%') p++;
    return *p == '\0';
}

// answer_to_number - yes/up 1, no/left 0, digits their number, else -1
int answer_to_number(const char* text)
{
    if (!text || !*text) return -1;
    if (!strcmp(text, "TRUE") || !strcmp(text, "up")) return 1;
    if (!strcmp(text, "FALSE") || !strcmp(text, "left")) return 0;
    for (const char* p = text; *p; p++)
        if (!isdigit(static_cast<unsigned char>(*p))) return -1;
    return atoi(text);
}

// yes_no_text - "YES" or "NO"
const char* yes_no_text(int flag)
{
    return flag ? "YES" : "NO";
}

// text_last_word - the part after the last blank
const char* text_last_word(const char* text)
{
    if (!text) return nullptr;
    const char* b = strrchr(text, ' ');
    return b ? b + 1 : text;
}

// custom_merge_values - every value of the receiving table's names
void custom_merge_values(ini_context* to, ini_context* from)
{
    for (const ini_default_entry* e = to->defaults; e && e->name; e++)
        for (const std::string& v : values(from, e->name)) ini_add(to, e->name, v.c_str());
}

// custom_replace_set - the values of a name replaced: those of other words
// stay, the texts come after them (with the word in front)
int custom_replace_set(ini_context* c, const char* name, const char* word,
                       const std::vector<std::string>& texts)
{
    if (!c || !name || texts.empty()) return 0;
    std::vector<std::string> next;
    if (word)
        for (const std::string& v : values(c, name))
            if (first_word_of(v) != word) next.push_back(v);
    for (const std::string& t : texts) next.push_back(word ? std::string(word) + " " + t : t);
    ini_remove_all(c, name);
    for (const std::string& v : next) ini_add(c, name, v.c_str());
    return 1;
}

// custom_write_wrapped - a settings line, long ones as " /" continuations
std::string custom_write_wrapped(const std::string& text)
{
    auto blank = [&](size_t i) { return text[i] == ' ' || text[i] == '\t'; };
    std::string out;
    size_t at = 0;
    while (text.size() - at > WRAP_LINE) {
        // Readers drop the blanks that begin a continuation line, so a cut
        // that falls on blanks moves back to the character before them.
        size_t cut = at + WRAP_LINE - 1;
        size_t back = cut;
        while (back > at + 1 && blank(back)) back--;
        if (!blank(back)) cut = back;
        out += text.substr(at, cut - at) + " /\n";
        at = cut;
    }
    return out + text.substr(at) + "\n";
}

// custom_line_named - whether a line's first word is a name of the table
int custom_line_named(const std::string& line, const ini_default_entry* table)
{
    std::string word = line.substr(0, line.find_first_of(" \t\r\n"));
    for (const ini_default_entry* e = table; e && e->name; e++)
        if (word == e->name) return 1;
    return 0;
}

// custom_rewrite_ini - the settings file with the customise values
int custom_rewrite_ini(ini_context* c)
{
    std::string ini = str(c, "cgi_path") + "/" + str(c, "cgi_name") + ".ini";
    FILE* f = wfile_open_read(ini.c_str());
    if (!f) {
        wiz_error("Cannot find file %s, %s", ini.c_str(), strerror(errno));
        return 0;
    }
    std::string out, line;
    bool continued = false;
    while (wfile_read_line(f, line)) {
        std::string bare = line;
        while (!bare.empty() && strchr(" \t\r\n", bare.back())) bare.pop_back();
        bool managed = continued || custom_line_named(line, rewrite_table);
        continued = managed && line_continues(bare);
        if (!managed) out += line;
    }
    fclose(f);
    if (!out.empty() && out.back() != '\n') out += '\n';
    for (const char* name : {"set", "body_add"})
        for (std::string v : values(c, name)) {
            for (char& ch : v)
                if (ch == '\r' || ch == '\n') ch = ' ';
            out += custom_write_wrapped(std::string(name) + " " + v);
        }
    struct stat st;
    if (stat(ini.c_str(), &st) != 0 ||
        !wfile_replace(ini, out, st.st_mode & 07777, st.st_uid, st.st_gid)) {
        wiz_error("Cannot find file %s, %s", (ini + ".new").c_str(), strerror(errno));
        return 0;
    }
    return 1;
}

// scroller_init - the applet's start values
void scroller_init(scroller& s)
{
    s = scroller{};
}

namespace {

// run_at - the letters and digits from a position
std::string run_at(const std::string& s, size_t at)
{
    size_t e = at;
    while (e < s.size() && isalnum(static_cast<unsigned char>(s[e]))) e++;
    return s.substr(at, e - at);
}

// run_before - the letters and digits that end just before a position (the
// applet writes "width = 80%", so blanks before the "=" are passed over)
std::string run_before(const std::string& s, size_t at)
{
    while (at > 0 && s[at - 1] == ' ') at--;
    size_t b = at;
    while (b > 0 && isalnum(static_cast<unsigned char>(s[b - 1]))) b--;
    return s.substr(b, at - b);
}

}  // namespace

// scroller_parse - the applet text read back into the record
void scroller_parse(scroller& s, const std::string& text)
{
    for (size_t eq = text.find('='); eq != std::string::npos; eq = text.find('=', eq + 1)) {
        std::string attr = run_before(text, eq);
        if (!strcasecmp(attr.c_str(), "height") || !strcasecmp(attr.c_str(), "width")) {
            size_t d = text.find_first_of("0123456789", eq);
            if (d == std::string::npos) continue;
            std::string v = run_at(text, d);
            if (d + v.size() < text.size() && text[d + v.size()] == '%') v += '%';
            (!strcasecmp(attr.c_str(), "height") ? s.height : s.width) = v;
        } else if (!strcasecmp(attr.c_str(), "name")) {
            size_t q = text.find('"', eq);
            if (q == std::string::npos) continue;
            std::string pname = run_at(text, q + 1), lower = pname;
            text_lower_ascii(lower);
            size_t veq = text.find('=', q);
            if (veq == std::string::npos) continue;
            size_t vb = veq + 1;
            while (vb < text.size() && !isalnum(static_cast<unsigned char>(text[vb])) &&
                   text[vb] != '"')
                vb++;
            if (vb < text.size() && text[vb] == '"') vb++;
            std::string value = html_unattr(text.substr(vb, text.find('"', vb) - vb));
            if (lower.find("scrollurl") != std::string::npos) {
                if (!s.messages.empty()) {
                    s.urls.resize(s.messages.size());
                    s.urls.back() = value;
                }
            } else if (lower.rfind("scrollmessage", 0) == 0) {
                s.messages.push_back(value);
            } else if (lower == "3dframe") s.frame3d = atoi(value.c_str());
            else if (lower == "shadow") s.shadow = atoi(value.c_str());
            else if (lower == "scrolldirection") s.direction = atoi(value.c_str());
            else if (lower == "scrolldelay") s.delay = atoi(value.c_str());
            else if (lower == "scrolldelta") s.delta = atoi(value.c_str());
            eq = veq;
        }
    }
    s.urls.resize(s.messages.size());
}

// scroller_text - the applet text of a record, attributes escaped
std::string scroller_text(const scroller& s)
{
    std::string t = "<applet code=\"Scrolltext.class\" width = " + s.width +
                    " height = " + s.height + ">";
    for (size_t i = 0; i < s.messages.size(); i++) {
        std::string n = std::to_string(i);
        std::string piece = "<param name=\"scrollmessage" + n + "\" value=\"" +
                            html_attr(s.messages[i]) + "\">";
        if (i < s.urls.size() && !s.urls[i].empty())
            piece += "<param name=\"scrollurl" + n + "\" value=\"" + html_attr(s.urls[i]) + "\">";
        t += piece;
    }
    char tail[WIZ_TEXT_MAX + 1];
    snprintf(tail, sizeof tail,
             "<param name=\"3DFrame\" value=\"%d\"><param name=\"Shadow\" value=\"%d\"><param "
             "name=\"Scrolldirection\" value=\"%d\"><param name=\"ScrollDelay\" value=\"%d\">"
             "<param name=\"ScrollDelta\" value=\"%d\"></applet>",
             s.frame3d, s.shadow, s.direction, s.delay, s.delta);
    return t + tail;
}

// scroller_ask_messages - edit the messages; their number
int scroller_ask_messages(scroller& s)
{
    do {
        printf("\n(Press enter to continue, or \"[del]\" to delete a message.)");
        std::vector<std::string> msgs, urls;
        for (size_t i = 0;; i++) {
            const char* def = i < s.messages.size() ? s.messages[i].c_str() : nullptr;
            std::string a = ask_question(60, def, static_cast<int>(i));
            if (a.empty()) break;
            if (a == "[del]") continue;
            msgs.push_back(a);
            urls.push_back(i < s.urls.size() ? s.urls[i] : "");
        }
        s.messages = msgs;
        s.urls = urls;
    } while (ask_again());
    return static_cast<int>(s.messages.size());
}

// scroller_ask_urls - edit one URL per message
void scroller_ask_urls(scroller& s)
{
    do {
        printf("\n(Press enter to continue, or \"[del]\" to delete a url.)");
        s.urls.resize(s.messages.size());
        for (size_t i = 0; i < s.messages.size(); i++) {
            std::string a = ask_question(61, s.urls[i].c_str(), s.messages[i].c_str());
            s.urls[i] = a == "[del]" ? "" : a;
        }
    } while (ask_again());
}

// scroller_ask_options - size, frame, shadow, direction, delay and step
void scroller_ask_options(scroller& s)
{
    for (auto [what, field] : {std::pair{"height", &s.height}, {"width", &s.width}}) {
        std::string a;
        do a = ask_question(62, field->c_str(), what);
        while (!is_size_value(a.c_str()));
        *field = a;
    }
    s.frame3d = answer_to_number(ask_question(63, yes_no_text(s.frame3d)).c_str());
    s.shadow = answer_to_number(ask_question(64, yes_no_text(s.shadow)).c_str());
    for (;;) {
        int d = answer_to_number(ask_question(65, s.direction ? "up" : "left").c_str());
        if (d == 0 || d == 1) {
            s.direction = d;
            break;
        }
        printf("\nMust be either \"left\" or \"up\"");
    }
    s.delay = answer_to_number(ask_question(66, std::to_string(s.delay).c_str()).c_str());
    s.delta = answer_to_number(ask_question(67, std::to_string(s.delta).c_str()).c_str());
}

// custom_image - the background or the logo image
int custom_image(ini_context* c, const char* word, const char* fallback)
{
    std::string dir = str(c, "hbimg_dir"), suggestion = dir + "/" + fallback;
    for (const std::string& v : values(c, "set"))
        if (first_word_of(v) == word) suggestion = dir + "/" + text_last_word(v.c_str());
    std::string file;
    for (;;) {
        file = ask_question(59, suggestion.c_str(), word);
        if (file_readable(file.c_str())) break;
        wiz_error("cannot find %s\n", file.c_str());
    }
    DoCopy(file.c_str(), dir.c_str(), true);
    custom_replace_set(c, "set", word, {path_last_part(file.c_str())});
    return 1;
}

// custom_background - the page background image
int custom_background(ini_context* c)
{
    return custom_image(c, "background", "fdback.jpg");
}

// custom_logo - the logo image
int custom_logo(ini_context* c)
{
    return custom_image(c, "logo", "fendra.gif");
}

// custom_scroller - the scrolling messages applet
int custom_scroller(ini_context* c)
{
    scroller s;
    scroller_init(s);
    for (const std::string& v : values(c, "set"))
        if (first_word_of(v) == "scrollmessage") scroller_parse(s, v);
    while (scroller_ask_messages(s) == 0) {
        if (ask_question(68, "NO", "scrollmessage") == "TRUE") {
            std::vector<std::string> keep;
            for (const std::string& v : values(c, "set"))
                if (first_word_of(v) != "scrollmessage") keep.push_back(v);
            ini_remove_all(c, "set");
            for (const std::string& v : keep) ini_add(c, "set", v.c_str());
            return 1;
        }
    }
    scroller_ask_urls(s);
    scroller_ask_options(s);
    custom_replace_set(c, "set", "scrollmessage", {scroller_text(s)});
    return 1;
}

// custom_footer - the lines added to every message sent
int custom_footer(ini_context* c)
{
    std::vector<std::string> lines = values(c, "body_add"), fresh;
    bool first = true, remove = false;
    do {
        if (first) {
            printf("\n\n\nNOTE : This footer will be added to the end of every message sent.\n");
            printf("->Defaults are shown [thus], if no default is given a <return> will\n"
                   "  insert a blank line.\n");
            printf("->Otherwise type [ins] to insert a blank line, [del] to remove a line,\n");
            printf("  type [save] to save & exit, type [remove] to remove all Email footers.\n");
        } else {
            printf("[ins] = insert blank line\t: [del] = delete line\n[remove] = remove footers\t: "
                   "[save] = save and exit.\n");
        }
        first = false;
        fresh.clear();
        remove = false;
        for (size_t n = 0;;) {
            const char* cur = n < lines.size() ? lines[n].c_str() : nullptr;
            std::string a = ask_question(69, cur, static_cast<int>(n));
            if (a == "[save]") break;
            if (a == "[remove]") {
                remove = true;
                break;
            }
            if (a == "[del]") {
                if (n < lines.size()) lines.erase(lines.begin() + static_cast<long>(n));
                else break;
                continue;
            }
            if (a == "[ins]") {
                fresh.push_back(" ");
                continue;
            }
            fresh.push_back(a.empty() ? " " : a);
            n++;
        }
        if (!ask_again()) break;
        lines = fresh;
    } while (true);
    if (remove) {
        if (ask_question(68, "NO", "Email footer") == "TRUE") ini_remove_all(c, "body_add");
        return 1;
    }
    custom_replace_set(c, "body_add", nullptr, fresh);
    return 1;
}

// customise_product - the customise flow
int customise_product(ini_context* pk)
{
    wlog_debug("Action custom");
    pk_put(pk, PK_ACTION, "custom");
    std::string product = pk_str(pk, PK_PROD_NAME);
    if (product == "kalmist" || product == "saronel") {
        printf("Customise\n%s\n", DASHES.c_str());
        printf("Sorry at present this utility does not customise Kalmist or Saronel templates\n");
        return 1;
    }
    printf("Customise\n%s\n", DASHES.c_str());
    printf("Please answer the following questions so I can customize %s templates\n",
           product.c_str());
    flow_notes();
    printf("%s\n", DASHES.c_str());
    pk_put(pk, PK_CGI_PATH, ask_question(0, pk_str(pk, PK_CGI_PATH).c_str()));
    const std::string cgi_path = pk_str(pk, PK_CGI_PATH);
    while (!file_readable((cgi_path + "/" + pk_str(pk, PK_CGI_NAME) + ".cgi").c_str())) {
        printf("\npksetup cannot find a version of %s in this directory. If you\n", product.c_str());
        printf("have changed the name of the cgi, please enter the new name now. Otherwise");
        std::string a = ask_question(55, nullptr);
        if (a.empty()) return 0;
        text_cut_at_dot(a);
        if (bare_name(a.c_str())) pk_put(pk, PK_CGI_NAME, a);
    }
    const std::string cgi_name = pk_str(pk, PK_CGI_NAME);
    // The settings file is the web server's user's: only the page look and
    // the footer lines this flow edits are taken from it, never a
    // directory or a name that root would act on.
    ini_context installed;
    ini_init(&installed, wlog_error, wlog_debug);
    ini_load_product(&installed, (cgi_path + "/" + cgi_name + ".ini").c_str());
    for (const char* name : {"set", "body_add"})
        for (const std::string& v : values(&installed, name)) ini_add(pk, name, v.c_str());
    ini_free(&installed);
    pk_put(pk, PK_HBIMG_DIR, ask_question(7, pk_str(pk, PK_HBIMG_DIR).c_str()));
    std::string backup = cgi_path + "/" + cgi_name.substr(0, 4) + "_old.ini";
    ini_context c;
    ini_init(&c, nullptr, nullptr);
    ini_attach_tables(&c, custom_table, nullptr);
    custom_merge_values(&c, pk);
    bool backed_up = false;
    for (;;) {
        printf("\nOptions:\n 1 Modify background\n 2 Modify logo\n 3 Add / Modify scrolling "
               "advertisements\n 4 Modify email footer\n 5 Quit\n");
        int choice = atoi(ask_question(43, nullptr).c_str());
        if (choice == 5) break;
        if (choice < 1 || choice > 4) {
            printf("That is not a valid choice, please choose again\n");
            continue;
        }
        if (!backed_up) {
            printf("\nBacking up origionals");
            std::string ini = cgi_path + "/" + cgi_name + ".ini";
            backed_up = copy_to_path(ini.c_str(), backup.c_str(), true);
            if (backed_up) {
                wiz_info("\nA copy of your %s.ini file has been saved as %s\n", cgi_name.c_str(),
                         backup.c_str());
                wlog_info("%s copied", ini.c_str());
            } else {
                wiz_error("your %s.ini file has not been saved", cgi_name.c_str());
                wlog_info("%s not copied", ini.c_str());
            }
        }
        static int (*const editors[])(ini_context*) = {custom_background, custom_logo,
                                                        custom_scroller, custom_footer};
        if (editors[choice - 1](&c)) wiz_info("Operation Complete");
        else wiz_error("cannot complete");
        custom_rewrite_ini(&c);
    }
    ini_free(&c);
    return 1;
}
