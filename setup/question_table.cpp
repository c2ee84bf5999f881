// question_table.cpp - every question the wizard asks, one numbered row each
//
// A row's number is its position. The help key names the section of
// "hbsetup.hlp" that "?" shows; the flags mark the rows whose answer must
// be a directory from the root (and those where a missing one is created
// later by the wizard) and the rows whose answer is a name, a host or a
// number: "y" there is that text, never a yes.
#include "setup/wizard.h"

namespace {
// With this flag alone, dir_answer refuses a missing directory as well as an unrooted path, and
// ask_question puts the same question again. The flag also counts as text there, so the default is
// shown unchanged and a typed "n" is checked as a path instead of becoming "FALSE".
constexpr unsigned D = QF_DIR;
// Both bits are needed: QF_MAY_MISS is looked at only in dir_answer, which ask_question calls only
// for rows with QF_DIR. A missing directory is then accepted with a notice, while a path that does
// not start at the root is still asked for again.
constexpr unsigned DM = QF_DIR | QF_MAY_MISS;
// Only the yes/no and default conversions are switched off; "q", "Q" and "?" keep their special
// meaning. On a row with flags 0, "y" returns "TRUE", a default of "TRUE" is shown as YES, and a
// default of "upgrade" is shown, and returned on a bare enter, as "2".
constexpr unsigned T = QF_TEXT;
}  // namespace

