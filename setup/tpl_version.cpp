// tpl_version.cpp - reading template header lines back and classifying an
// installed template against the distributed one
//
//   tpl_parse_header(rec, path, dist)   the header line of one copy
//   tpl_read_header(rec, path, product, dist)   the same, defaults when
//                                       there is none, checksum checked
//   tpl_classify(rec)                   category 0 to 3
//
// Category 1: an upgrade and the installed copy unchanged (safe to
// replace); 2: an upgrade but the installed copy was changed; 3: another
// template set; 0: nothing to do.
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "setup/tpl.h"
#include "setup/wfile.h"
#include "setup/wlog.h"

namespace {

// Lines of a template searched for its header line.
constexpr int HEADER_LINES = 5;

// default_sets - the old and new default set ids of a product
std::pair<const char*, const char*> default_sets(const char* product)
{
    std::string p = product ? product : "";
    if (p == "fendra") return {"fdr_s1", "fdr_s2"};
    if (p == "kalmist") return {"kal_s1", "kal_s2"};
    return {"pel_s1", "pel_s2"};
}

// between - the text from a position up to (not with) the next stop character
std::string between(const std::string& s, size_t from, const char* stops)
{
    if (from > s.size()) return "";
    size_t end = s.find_first_of(stops, from);
    return s.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

}  // namespace

// tpl_parse_header - the header line of a template copy, read by position
int tpl_parse_header(tpl_info& rec, const char* path, bool distributed)
{
    FILE* f = path ? wfile_open_read(path) : nullptr;
    if (!f) {
        wlog_error("Can't open %s, header information unobtainable", rec.name.c_str());
        return 0;
    }
    std::string line, header;
    for (int i = 0; i < HEADER_LINES && wfile_read_line(f, line); i++) {
        size_t at = line.find("||header:");
        if (at != std::string::npos) {
            header = line.substr(at);
            break;
        }
    }
    fclose(f);
    if (header.empty()) return 0;
    size_t eq1 = header.find('=');
    if (eq1 == std::string::npos) return 0;
    std::string modified = between(header, eq1 + 1, "=");
    size_t eq2 = header.find('=', eq1 + 1);
    std::string set = eq2 == std::string::npos ? "" : between(header, eq2 + 1, " \t\r\n");
    size_t eq3 = eq2 == std::string::npos ? eq2 : header.find('=', eq2 + 1);
    std::string version = eq3 == std::string::npos ? "" : between(header, eq3 + 1, "|\r\n");
    if (distributed) {
        rec.dist_set = set;
        rec.dist_version = version;
    } else {
        rec.inst_set = set;
        rec.inst_version = version;
        rec.modified = strncasecmp(modified.c_str(), "true", 4) == 0;
    }
    return 1;
}

// tpl_read_header - a copy's header, or the defaults of a copy without one
int tpl_read_header(tpl_info& rec, const char* path, const char* product, bool distributed)
{
    if (tpl_parse_header(rec, path, distributed)) {
        if (!distributed && !rec.modified && tpl_checksum(path, true) != 0) rec.modified = true;
        return 1;
    }
    auto [old_set, new_set] = default_sets(product);
    if (distributed) {
        wlog_debug("New header info not found");
        rec.dist_version = "2.0a";
        rec.dist_set = new_set;
    } else {
        wlog_debug("Old header info not found");
        rec.inst_version = "1.0a";
        rec.inst_set = old_set;
        rec.modified = true;
    }
    return 0;
}

// tpl_classify - what an upgrade can do with an installed template
int tpl_classify(tpl_info& rec)
{
    bool upgrade;
    if (rec.inst_set != rec.dist_set) {
        if (rec.inst_set.compare(0, 5, rec.dist_set, 0, 5) != 0) return rec.category = 3;
        upgrade = rec.inst_set < rec.dist_set;
    } else {
        double inst = atof(rec.inst_version.c_str()), dist = atof(rec.dist_version.c_str());
        if (dist > inst) upgrade = true;
        else if (dist != inst) upgrade = false;
        else upgrade = rec.inst_version < rec.dist_version;
    }
    return rec.category = !upgrade ? 0 : rec.modified ? 2 : 1;
}
