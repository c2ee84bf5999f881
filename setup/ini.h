// ini.h - the settings list: named text values, loaded from and saved to
// files of "name value" lines
//
// A context holds its pairs in a LIST (name, value, name, value ...), in
// the order they were added. A defaults table says which names keep
// several values and which hold secrets; a replace table names a second
// name to read when a name has no value. Secret values never reach the
// trace or a report ("xxxxx" stands in), and `ini_write` leaves them out
// of the file. Names are compared exactly.
//
//   ini_init(c, err, dbg)          set up (callbacks get "INI: " texts)
//   ini_attach_tables(c, d, r)     attach tables and store the defaults
//   ini_load(c, file)              add the file's pairs; 1 + lines stored,
//                                  0 when it cannot be read
//   ini_load_product(c, file)      the same for a CGI's settings file:
//                                  comment words and host sections skipped
//   ini_write(c, file, writer)     replace the file; 1 + pairs written
//   ini_add(c, name, value)        single-valued names replace in place,
//                                  multi-valued ones append; "" is ignored
//   ini_remove(c, name)            the first pair of a name
//   ini_value(c, name, follow)     the value, or null; follow walks the
//                                  replace table while a name has none
//   ini_value_next(c, name)        the next value of a multi-valued name
//   ini_values(c, name)            a new LIST of copies of every value
//   ..._idx(c, row)                the same for a row of the defaults table
//   ini_rewind / ini_next          walk names and values alternately
//   ini_free(c)                    empty the context
//
// A context used before `ini_init` ends the process with status 1; a null
// context makes every operation give 0 or null.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "framework/lib/list.h"

constexpr uint32_t INI_MAGIC = 32000;
// The library's name and version, written into every file it saves.
constexpr const char* INI_LIBRARY = "INI v1.3c";

// One row of a defaults table; a row with a null name ends the table.
struct ini_default_entry {
    const char* name;
    const char* value;  // default, may be null
    bool multi;         // the name keeps several values
    bool secret;        // the value is never shown
};

// Pairs of names (name, name read instead), ended by a null entry.
using ini_replace_table = const char* const*;

struct ini_context {
    uint32_t magic = 0;
    list_report_fn error_cb = nullptr;
    list_report_fn debug_cb = nullptr;
    const ini_default_entry* defaults = nullptr;
    ini_replace_table replace = nullptr;
    LIST pairs;
    list_node* cursor = nullptr;  // behind the pair found last
    list_node* walk = nullptr;    // the item ini_next returns next
    list_node* walked = nullptr;  // the item ini_next returned last
};

int ini_init(ini_context* c, list_report_fn error_cb, list_report_fn debug_cb);
int ini_attach_tables(ini_context* c, const ini_default_entry* defaults,
                      ini_replace_table replace);
int ini_apply_defaults(ini_context* c);
int ini_free(ini_context* c);
int ini_load(ini_context* c, const char* file);
int ini_load_stream(ini_context* c, FILE* f, bool product);
int ini_load_product(ini_context* c, const char* file);
int ini_load_file(ini_context* c, const char* file, bool product);
int ini_write(ini_context* c, const char* file, const char* writer);
std::string ini_text(ini_context* c, const char* writer, int* pairs);
int ini_add(ini_context* c, const char* name, const char* value);
int ini_remove(ini_context* c, const char* name);
int ini_remove_all(ini_context* c, const char* name);
const char* ini_value(ini_context* c, const char* name, bool follow);
const char* ini_value_next(ini_context* c, const char* name);
LIST* ini_values(ini_context* c, const char* name);
const char* ini_value_idx(ini_context* c, int row);
const char* ini_value_next_idx(ini_context* c, int row);
LIST* ini_values_idx(ini_context* c, int row);
const char* ini_value_str(ini_context* c, const char* name, bool follow);
const char* ini_value_next_str(ini_context* c, const char* name);
const char* ini_value_idx_str(ini_context* c, int row);
const char* ini_value_next_idx_str(ini_context* c, int row);
int ini_yes(ini_context* c, const char* name);
int ini_yes_idx(ini_context* c, int row);
int ini_count(ini_context* c);
int ini_rewind(ini_context* c);
const char* ini_next(ini_context* c);
char* ini_replace_current(ini_context* c, const char* value);
const char* ini_replace_name(ini_context* c, const char* name);
bool ini_is_secret(ini_context* c, const char* name);
int ini_error(ini_context* c, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int ini_debug(ini_context* c, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
