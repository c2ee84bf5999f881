// upgrade.cpp - the upgrade flow and its template scan
//
// The upgrade replaces the installed program by the distribution's and
// keeps what the administrator changed: the installed settings file stays
// and the new settings go beside it as {cgi_name}.new; templates are
// overwritten only when asked, otherwise the scan compares every installed
// template with the distributed one, offers to replace those nobody
// changed and leaves a report, "tmptlist.txt".
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "setup/fileops.h"
#include "setup/flows.h"
#include "setup/install.h"
#include "setup/tpl.h"
#include "setup/wfile.h"
#include "setup/wizard.h"
#include "setup/wlog.h"
#include "setup/wstr.h"

namespace {

const std::string DASHES(79, '-');

// The flow's own state for the whole run.
struct upgrade_state {
    // Cleared after a pass that review_answers sends round again. While it is true,
    // upgrade_questions looks for the installed program and loads its settings; later passes skip
    // both, so the answers just given become the suggestions and are not loaded over.
    bool first = true;            // the first pass of the questions
    bool answers_loaded = false;  // the templates' answer file was loaded
};
// At file scope, so a later call of upgrade_questions goes on from the state the last one left.
upgrade_state upgrade;

// installed_name - asks for the name of a renamed program; false to switch
// to the install flow
bool installed_name(ini_context* pk, const std::string& product)
{
    // Another turn comes only from a rejected name. On a true return PK_CGI_NAME holds the name
    // that upgrade_run gives the new program and write_settings gives the settings files.
    for (;;) {
        std::string old = pk_str(pk, PK_CGI_PATH) + "/" + pk_str(pk, PK_CGI_NAME) + ".cgi";
        if (file_readable(old.c_str())) return true;
        wlog_debug("Switch to install");
        printf("\npksetup cannot find an old version of %s in this directory. If you\n",
               product.c_str());
        printf("have changed the name of the cgi, please enter the new name now. If there\n");
        printf("is no previous version of %s, please press enter now to switch to the",
               product.c_str());
        std::string answer = ask_question(45, nullptr);
        // "TRUE" stands for the switch to the install flow. It is tested before the answer is
        // treated as a name, and the false travels up as 0 from upgrade_questions and as -2 from
        // pkupgrade_main.
        if (answer == "TRUE") return false;
        // The stored name carries no extension because the callers append their own. If "shop.cgi"
        // were kept whole, the program would be sought and written as "shop.cgi.cgi".
        text_cut_at_dot(answer);
        // The name is joined to PK_CGI_PATH with a slash, so it must not bring directory parts of
        // its own.
        if (!bare_name(answer.c_str())) {
            wiz_error("%s is not the name of a program in that directory", answer.c_str());
            continue;
        }
        pk_put(pk, PK_CGI_NAME, answer);
        return true;
    }
}

// show_list - one category's templates, or a word that there are none
void show_list(const std::vector<tpl_info>& recs, int category, const char* first,
               const char* second)
{
    printf("\n%s\n", std::string(77, '-').c_str());
    printf("%s%s", first, second);
    bool any = false;
    for (const tpl_info& r : recs) {
        if (r.category != category) continue;
        any = true;
        // The name is padded or cut to 14 columns to keep the table straight: "confirmation.tpl"
        // shows as "confirmation.t".
        printf("%-14.14s     Current template set: %s version %s\n", r.name.c_str(),
               r.inst_set.c_str(), r.inst_version.c_str());
        printf("              Distribution template set: %s version %s\n", r.dist_set.c_str(),
               r.dist_version.c_str());
    }
    if (!any) printf("No files in this category\n");
}

// copy_templates - the distribution's templates into the templates directory
bool copy_templates(ini_context* pk, bool overwrite)
{
    std::string install_dir = pk_str(pk, PK_INSTALL_DIR);
    // Results are gathered with &=, which does not short-circuit, so a failed copy does not keep
    // the later ones from being tried. The caller learns only that something failed.
    bool ok = true;
    if (overwrite && sibling_kit(pk)) ok &= copy_template_sets("./tpl", install_dir.c_str(), true) != 0;
    // The WML sets go where the companion's settings look for them, also
    // for the main kit; without overwriting only new files are added.
    if (pk_is(pk, PK_WML, "TRUE"))
        ok &= copy_template_sets("./wap", install_dir.c_str(), false, overwrite) != 0;
    // Without overwrite this adds what the templates directory lacks. Installed templates due for
    // replacement have already been handled by tpl_update_safe during the scan.
    ok &= copy_dir_matching("./tpl", sibling_kit(pk) ? "*" : "*.*", install_dir.c_str(),
                            overwrite) != 0;
    return ok;
}

// copy_images - images, sounds and scripts into the images directory
bool copy_images(ini_context* pk, bool overwrite)
{
    std::string hbimg_dir = pk_str(pk, PK_HBIMG_DIR), install_dir = pk_str(pk, PK_INSTALL_DIR);
    wlog_debug("Copying graphic and wav files");
    printf("\nCopying graphic and wav files");
    if (sibling_kit(pk)) {
        // The images of the sets go to two places: the images directory and "img" below the
        // templates, which upgrade_run makes beforehand. The second copy is skipped when the first
        // fails.
        bool ok = copy_template_sets("./img", hbimg_dir.c_str(), true) != 0;
        return ok && copy_template_sets("./img", (install_dir + "/img").c_str(), true) != 0;
    }
    bool ok = true;
    // Pictures and sounds lie among the templates in "./tpl", while the scripts further down are
    // matched without a source directory.
    for (const char* pat : {"*.jpg", "*.wav", "*.gif"})
        ok &= copy_dir_matching("./tpl", pat, hbimg_dir.c_str(), overwrite) != 0;
    wlog_debug("Copy vbs and js files.");
    printf("\nCopying VBS and JS files");
    for (const char* pat : {"*.vbs", "*.js"}) ok &= copy_matching(pat, hbimg_dir.c_str(), overwrite) != 0;
    return ok;
}

// write_settings - the new settings beside the old, and the WML program's
bool write_settings(ini_context* pk)
{
    const std::string cgi_path = pk_str(pk, PK_CGI_PATH), cgi_name = pk_str(pk, PK_CGI_NAME);
    const std::string product = pk_str(pk, PK_PROD_NAME);
    bool replace = pk_is(pk, PK_REPLACE_INI, "TRUE");
    bool ok;
    // Without PK_REPLACE_INI the installed .ini is left alone and the administrator can merge from
    // the .new file; with it the .ini itself is rewritten.
    if (!replace) {
        wlog_debug("Creaing .new file");
        ok = write_product_ini(pk, product.c_str(), (cgi_path + "/" + cgi_name + ".new").c_str());
    } else {
        wlog_debug("Creaing new ini file");
        printf("\nCreating new %s.ini file", cgi_name.c_str());
        ok = write_product_ini(pk, product.c_str(), (cgi_path + "/" + cgi_name + ".ini").c_str());
    }
    std::string wml_ini = cgi_path + "/" + pk_str(pk, PK_WML_NAME) + ".ini";
    // An existing settings file of the WML program is rewritten only on PK_REPLACE_INI. With
    // replace off and the file already readable, nothing is written here, not even a .new file.
    if (pk_is(pk, PK_WML, "TRUE") && (replace || !file_readable(wml_ini.c_str()))) {
        wlog_debug("Creating ini file");
        printf("\nCreating %s.ini file", pk_str(pk, PK_WML_NAME).c_str());
        // The WML program reads its sets under "tpl_set" as well, so the main program's list is
        // removed and each WML line is added under both keys. This has to follow the main settings
        // file, which needs the list being removed.
        std::vector<std::string> wap = take_set_list(pk, "wap_tpl_set");
        ini_remove_all(pk, "tpl_set");
        for (const std::string& line : wap) {
            ini_add(pk, "wap_tpl_set", line.c_str());
            ini_add(pk, "tpl_set", line.c_str());
        }
        // From here on pk describes the WML program: its templates and image URL replace the main
        // ones. Anything that needs the main values must run earlier or use its own copy.
        pk_put(pk, PK_TEMPLATES, pk_str(pk, PK_WAP_TEMPLATES));
        pk_put(pk, PK_HBIMG, pk_str(pk, PK_WAP_HBIMG));
        ok &= write_product_ini(pk, "tindrel", wml_ini.c_str()) != 0;
    }
    return ok;
}

// kept_report - every distributed file the upgrade left as installed,
// named on the console and in the log, so that nothing is silently stale
void kept_report()
{
    if (wiz.kept.empty()) return;
    printf("These distributed files differ from the installed ones, which were kept:\n");
    for (const std::string& path : wiz.kept) {
        printf("    %s\n", path.c_str());
        wlog_info("Not overwritten: %s", path.c_str());
    }
    printf("\n");
}

}  // namespace

