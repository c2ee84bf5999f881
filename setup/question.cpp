// question.cpp - the question dialogue, console messages and help display
//
// `ask_question` is the only way an answer enters the wizard. It reads one
// line per attempt; the end of standard input counts as "q", so a wizard
// run without a terminal never goes on with defaults into an install or a
// delete.
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <strings.h>

#include "setup/wfile.h"
#include "setup/wizard.h"
#include "setup/wlog.h"
#include "setup/wstr.h"

namespace {

// Questions of the customise editors that return an empty answer.
bool empty_allowed(int number)
{
    return number == 55 || number == 60 || number == 61 || number == 69;
}

// vformat - a printf-style text cut to the wizard's limit
std::string vformat(const char* fmt, va_list ap)
{
    char buf[WIZ_TEXT_MAX + 1];
    vsnprintf(buf, sizeof buf, fmt ? fmt : "", ap);
    return buf;
}

// read_answer - one line of input without its line end; false at the end
bool read_answer(std::string& line)
{
    line.clear();
    int ch;
    bool any = false;
    while ((ch = getc(wiz.in)) != EOF) {
        any = true;
        if (ch == '\n') break;
        line += static_cast<char>(ch);
    }
    text_cut_eol(line);
    if (line.size() > WIZ_TEXT_MAX) line.resize(WIZ_TEXT_MAX);
    return any;
}

// normal_default - a default as the question shows it; yes_no is set for
// a yes/no question
std::string normal_default(const char* def, bool& yes_no)
{
    std::string d = def ? std::string(def).substr(0, WIZ_TEXT_MAX) : "";
    if (strcasecmp(d.c_str(), "FALSE") == 0) d = "NO";
    else if (strcasecmp(d.c_str(), "TRUE") == 0) d = "YES";
    yes_no = strcasecmp(d.c_str(), "NO") == 0 || strcasecmp(d.c_str(), "YES") == 0;
    static const struct { const char* word; const char* number; } actions[] = {
        {"install", "1"}, {"upgrade", "2"}, {"remove", "4"}, {"custom", "3"}};
    for (const auto& a : actions)
        if (d == a.word) d = a.number;
    return d;
}

// dir_answer - whether a directory answer may be returned; says why not
bool dir_answer(const question_row& row, const std::string& answer)
{
    int r = check_dir_answer(answer.c_str());
    if (r == 1) {
        printf("%s", answer.empty() ? "No path given! " : "No root given! ");
        printf("please enter a directory from the root\n");
        return false;
    }
    if (r == 0) return true;
    if (row.flags & QF_MAY_MISS) {
        wiz_info("%s does not exist... pksetup will create it\n", answer.c_str());
        return true;
    }
    printf("%s does not exist... please enter a valid directory\n", answer.c_str());
    return false;
}

}  // namespace

// wiz_quit - the administrator quits: nothing is saved
void wiz_quit()
{
    printf("Please press enter to quit...\n");
    fflush(stdout);
    std::string ignored;
    read_answer(ignored);
    wlog_close();
    exit(0);
}

