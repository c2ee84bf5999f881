// mail_session.cpp - a logged-in user with cached mail for program tests
#include "tests/support/mail_session.h"

#include <ctime>
#include <filesystem>

#include "framework/framework.h"
#include "mailstore/folder_index.h"
#include "mailstore/mailstore.h"

namespace fs = std::filesystem;

namespace {
// record() stores this as tcode and token() scrambles the same text, so both must keep using one
// value.
const std::string CODE = "73519";
}

mail_session::mail_session(const cgi_area& a, const std::string& extra) : area(a)
{
    // The program's directory of the identity (hash method 1, the defaults).
    dir = area.work + "/u_an/ann@pop_x_example";
    // Folder 0 is made along with the user's directory, which must exist before record() because
    // write_file creates no directories.
    fs::create_directories(dir + "/0");
    record(extra);
}

// Replaces the whole user.dat, so lines given to an earlier call are lost unless passed again;
// both times become the current one.
void mail_session::record(const std::string& extra)
{
    std::string now = std::to_string((long)std::time(nullptr));
    write_file(dir + "/user.dat",
               "folder 0 New Mail\nfolder 1 Trash Can\nfolder 2 Copies to self\n"
               "pophost 0 pop.x.example\tann\t" + pass_scramble(id, "pw", PASS_SEED) + "\t0\t\t110\n"
               "last_login " + now + "\nlog_time " + now + "\ntcode " + CODE +
                   "\nremote_addr 127.0.0.1\nnextid 1000\n" + extra);
}

std::string mail_session::folder_dir(int n) const
{
    std::string d = dir + "/" + std::to_string(n);
    fs::create_directories(d);
    return d;
}

void mail_session::index(int n, const std::vector<index_row>& rows) const
{
    std::string d = folder_dir(n), text;
    for (const index_row& r : rows) {
        for (int f = 0; f < FLD_FIELDS; f++) {
            auto it = r.find(fld_names[f]);
            // A field the row lacks still gets its tab, which keeps the later columns in fld_names
            // order.
            if (it != r.end()) text += it->second;
            text += '\t';
        }
        text += '\n';
        // Only a row with an _id gets a message file: _id 7 in folder 0 writes 0/m_7.dat.
        auto id = r.find("_id");
        if (id != r.end()) write_file(d + "/m_" + id->second + ".dat", "Subject: x\n\nbody\n");
    }
    write_file(d + "/index.dat", text);
}

// The seed is the local day of the year, so a token kept past midnight differs from a new one;
// get() and post() build theirs per request.
std::string mail_session::token() const
{
    time_t now = std::time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    return id + "_" + pass_scramble(id, CODE, tm.tm_yday);
}

cgi_result mail_session::get(const std::string& query, env_map env) const
{
    // Escaping keeps characters of the token from being read as query separators.
    return cgi_get(area, query + "&utoken=" + url_escape(token()), env);
}

cgi_result mail_session::post(const std::string& body, env_map env) const
{
    return cgi_post(area, body + "&utoken=" + url_escape(token()), env);
}

// Builds a row from n alone, so tests can predict it: 3 gives "read,", a date three minutes after
// the base time and 1003 bytes, while 4 gives "unseen,".
index_row index_message(int n)
{
    char date[64];
    time_t t = 1780000000 + n * 60;
    struct tm tm;
    gmtime_r(&t, &tm);
    strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &tm);
    std::string num = std::to_string(n);
    return {{"_id", num},
            {"x-uidl", "u" + num},
            {"_flags", n % 2 ? "read," : "unseen,"},
            {"message-id:", "<m" + num + "@x.example>"},
            {"subject:", "Message " + num},
            {"from:", "Bob <bob@x.example>"},
            {"lines:", "10"},
            {"to:", "ann@x.example"},
            {"date:", date},
            {"_pophost", "pop.x.example"},
            {"_remote", "1"},
            {"_popuser", "ann"},
            {"bytes:", std::to_string(1000 + n)}};
}
