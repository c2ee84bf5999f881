// pending_list.cpp - stand-ins until the list page lands (removed then)
#include "framework/framework.h"
#include "mailstore/mailstore.h"
#include "mailstore/msgbuf.h"
#include "mailui/body_display.h"
#include "mailui/header_vars.h"
#include "mailui/list_page.h"

// Picks the markup around an item's text and fills the item's template variables. The opening and
// closing pickers test the same conditions in the same order, so change both together to keep tags
// paired.
std::string tpl_item_pre(bool html)
{
    if (read_wrap_width() == 1) return "<p>";
    if (user_info.v_font || html) return ini_get(INI_ITEM_PRE2);
    if (!ini_get(INI_ITEM_PRE1).empty()) return ini_get(INI_ITEM_PRE1);
    return request_state.wml_mode ? "" : "<pre>";
}
std::string tpl_item_post(bool html)
{
    if (read_wrap_width() == 1) return "</p>";
    if (user_info.v_font || html) return ini_get(INI_ITEM_POST2);
    if (!ini_get(INI_ITEM_POST1).empty()) return ini_get(INI_ITEM_POST1);
    return request_state.wml_mode ? "" : "</pre>";
}
int tpl_item_vars()
{
    var_set("item", html_escape(form_get("item")));
    msg_headers_read(msgbuf_getline);
    // A missing or non-numeric item becomes 0 here.
    item_header_vars(std::atol(form_get("item").c_str()));
    http_header();
    if (!user_info.v_inline || request_state.wml_mode) {
        std::string names;
        // part_list also fills names, so it must run before names is escaped below.
        var_set("attachments", item_vars_hooks.part_list(names));
        var_set("attachment_names", html_escape(names));
    }
    return 1;
}
