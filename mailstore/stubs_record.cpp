// stubs_record.cpp - stand-in until the user record lands
#include "framework/settings.h"
#include "mailstore/mailstore.h"

// Reports each record write as done without storing anything, resets page facts to defaults, and
// builds work-area paths.
int user_write() { return 1; }

void user_page_facts_get(user_page_facts& facts) { facts = user_page_facts{}; }

std::string work_path(std::string_view name)
{
    std::string dir = ini_get(INI_WORKAREA);
    if (dir.empty()) dir = ini_get(INI_TEMPLATES);
    // With both settings empty no slash is added, so the name comes back unchanged.
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir + std::string(name);
}
