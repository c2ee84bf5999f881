// remove.cpp - the remove flow: an installed product taken off the server
//
// Each directory is asked for and each removal confirmed. The program's
// files are those named "{cgi_name}." and anything (literally that name,
// no pattern); the users' directories ("u_", "n_") and the work area stay
// unless the administrator asked to remove the users' data.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "setup/fileops.h"
#include "setup/flows.h"
#include "setup/install.h"
#include "setup/wfile.h"
#include "setup/wizard.h"
#include "setup/wlog.h"
#include "setup/wstr.h"

namespace {

const std::string DASHES(79, '-');

// The flow's record of having loaded the templates' answer file.
bool remove_answers_loaded = false;

// installed_program - the program's name, asked while it cannot be found
void installed_program(ini_context* pk, const std::string& product)
{
    for (;;) {
        std::string old = pk_str(pk, PK_CGI_PATH) + "/" + pk_str(pk, PK_CGI_NAME) + ".cgi";
        if (file_readable(old.c_str())) return;
        printf("\npksetup cannot find an old version of %s in this directory. If you\n",
               product.c_str());
        printf("have changed the name of the cgi, please enter the new name now. If there\n");
        printf("is no previous version of %s, please enter Q to quit", product.c_str());
        std::string answer = ask_question(70, nullptr);
        text_cut_at_dot(answer);
        if (bare_name(answer.c_str())) pk_put(pk, PK_CGI_NAME, answer);
        else wiz_error("%s is not the name of a program in that directory", answer.c_str());
    }
}

// remove_program_files - "{name}.*" of the CGI directory, on confirmation
bool remove_program_files(ini_context* pk, const std::string& product, const std::string& name)
{
    std::string cgi_path = pk_str(pk, PK_CGI_PATH);
    if (ask_question(23, "YES", product.c_str(), cgi_path.c_str()) != "TRUE") return true;
    // The name is taken literally: a name holding pattern characters
    // matches only itself.
    std::string list = glob_literal(name) + ".*";
    return remove_matching(pk, list.c_str(), cgi_path.c_str(), false) != 0;
}

// remove_dir - remove an emptied directory, reporting a failure
bool remove_dir(const std::string& dir, const char* format)
{
    if (rmdir(dir.c_str()) == 0) return true;
    wiz_error(format, dir.c_str(), strerror(errno));
    return false;
}

}  // namespace

// remove_users - every user directory of the work area
bool remove_users(ini_context* pk, const std::string& workarea)
{
    std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(workarea.c_str()), closedir);
    std::vector<std::string> users;
    while (const dirent* e = d ? readdir(d.get()) : nullptr) {
        if (strncmp(e->d_name, "u_", 2) == 0 || strncmp(e->d_name, "n_", 2) == 0)
            users.emplace_back(e->d_name);
    }
    if (users.empty()) wlog_info("No user directories found.");
    bool ok = true;
    for (const std::string& name : users) {
        std::string path = workarea + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            wlog_debug("u_ file found weird?");
            continue;
        }
        ok &= remove_matching(pk, "*", path.c_str(), true) != 0;
        if (remove_dir(path, "\nCannot remove %s: %s")) printf(".");
        else ok = false;
    }
    return ok;
}

// remove_product - take an installed product off the server
int remove_product(ini_context* pk)
{
    const std::string product = pk_str(pk, PK_PROD_NAME);
    wlog_info("Removing %s, version %s", product.c_str(), pk_str(pk, PK_VERSION).c_str());
    printf("%s\n", DASHES.c_str());
    printf("Please answer the following questions so I can remove %s correctly from\nyour "
           "system\n", product.c_str());
    printf("You will be asked for directories then prompted to delete them\n");
    flow_notes();
    printf("%s\n", DASHES.c_str());
    wlog_debug("Remove cgi");
    pk_put(pk, PK_CGI_PATH, ask_question(1, pk_str(pk, PK_CGI_PATH).c_str()));
    installed_program(pk, product);
    if (load_installed(pk, remove_answers_loaded, "load pkvalues from ini file",
                       "load pksetup.dat from ini setting of templates directory") &&
        sibling_kit(pk))
        pk_put(pk, PK_TEMPLATES, pk_str(pk, PK_INSTALL_DIR));
    bool ok = remove_program_files(pk, product, pk_str(pk, PK_CGI_NAME));
    ok &= remove_program_files(pk, pk_str(pk, PK_WML_NAME), pk_str(pk, PK_WML_NAME));

    wlog_debug("Remove hbimg files");
    pk_put(pk, PK_HBIMG_DIR, ask_question(3, pk_str(pk, PK_HBIMG_DIR).c_str()));
    std::string hbimg = pk_str(pk, PK_HBIMG_DIR);
    if (ask_question(24, "NO", "graphics and wav", hbimg.c_str()) == "TRUE") {
        ok &= remove_matching(pk, "*.gif,*.jpg,*.wav", hbimg.c_str(), true) != 0;
        remove_dir(hbimg, "Cannot remove %s: %s");
    }

    wlog_debug("Remove user files");
    pk_put(pk, PK_WORKAREA, ask_question(16, pk_str(pk, PK_WORKAREA).c_str()));
    std::string workarea = pk_str(pk, PK_WORKAREA);
    if (ask_question(25, "NO", workarea.c_str()) != "TRUE") pk_put(pk, PK_DEL_USERS, "FALSE");
    else ok &= remove_users(pk, workarea);

    printf("\n");
    wlog_debug("Remove template files");
    pk_put(pk, PK_TEMPLATES, ask_question(9, pk_str(pk, PK_TEMPLATES).c_str()));
    std::string templates = pk_str(pk, PK_TEMPLATES);
    if (ask_question(26, "YES", templates.c_str(), "") == "TRUE") {
        if (is_cwd(templates.c_str())) {
            // The wizard runs from the templates directory: its own files
            // stay until the answer file goes last.
            ok &= remove_matching(pk, "*,!pksetup*", ".", true) != 0;
            unlink("pksetup.dat");
        } else {
            ok &= remove_matching(pk, "*", templates.c_str(), true) != 0;
            remove_dir(templates, "Cannot remove %s: %s");
        }
    }
    wlog_debug("Change action to remove");
    pk_put(pk, PK_ACTION, "remove");
    return ok ? 1 : 0;
}
