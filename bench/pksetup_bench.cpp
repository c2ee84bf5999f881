// pksetup_bench.cpp - the wizard's template scan and user-data removal on
// trees that bench/wizard_bench.sh makes, so the script can time them
// against md5sum and rm -rf of the same files.
//
//   pksetup_bench scan INSTALLED DISTRIBUTED   classify every "*.tpl" pair
//   pksetup_bench remove WORKAREA              remove every user directory
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "setup/flows.h"
#include "setup/tpl.h"
#include "setup/wizard.h"
#include "setup/wlog.h"

// scan - what the upgrade's scan does for every installed template
int scan(const std::string& inst, const std::string& dist)
{
    std::vector<std::string> names;
    wild_find_in(inst.c_str(), "*.tpl", names);
    int counts[4] = {0, 0, 0, 0};
    for (const std::string& name : names) {
        tpl_info r;
        r.name = name;
        tpl_read_header(r, (inst + "/" + name).c_str(), "fendra", false);
        tpl_read_header(r, (dist + "/" + name).c_str(), "fendra", true);
        counts[tpl_classify(r)]++;
    }
    fprintf(stderr, "%zu templates: %d %d %d %d\n", names.size(), counts[0], counts[1], counts[2],
            counts[3]);
    return 0;
}

int main(int argc, char** argv)
{
    wlog_set_level(WLOG_ERROR);
    inilog("/tmp", "pksetup_bench");
    if (argc == 4 && strcmp(argv[1], "scan") == 0) return scan(argv[2], argv[3]);
    if (argc == 3 && strcmp(argv[1], "remove") == 0) {
        ini_init(&wiz.pkvalues, wlog_error, nullptr);
        ini_attach_tables(&wiz.pkvalues, pkvalues_table, pkvalues_replace);
        FILE* quiet = freopen("/dev/null", "w", stdout);
        (void)quiet;
        return remove_users(&wiz.pkvalues, argv[2]) && rmdir(argv[2]) == 0 ? 0 : 1;
    }
    fprintf(stderr, "usage: pksetup_bench scan INSTALLED DISTRIBUTED | remove WORKAREA\n");
    return 2;
}