// upgrade_questions - the questions in passes; 0 to switch to the install
int upgrade_questions(ini_context* pk)
{
    const std::string product = pk_str(pk, PK_PROD_NAME);
    // Results of build_set_list wait here until the questions are over. Stored at once, they would
    // turn up as the suggested answers of the next pass, and PK_TEMPLATES also feeds
    // PK_INSTALL_DIR.
    std::string kept_templates, kept_hbimg;
    bool kept = false;
    for (;;) {
        printf("%s\n", DASHES.c_str());
        printf("Please answer the following questions so I can upgrade %s\ncorrectly on your "
               "system\n", product.c_str());
        flow_notes();
        printf("%s\n", DASHES.c_str());
        wlog_debug("replace templates?");
        std::string replace = ask_question(28, "NO");
        wlog_debug("CGI Path?");
        std::string cgi_path = ask_question(1, pk_str(pk, PK_CGI_PATH).c_str());
        pk_put(pk, PK_CGI_PATH, cgi_path);
        // The installed settings are loaded once, after the directory is known and before the
        // remaining questions, so that those can suggest the installed values.
        if (upgrade.first) {
            if (!installed_name(pk, product)) return 0;
            load_installed(pk, upgrade.answers_loaded, "load pkvalues with ini file settings",
                           "load pksetup.dat from ini setting of templates directory");
            if (sibling_kit(pk)) {
                // Takes the place of the templates directory the load left, and so becomes the
                // suggestion for question 9 below.
                pk_put(pk, PK_TEMPLATES, pk_str(pk, PK_WORKAREA));
                ini_remove_all(pk, "tpl_set");
            }
        }
        // Stored a second time because load_installed puts the installed settings into pk in
        // between. The first store was needed for installed_name to find the program; the answer
        // about replacing templates waits until here for the same reason.
        pk_put(pk, PK_CGI_PATH, cgi_path);
        pk_put(pk, PK_REPLACE_TMPLTS, replace);
        wlog_debug("Templates ?");
        pk_put(pk, PK_TEMPLATES, ask_question(9, pk_str(pk, PK_TEMPLATES).c_str()));
        // What the wizard writes into is this run's answer, never an older
        // record's.
        pk_put(pk, PK_INSTALL_DIR, pk_str(pk, PK_TEMPLATES));
        wlog_debug("hbimg dir ?");
        pk_put(pk, PK_HBIMG_DIR, images_dir(pk, 5));
        // The URL is worked out on the first pass only; afterwards the administrator's previous
        // answer is offered again.
        std::string url = upgrade.first ? relative_images_url(pk) : pk_str(pk, PK_HBIMG);
        wlog_debug("relative URL");
        pk_put(pk, PK_HBIMG, ask_question(44, url.c_str()));
        pk_put(pk, PK_WML, ask_question(32, pk_str(pk, PK_WML).c_str(),
                                        pk_str(pk, PK_WML_NAME).c_str()));
        // The same two conditions make copy_templates copy the sets with overwriting, so the
        // settings name sets that this run installs.
        if (pk_is(pk, PK_REPLACE_TMPLTS, "TRUE") && sibling_kit(pk))
            kept = build_set_list(pk, "./tpl", kept_templates, kept_hbimg);
        // The WML sets are copied whenever the companion is wanted, so its
        // settings always name where they are.
        std::string t, h;
        // Kept under keys of their own, since the main program's values must stay intact until
        // write_settings has written them.
        if (pk_is(pk, PK_WML, "TRUE") && build_set_list(pk, "./wap", t, h)) {
            pk_put(pk, PK_WAP_TEMPLATES, t);
            pk_put(pk, PK_WAP_HBIMG, h);
        }
        ask_file_owner();
        wlog_debug("Action to upgrade");
        pk_put(pk, PK_ACTION, "upgrade");
        // Zero accepts the answers; anything else asks them again with the current values as
        // suggestions.
        if (!review_answers(pk)) break;
        upgrade.first = false;
    }
    // PK_INSTALL_DIR is left as answered. Files are therefore copied to the directory the
    // administrator named, while the settings written later carry the paths from the set list.
    if (kept) {
        pk_put(pk, PK_TEMPLATES, kept_templates);
        pk_put(pk, PK_HBIMG, kept_hbimg);
    }
    return 1;
}