// ask_question indexes this array directly and does not compare the number in the row, so a row
// inserted in the middle would shift the later questions under callers that pass literal numbers,
// and under empty_allowed, which names 55, 60, 61 and 69. Each prompt is a printf format: its
// conversions must match the caller's extra arguments in count, order and type, and a literal
// percent sign must be doubled. Row 23 with "kalmist", "/srv/cgi" and the default "YES" reads
// "Remove kalmist CGI files from /srv/cgi [YES]? ". A null help key, as in row 69, makes
// hlp_section return its standard no-help text.
const question_row question_table[] = {
    {0, "Webserver directory for cgi-files (This must be a valid script directory)\n", "I_CGI_HELP", D},
    {1, "Where are the cgi files\n(this will be a scripts or cgi directory setup for the webserver)\n", "R_DIR_HELP", D},
    {2, "Suggested cgi path ", "S_DIR_HELP", T},
    {3, "\nWhere are the old graphics and wav files (this must be an existing directory)\n", "R_DIR_HELP", D},
    {4, "Directory for .gif, .jpg and .wav files\n", "I_HBIMG_HELP", DM},
    {5, "Where are the .gif, .jpg and .wav files\n", "U_HBIMG_HELP", DM},
    {6, "Directory for %s image and wav files\n", "K_HBIMG_HELP", D},
    {7, "Directory for .gif, .jpg and .wav files (this must be an existing directory)\n", "I_HBIMG_HELP", D},
    {8, "Suggested image and wav file directory ", "S_DIR_HELP", T},
    {9, "Where are your template files (this must be an existing directory)\n", "R_DIR_HELP", D},
    {10, "Directory for templates ", "I_TMPLTS_HELP", DM},
    {11, "Directory for %s templates ", "K_TMPLTS_HELP", D},
    {12, "Directory for manual files ", "NO_HELP", DM},
    {13, "Directory for bulletin files ", "NO_HELP", DM},
    {14, "Suggested templates directory ", "S_DIR_HELP", T},
    {15, "Directory for Skelmar templates ", "NO_HELP", DM},
    {16, "\nWhere is your work area (this must be an existing directory)\n", "R_DIR_HELP", DM},
    {17, "Directory for %s workarea (user files) ", "K_WKAREA_HELP", D},
    {18, "Do you want to switch to the upgrade questions ", "NO_HELP", 0},
    {19, "Do you want to change the default suggested directories ", "S_DIR_HELP", 0},
    {20, "Do you want to change the default suggested .ini settings ", "S_INI_HELP", 0},
    {21, "Make a copy of the original templates to \"%s%coriginals\" %s", "ORG_CPY_HELP", 0},
    {22, "Shall I delete the temporary files ", "DEL_TMP_HELP", 0},
    {23, "Remove %s CGI files from %s ", "DEL_HELP", 0},
    {24, "\nRemove all %s files from %s and all subdirectories\n(Warning: this may affect other Quornel Ltd. products) ", "DEL_HELP", 0},
    {25, "\nRemove all user information from %s ", "DEL_HELP", 0},
    {26, "\nRemove template files and subdirectories from %s %s", "DEL_HELP", 0},
    {27, "Do you want to change any of your answers ", "SETUP_END_HELP", 0},
    {28, "Would you like to replace the old templates ", "KEEP_TMPLTS_HELP", 0},
    {29, "Do you want to replace the old .ini file ", "R_INI_HELP", 0},
    {30, "Do you want to view these categories now ", "VIEWLIST_HELP", 0},
    {31, "Do you want to replace the templates that can be safely updated\n(category 1 templates)", "SAFE_HELP", 0},
    {32, "Do you want to install/upgrade the %s cgi ", "WML_HELP", 0},
    {33, "Version", "NO_HELP", 0},
    {34, "Product Name ", "NO_HELP", T},
    {35, "Operating System ", "NO_HELP", T},
    {36, "Suggested domain name ", "S_INI_HELP", T},
    {37, "Suggested pop host ", "S_INI_HELP", T},
    {38, "Suggested imap host", "S_INI_HELP", T},
    {39, "Suggested smtp host ", "S_INI_HELP", T},
    {40, "What product am I installing ", "INIT_HELP", T},
    {41, "What version of %s is it", "INIT_HELP", T},
    {42, "What version of Skelmar is it", "INIT_HELP", 0},
    {43, "What do you want to do ", "NO_HELP", 0},
    {44, "Relative URL for HTML references to these images\n", "URL_HELP", T},
    {45, "install questions ", "NO_HELP", 0},
    {46, "\nWhat is your domain name ", "INI_HELP", T},
    {47, "What is the name of your pop host ", "INI_HELP", T},
    {48, "What is the name of your imap host ", "INI_HELP", T},
    {49, "What is the name of your smtp host ", "INI_HELP", T},
    {50, "E-mail address for Skelmar administrator ", "INI_HELP", T},
    {51, "CGI name %d %s ", "K_CGINAME_HELP", 0},
    {52, "What username shall I use for the files and directories I create\n", "NO_HELP", T},
    {53, "New templates set", "NO_HELP", T},
    {54, "New templates version", "NO_HELP", T},
    {55, "please press enter to quit", "NO_HELP", 0},
    {56, "Which set do you want to use as a default ", "NO_HELP", 0},
    {57, "Do you want to restrict the %s hosts users can login to?", "NO_HELP", 0},
    {58, "Enter file to store defaults in ", "S_FILE_HELP", T},
    {59, "Please enter the full path to the file you want as a %s\n(this image will be copied to the images directory)\n", "NO_HELP", T},
    {60, "Enter message%d ", "NO_HELP", T},
    {61, "Enter url for message %s ", "NO_HELP", T},
    {62, "Enter %s of scrollbox (value or percentage) ", "NO_HELP", T},
    {63, "Three dimensional ", "NO_HELP", 0},
    {64, "Add shadow to text ", "NO_HELP", 0},
    {65, "Scroll direction (up or left) ", "NO_HELP", T},
    {66, "Scroll delay (between messages) ", "NO_HELP", T},
    {67, "Scroll speed (pixels) ", "NO_HELP", T},
    {68, "Remove %ss ", "NO_HELP", 0},
    {69, "Line %d:", nullptr, T},
    {70, "", "NO_HELP", T},
};
// Taken from the array itself, so it follows added rows; sizeof needs the complete array, which
// keeps this line below the table. Rows 0 to 70 give 71, and ask_question logs an error and
// returns an empty answer for 71 or above without prompting.
const int question_count = sizeof question_table / sizeof question_table[0];
