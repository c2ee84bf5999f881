// rules_page.cpp - the filter rules page and the save of its form
//
// The form's rows carry the names the rules block gives them ("rule_field",
// "rule_text", "rule_case", "rule_action", "rule_folder" and "rule_fwd",
// each followed by the row number). A row is read only as far as the rule
// table reaches; the texts lose their tabs and line breaks, which would
// break the record's rule line.
#include "mailui/rules_page.h"

#include <algorithm>
#include <string>
#include <vector>

#include "framework/framework.h"
#include "framework/http_header.h"
#include "framework/mail_addr.h"
#include "framework/request.h"
#include "framework/template.h"
#include "mailstore/folder_index.h"
#include "mailstore/mailstore.h"
#include "mailstore/rule_names.h"
#include "mailstore/rules.h"
#include "mailstore/session_check.h"
#include "mailstore/user_record.h"

namespace {

// row_text - a text field of row n, cleaned for the record and cut
std::string row_text(const char* field, int n)
{
    std::string v = form_get(field + std::to_string(n)).substr(0, RULE_TEXT_MAX);
    return fld_value_clean(v);
}

bool listed(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// row_rule - row n as a rule; false with the user error when it is refused
bool row_rule(int n, UserRule& rule)
{
    int shown = n + 1;
    rule.field = row_text("rule_field", n);
    rule.text = row_text("rule_text", n);
    rule.action = row_text("rule_action", n);
    rule.forward = row_text("rule_fwd", n);
    rule.case_flag = form_on(("rule_case" + std::to_string(n)).c_str()) ? 1 : 0;
    rule.folder = row_text("rule_folder", n);
    if (rule.folder == lang_get("(none)")) rule.folder.clear();
    if (!listed(rule_fields, rule.field))
        return f_error(lang_get("Rule %d: a rule cannot test %s"), shown, rule.field.c_str()), false;
    if (!rule.action.empty() && !listed(rule_actions, rule.action))
        return f_error(lang_get("Rule %d: there is no action %s"), shown, rule.action.c_str()), false;
    bool to_folder = rule_actions.size() > 2 && (rule.action == rule_actions[1] || rule.action == rule_actions[2]);
    if (to_folder && rule.folder.empty())
        return f_error(lang_get("Rule %d: choose the folder to move or copy to"), shown), false;
    if (!rule.folder.empty() && fld_find_by_name(rule.folder) < 0)
        return f_error(lang_get("Rule %d: there is no folder %s"), shown, rule.folder.c_str()), false;
    bool forward = rule_actions.size() > 3 && rule.action == rule_actions[3];
    if (forward && !addr_extract(rule.forward))
        return f_error(lang_get("Rule %d: give the address to forward to"), shown), false;
    return true;
}

}  // namespace

// cmd_rules - the rules page
int cmd_rules(int)
{
    if (!user_check()) return 0;
    return tpl_show("rules");
}

// cmd_saverules - the rules page's rows become the rule table
int cmd_saverules(int)
{
    if (!user_check()) return 0;
    if (!request_state.is_post) {
        f_error("%s", lang_get("Rules are saved from the rules page only"));
        return tpl_show("rules");
    }
    std::vector<UserRule> rules;
    const std::string none = rule_fields.empty() ? "" : lang_get(rule_fields[0].c_str());
    for (int n = 0; n < RULES_MAX && form_find("rule_field" + std::to_string(n)); n++) {
        const std::string& field = form_get("rule_field" + std::to_string(n));
        if (field.empty() || field == none || (!rule_fields.empty() && field == rule_fields[0])) continue;
        UserRule rule;
        if (!row_rule(n, rule)) return tpl_show("rules");
        rules.push_back(std::move(rule));
    }
    user_info.rules = std::move(rules);
    user_info.changed = 1;
    user_write();
    if (user_info.changed)
        emsg("%s", lang_get("Failed to save new settings"));
    else
        var_set("msg", lang_get("Rules saved"));
    return tpl_show("rules");
}

// rules_page_register - the page and its save
void rules_page_register()
{
    handler_register("cmd_rules", cmd_rules);
    handler_register("cmd_saverules", cmd_saverules);
}
