// cgi_run.h - run the built fendra as a web server would
//
//   cgi_area area;                 a temporary directory holding a settings
//                                  file "fendra.ini", a work area and a
//                                  copy of the distributed templates
//                                  (with the built words.dat linked in)
//   area.ini("key value\n...")     writes the settings file
//   cgi_run(area, env, body)       runs fendra there with exactly that
//                                  environment (plus SCRIPT_NAME etc. when
//                                  absent) and the body on standard input;
//                                  returns the exit status and output
//   cgi_run_piped(area, env, body) the same over pipes, done once no
//                                  process holds them
#pragma once

#include <map>
#include <string>
#include <vector>

struct cgi_result {
    int status = -1;
    std::string out;     // everything on standard output
    std::string header;  // up to the first empty line
    std::string body;    // after it
    // A POST answered "303 See Other" is followed, as a browser does: the
    // Location it led to; header and out then hold both answers, body and
    // status the page's.
    std::string see_other;
};

struct cgi_area {
    std::string dir;       // the area itself; fendra runs with it as cwd
    std::string work;      // dir + "/work"
    std::string tpl;       // dir + "/templates" (copy of templates/marble)
    cgi_area();
    ~cgi_area();
    cgi_area(const cgi_area&) = delete;
    cgi_area& operator=(const cgi_area&) = delete;
    // Writes fendra.ini: `templates`, `workarea` and `debug` lines first,
    // then the given text.
    void ini(const std::string& extra = "");
    std::string path(const std::string& name) const { return dir + "/" + name; }
};

using env_map = std::map<std::string, std::string>;

// Runs the program with the request. `args` follow argv[0], which is the
// program's path inside the area ("<dir>/fendra").
cgi_result cgi_run(const cgi_area& area, env_map env, const std::string& body = "",
                   const std::vector<std::string>& args = {});
// Runs the program as a web server that ends the response only when no
// process holds its pipes any more: standard input, output and error and a
// fourth descriptor (3) are pipes; returns once all of them are closed and
// the program has ended.
cgi_result cgi_run_piped(const cgi_area& area, env_map env, const std::string& body);
// A GET with the query text.
cgi_result cgi_get(const cgi_area& area, const std::string& query, env_map extra = {});
// A url-encoded POST with the body (and an optional query on the URL); a
// redirect that answers it is followed by a GET with the cookies it set.
cgi_result cgi_post(const cgi_area& area, const std::string& body, env_map extra = {},
                    const std::string& query = "");
// The GET a browser makes after a "303 See Other" answer (the answer as it
// is when it is none).
cgi_result cgi_follow(const cgi_area& area, const cgi_result& answer, env_map env);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text);
bool file_exists(const std::string& path);
