// template_internal.h - state shared by the template engine's own files
//
// Not for other modules: they reach the engine through template.h.
#pragma once

#include <string>

#include "framework/template.h"

// tpl_hook_table - the callbacks later modules registered (null: unfilled)
struct tpl_hook_table {
    tpl_block_fn block[3] = {};
    tpl_item_fn item = nullptr;
    tpl_do_fn run = nullptr;
    tpl_abook_fn abook = nullptr;
    tpl_value_fn value[4] = {};
    tpl_publish_fn publish[2] = {};
};
extern tpl_hook_table tpl_hooks;

// tpl_value_of - a hooked per-page value, "" while the hook is unfilled
std::string tpl_value_of(tpl_value kind);
// tpl_write_raw - text straight to standard output, not copied to out.log
void tpl_write_raw(const std::string& text);