// tpl_show_categories - the scan's findings, on request
int tpl_show_categories(const std::vector<tpl_info>& recs)
{
    printf("%s\n", std::string(78, '-').c_str());
    printf("pksetup has scanned your template directory, comparing them to the templates\n");
    printf("in the current distribution set and has found some templates that have an\n");
    printf("upgraded template available. These templates have been put into one of three\n");
    printf("categories:\n");
    printf("1. Templates that have not been modified and are safe to change now.\n");
    printf("2. Templates have been modified but need to be inspected for any changes.\n");
    printf("3. Templates belonging to a different template set from the ones currently.\n");
    printf("   in the distribution set.\n");
    if (ask_question(30, "YES") != "TRUE") return 1;
    // Category 1 comes last, so the list of unmodified templates stands right above the question
    // whether to replace them.
    show_list(recs, 3, "Templates that belong to a different template set from the ones currently in\n",
              "the distribution set:\n\n");
    show_list(recs, 2, "Templates that have been modified but have an upgrade available and should be\n",
              "inspected for any changes:\n\n");
    show_list(recs, 1, "Templates that have not been modified but have an upgrade available and can be\n",
              "upgraded safely:\n\n");
    printf("%s\n", std::string(77, '-').c_str());
    return 1;
}

// tpl_update_safe - the templates nobody changed, replaced
int tpl_update_safe(ini_context* pk, std::vector<tpl_info>& recs)
{
    printf("\nUpdating unmodified template files");
    int ok = 1;
    std::string install_dir = pk_str(pk, PK_INSTALL_DIR);
    for (tpl_info& r : recs) {
        if (r.category != 1) continue;
        std::string from = "./tpl/" + r.name;
        if (DoCopy(from.c_str(), install_dir.c_str(), true)) {
            // Category 0 takes the template out of the report that tpl_write_list makes next. A
            // failed copy stays in category 1: of three templates with one failure, two vanish
            // from the report, one remains listed, and the result is 0.
            r.category = 0;
        } else {
            wlog_error("Can't copy %s", from.c_str());
            ok = 0;
        }
    }
    return ok;
}

