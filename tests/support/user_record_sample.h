// user_record_sample.h - the largest user record the system keeps, for the
// record tests and the benchmark
#pragma once

#include <string>

#include "framework/template.h"
#include "mailstore/mailstore.h"

// user_record_sample_fill - every key, 6 pophosts, 1000 rules, 200 folders
// and a long signature with backslashes and line ends
inline void user_record_sample_fill()
{
    UserInfo& u = user_info;
    for (int i = 0; i < RECENT_MAX; i++) u.recent[i] = "Friend " + std::to_string(i) + " <f" + std::to_string(i) + "@x.org>";
    for (int n = 0; n < FOLDERS_MAX; n++) Add_folder(std::to_string(n) + " Folder " + std::to_string(n) + " (x)");
    Add_folder("1 Trash Can");
    Add_folder("2 Copies to self");
    // Each piece is 34 bytes, so the loop stops at 115 pieces, 3910 bytes. They hold a single
    // backslash, a doubled one, a backslash followed by the letter n, and a real line end, which
    // an escaping writer must keep apart.
    std::string sig;
    while (sig.size() < 3900) sig += "Line \\ with \\\\ backslashes \\n and\n";
    u.sig = sig;
    u.uaddress = "Ann <ann@x.org>\nsecond line";
    u.usex = "m";
    u.child_edit = "kid@pop1";
    for (int i = 0; i < 3; i++) {
        u.accept_from.push_back("ok" + std::to_string(i) + "@x.org");
        u.reject_from.push_back("spam" + std::to_string(i) + "@y.org");
        u.children.push_back("kid" + std::to_string(i) + "@pop1");
    }
    u.nm_sound = "ding.wav";
    u.ni = "17";
    u.pi = "15";
    for (int i = 0; i < 4; i++) u.uvar[i] = "uv " + std::to_string(i);
    u.gutokc = 1234567;
    u.dflt_key = "Ann's key";
    u.dflt_reply = "ann@x.org";
    u.domain = "x.org";
    u.real_name = "Ann Example";
    // k runs on through both loops, so each field gets a value of its own and a mix-up between two
    // fields shows. The 30 int fields get 1 to 30.
    int k = 1;
    for (int* p : {&u.popall, &u.v_font, &u.v_myfrom, &u.uage, &u.umax_attach, &u.refresh, &u.nnew_sl,
                   &u.frames, &u.autoadd, &u.autoadda, &u.page_size, &u.wml_page_size, &u.v_headers,
                   &u.v_inline, &u.v_asis, &u.rejected, &u.fld, &u.dfld, &u.rdst, &u.msgs, &u.tpl_set,
                   &u.copyself, &u.send_autocc, &u.rmove, &u.nosortpick, &u.nosortaddr, &u.wysiwyg,
                   &u.addsig, &u.sends, &u.send_day})
        *p = k++;
    // k continues at 31, giving 1700000031 to 1700000040.
    for (long long* p : {&u.fetch_last, &u.last_login, &u.ll, &u.disk_quota, &u.max_download_kbytes,
                         &u.max_download_msgs, &u.nextid, &u.tcode, &u.form_code, &u.body_limit})
        *p = 1700000000LL + k++;
    // Too large for 32 bits, so a reader that narrows the value is noticed.
    u.diskuse = 5000000000LL;
    // user_id is only read here, so it must be set before the call.
    u.owner_id = u.user_id;
    u.csig = 987654;
    u.abo = "1";
    u.add_book = "friends";
    u.sort_on = "date";
    u.composing = true;
    u.remote_addr = "10.1.2.3";
    u.addr_books = "friends,work";
    u.gaddr_books = "all";
    std::string every;
    // All characters from 1 to 126, which takes in tab, CR, LF, quotes and backslash; 0 is left
    // out.
    for (int c = 1; c <= 126; c++) every += (char)c;
    for (int n = 0; n < POPHOSTS_MAX; n++) {
        PophostEntry& e = u.pophosts[n];
        e.host = "pop" + std::to_string(n + 1);
        e.user = n ? "ann" + std::to_string(n) : "ann";
        // The first host has a plain password, the others the 126-character one, so both an
        // ordinary value and one full of control characters pass through the record.
        e.pass = n ? every : "pw";
        e.reply = "ann" + std::to_string(n) + "@x.org";
        e.del = n % 2;
        // Host 0 gets "110", the next ones "1101", "1102" and so on.
        e.port = n ? std::to_string(1100 + n) : "110";
    }
    u.pop_cur = 3;
    // Rules differ in their text and in the last field, which alternates between 0 and 1. Their
    // target is spelled like the name given to folder 7 above, without the leading number.
    for (int r = 0; r < RULES_MAX; r++)
        u.rules.push_back({"Subject", "text " + std::to_string(r), "Move", "Folder 7 (x)", "fwd@x.org", r % 2});
    var_set("u_colour", "blue green");
    u.user_vars.emplace_back("u_colour", "");
    u.changed = 1;
}