// ask_question - one numbered question with its default; the answer
std::string ask_question(int number, const char* def, ...)
{
    if (number < 0 || number >= question_count) {
        wlog_error("question %d does not exist", number);
        return "";
    }
    const question_row& row = question_table[number];
    bool yes_no = false;
    // A text answer keeps its default as it is (a host once stored as
    // "TRUE" is shown so and can be typed over).
    bool text = row.flags & (QF_TEXT | QF_DIR);
    std::string d = text ? std::string(def ? def : "").substr(0, WIZ_TEXT_MAX)
                         : normal_default(def, yes_no);
    va_list ap;
    va_start(ap, def);
    std::string prompt = vformat(row.prompt, ap);
    va_end(ap);
    for (;;) {
        if (d.empty()) printf("\n%s? ", prompt.c_str());
        else printf("\n%s[%s]? ", prompt.c_str(), d.c_str());
        fflush(stdout);
        std::string answer;
        if (!read_answer(answer)) {
            // The end of input: nobody is there to answer.
            printf("\n");
            wiz_quit();
        }
        if (answer.empty()) {
            if (d.empty() && !empty_allowed(number)) continue;
            answer = d;
        }
        if (answer == "q" || answer == "Q") wiz_quit();
        if (answer == "?") {
            hlp_show(row.help);
            continue;
        }
        bool no = strcasecmp(answer.c_str(), "no") == 0 || answer == "n";
        bool yes = strcasecmp(answer.c_str(), "yes") == 0 || answer == "y" || answer == "Y";
        if (!text && no) answer = "FALSE";
        else if (!text && yes) answer = "TRUE";
        else if (yes_no) {
            printf("Please enter either \"YES\" or \"NO\"\n");
            continue;
        }
        if (!(row.flags & QF_DIR) || dir_answer(row, answer)) return answer;
    }
}

// check_dir_answer - 0 a usable directory, 1 no rooted path, 3 missing
int check_dir_answer(const char* path)
{
    if (!path || !*path || !path_is_rooted(path)) return 1;
    return dir_exists(path) ? 0 : 3;
}

// wiz_error - "Error: " and a message on the console, and an error record
int wiz_error(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string msg = vformat(fmt, ap);
    va_end(ap);
    printf("Error: %s\n", msg.c_str());
    wlog_error("%s", msg.c_str());
    return 1;
}

// wiz_info - a message on the console and an info record
int wiz_info(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string msg = vformat(fmt, ap);
    va_end(ap);
    printf("%s\n", msg.c_str());
    wlog_info("%s", msg.c_str());
    return 1;
}

// hlp_show - a help section and the support contact on the console
int hlp_show(const char* key)
{
    hlp_reader r;
    if (!hlp_open(&r, "hbsetup.hlp")) {
        wiz_error("Help file not found\n");
        return 0;
    }
    printf("\n%s\n", hlp_section(&r, key).c_str());
    printf("For more information, e-mail: %s\n", wiz.support.c_str());
    hlp_close(&r);
    return 1;
}

// hlp_open - open a help file for reading
int hlp_open(hlp_reader* r, const char* file)
{
    if (!r || !file) return 0;
    hlp_close(r);
    r->file = fopen(file, "rbe");
    return r->file ? 1 : 0;
}

namespace {

// section_text - the text of a key's section, from the start of the file
std::string section_text(FILE* f, const char* key)
{
    rewind(f);
    std::string line, text;
    bool in_section = false;
    size_t klen = strlen(key);
    while (wfile_read_line(f, line)) {
        if (line[0] == '#') continue;
        if (line[0] == '[') {
            if (in_section && !text.empty()) break;
            // Header lines in a row share the text that follows them.
            if (!in_section && line.compare(1, klen, key) == 0) in_section = true;
            continue;
        }
        if (!in_section) continue;
        size_t cr = line.find('\r');
        if (cr != std::string::npos) line.erase(cr, 1);
        line.erase(0, std::min(line.find_first_not_of('\t'), line.size()));
        text += line;
    }
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\n\n") == 0) text.pop_back();
    return text;
}

}  // namespace

// hlp_section - the text of a section (kept for the same key again)
const std::string& hlp_section(hlp_reader* r, const char* key)
{
    static const std::string none = "No specific help is available for this question.";
    if (!r || !r->file || !key) return none;
    if (r->key != key) {
        r->key = key;
        r->text = section_text(r->file, key);
    }
    return r->text.empty() ? none : r->text;
}

// hlp_close - free the reader's texts and close the file
int hlp_close(hlp_reader* r)
{
    if (!r) return 0;
    r->key.clear();
    r->text.clear();
    if (!r->file) return 1;
    int ok = fclose(r->file) == 0;
    r->file = nullptr;
    return ok;
}