// tpl_write_list - the report of the scan, copied to the templates
int tpl_write_list(ini_context* pk, const std::vector<tpl_info>& recs)
{
    std::string text = std::string("# \"tmptlist.txt\" created by ") + PKSETUP_VERSION + "\n#\n";
    text += "# Categories:\n"
            "# 1. These files have not been modified, are from the same template set\n"
            "#    as those in the distribution set and have an upgrade available.\n"
            "#    - Files can be easily upgraded to the new template.\n"
            "# 2. These files have been modified, are from the same template set as\n"
            "#    those in the distribution set and have an upgrade available\n"
            "#    - Files should be inspected for changes.\n"
            "# 3. These files belong to a different template set to the one that is\n"
            "#    in the current distribution set\n\n";
    int entries = 0;
    for (const tpl_info& r : recs) {
        if (r.category == 0) continue;
        char line[2 * WIZ_TEXT_MAX];
        // Set and version come from the template files and may have any length; snprintf cuts an
        // overlong line at the buffer's end.
        snprintf(line, sizeof line, "%d. %-14.14s     Current template set: %s version %s\n",
                 r.category, r.name.c_str(), r.inst_set.c_str(), r.inst_version.c_str());
        text += line;
        snprintf(line, sizeof line, "                 Distribution template set: %s version %s\n",
                 r.dist_set.c_str(), r.dist_version.c_str());
        text += line;
        entries++;
    }
    // Reached when tpl_update_safe has replaced everything the scan found. A report from an
    // earlier run is removed, and the 0 keeps the caller from announcing a list.
    if (!entries) {
        unlink("tmptlist.txt");
        return 0;
    }
    if (!wfile_replace("tmptlist.txt", text, 0644)) {
        wlog_error("Can't open \"tmptlist.txt\": %s", strerror(errno));
        return 0;
    }
    // The report is written in the working directory first and copied from there. The copy's
    // result is returned, so the message about a saved list depends on it.
    return DoCopy("tmptlist.txt", pk_str(pk, PK_INSTALL_DIR).c_str(), true);
}

