// mail_session.h - a logged-in user with folders of cached mail, for tests
// that run the built program
//
//   mail_session s(area);          user "ann@pop.x.example" logged in now
//                                  from 127.0.0.1, folders 0 to 2 named
//   s.record(extra)                rewrites user.dat with extra lines
//   s.folder_dir(n)                the directory of folder n (made)
//   s.index(n, rows)               writes folder n's index.dat and one
//                                  message file per row
//   s.get(query) / s.post(body)    a request with the session's token
// index_row holds the 24 index fields by their names; unset ones are empty.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/support/cgi_run.h"

using index_row = std::map<std::string, std::string>;

struct mail_session {
    const cgi_area& area;
    std::string id = "ann@pop.x.example";
    std::string dir;  // the user directory
    explicit mail_session(const cgi_area& a, const std::string& extra = "");
    void record(const std::string& extra);
    std::string folder_dir(int n) const;
    void index(int n, const std::vector<index_row>& rows) const;
    std::string token() const;
    cgi_result get(const std::string& query, env_map env = {}) const;
    cgi_result post(const std::string& body, env_map env = {}) const;
};

// A message of the index, numbered: id, subject "Message <n>", a date n
// minutes after a fixed day, 1000 + n bytes.
index_row index_message(int n);
