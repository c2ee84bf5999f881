// list_page.h - the texts around a message body (until the list page lands)
#pragma once
#include <string>
std::string tpl_item_pre(bool html);
std::string tpl_item_post(bool html);