// tpl_scan_upgrade - compare the installed templates with the distributed ones
int tpl_scan_upgrade(ini_context* pk)
{
    std::string install_dir = pk_str(pk, PK_INSTALL_DIR), product = pk_str(pk, PK_PROD_NAME);
    std::vector<std::string> names;
    if (!wild_find_in(install_dir.c_str(), "*.tpl", names)) {
        wlog_info("No files found in %s", install_dir.c_str());
        return 0;
    }
    std::vector<tpl_info> recs;
    bool any = false, safe = false;
    for (const std::string& name : names) {
        tpl_info r;
        r.name = name;
        // Both calls fill the same record, one the inst_ fields and the modified flag, the other
        // the dist_ fields. Their results can be ignored because a copy without a header gets
        // default values.
        tpl_read_header(r, (install_dir + "/" + name).c_str(), product.c_str(), false);
        tpl_read_header(r, ("./tpl/" + name).c_str(), product.c_str(), true);
        // For "fendra", an installed file without a header counts as fdr_s1 1.0a, modified.
        // Against fdr_s2 2.0a the first five characters agree and fdr_s1 sorts lower, so it is an
        // upgrade of category 2. Within one set, 2.0a against 2.0b is equal as a number and the
        // text decides.
        tpl_classify(r);
        any |= r.category != 0;
        safe |= r.category == 1;
        recs.push_back(std::move(r));
    }
    if (!any) return 0;
    tpl_show_categories(recs);
    if (safe && ask_question(31, "YES") == "TRUE" && !tpl_update_safe(pk, recs))
        wiz_error("Can't do safe save");
    // Must follow tpl_update_safe, which changes the categories the report is built from.
    if (tpl_write_list(pk, recs)) {
        printf("\n");
        wiz_info("A copy of the list has been saved to your templates directory as "
                 "\"tmptlist.txt\"\n");
    }
    printf("\nPlease press enter to continue with the upgrade...");
    // The prompt has no line end, so without the flush it could stay in the buffer while the
    // program waits.
    fflush(stdout);
    std::string ignored;
    if (!wfile_read_line(wiz.in, ignored)) wiz_quit();
    return 0;
}

// upgrade_run - replace the installed product by the distribution's
int upgrade_run(ini_context* pk)
{
    wlog_debug("upgrade");
    get_file_owner();
    const std::string install_dir = pk_str(pk, PK_INSTALL_DIR), cgi_path = pk_str(pk, PK_CGI_PATH);
    const std::string product = pk_str(pk, PK_PROD_NAME), cgi_name = pk_str(pk, PK_CGI_NAME);
    bool overwrite = pk_is(pk, PK_REPLACE_TMPLTS, "TRUE"), sibling = sibling_kit(pk);
    // Target directories come first, so that a failure here ends the upgrade before any template
    // or program is copied.
    if (!dir_made(pk_str(pk, PK_HBIMG_DIR), DIR_PUBLIC)) return 0;
    if (sibling && (!dir_made(pk_str(pk, PK_MANUAL), DIR_WEB) ||
                    !dir_made(install_dir + "/img", DIR_WEB)))
        return 0;
    if (!overwrite) {
        // Scanning before the copy limits the comparison to templates that were already installed.
        // The result is ignored: finding nothing to compare does not stop the upgrade.
        tpl_scan_upgrade(pk);
        wlog_debug("Copying new template files");
        printf("\nCopying new template files");
    } else {
        wlog_debug("Copying template files");
        printf("\nCopying template files");
    }
    // From here ok gathers failures without stopping, so programs and settings are still written
    // after a failed template copy, and closing_texts is told the outcome.
    bool ok = copy_templates(pk, overwrite);
    ok &= copy_images(pk, overwrite);
    wlog_debug("Copying CGI files");
    printf("\nCopying cgi files");
    std::string program = product + ".cgi";
    // The distribution names the program after the product, but it is installed under the name in
    // use: with product "fendra" and name "shop", fendra.cgi becomes shop.cgi. The WML program is
    // the same file under its own name.
    ok &= copy_program_to(program.c_str(), (cgi_path + "/" + cgi_name + ".cgi").c_str(), true) != 0;
    if (pk_is(pk, PK_WML, "TRUE"))
        ok &= copy_program_to(program.c_str(),
                              (cgi_path + "/" + pk_str(pk, PK_WML_NAME) + ".cgi").c_str(), true) != 0;
    if (sibling) {
        wlog_debug("Copying manual files");
        printf("\nCopying manual files");
        ok &= copy_dir_matching("./manuals", "*", pk_str(pk, PK_MANUAL).c_str(), true) != 0;
    }
    ok &= write_settings(pk);
    closing_texts(pk, "Upgrade", ok);
    kept_report();
    printf("You may wish to make changes to any of the template files.  If you do, it is\n");
    printf("advisable to keep a copy of the unchanged templates (ie. those in the \n");
    printf("distribution set).\n");
    // The note matches the overwrite flag passed to the copy below, which leaves existing
    // originals in place when templates are not being replaced.
    const char* note = overwrite ? "" : "\n(This will not overwrite any templates already in this directory) ";
    if (ask_question(21, "YES", install_dir.c_str(), '/', note) == "TRUE") {
        wlog_debug("Copy originals");
        std::string originals = install_dir + "/originals";
        // Leaves before the distribution is deleted, so its files remain for another try.
        if (!dir_made(originals, DIR_WEB)) return 0;
        printf("Copying original template files");
        ok &= copy_dir_matching("./tpl", sibling ? "*" : "*.tpl", originals.c_str(), overwrite) != 0;
        printf("\nCopy complete.\n");
    }
    // Stays behind the last copy, since the steps above read from the distribution's directories.
    // A failure here changes the return value but not the closing texts, which are already
    // printed.
    if (!delete_distribution(pk, "Deleting temporary files")) ok = false;
    show_url(pk, "upgrading");
    return ok ? 1 : 0;
}

// pkupgrade_main - the upgrade flow; -2 hands over to the install flow
int pkupgrade_main(ini_context* pk)
{
    wlog_debug("pkupgrade_main()");
    // Copying has not begun at this point, but pk already holds the answered program directory
    // when the install flow takes over.
    if (!upgrade_questions(pk)) return -2;
    printf("\nPlease wait while pksetup upgrades %s\n", pk_str(pk, PK_PROD_NAME).c_str());
    return upgrade_run(pk);
}
