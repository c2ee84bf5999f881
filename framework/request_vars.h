// request_vars.h - query and form variables, uploads
//
// Two stores of name/value pairs in arrival order (a name may repeat;
// lookups find the first): the query store from QUERY_STRING (or the
// "-query" text) and the form store from the POST body, url-encoded or
// "multipart/form-data". The body is read as a stream: uploaded files go
// straight to their temporary files, byte for byte, and are never held in
// memory. Values of any length arrive whole.
//
//   query_parse()            parse the query; 0 when it is longer than
//                            QUERY_MAX characters (nothing is stored)
//   form_parse()             parse the POST body from request_state.input;
//                            0 (nothing read, the error recorded) for a
//                            body over REQUEST_BODY_MAX bytes
//   query_get / form_get     the value, or ""; form_get looks in the form
//                            store first, then in the query store
//   query_find / form_find   the value, or nullptr when absent
//   query_put / form_put     replace the first value of a name, or append
//   form_pressed(name)       a button NAME (or NAME.x) came with a value
//   form_get_n(name, n) ...  the same for the name "<name><n>"
//   form_find_only(name)     the form store alone (what the body carried)
//   uvars_from_form/query()  user variables (`user_prefix`) to template
//                            variables; uvars_clear() empties those named
//                            in `clear_uvars`
//   upload_temp_path(slot)   the temporary file of an upload slot (0..3),
//                            created exclusively with mode 0600 on first use
//   upload_type / upload_name  the slot's content type and sent file name
//   upload_take(slot)        a handler keeps the slot's file; every other
//                            upload file is removed by uploads_remove() at
//                            the end of the request
// A name beginning with "set_" is stored without that prefix and sets the
// template variable of the short name to the value (var_set_request:
// escaped for the page's mode, never over a value the system set, never a
// "b_" command link).
#pragma once

#include <forward_list>
#include <string>
#include <string_view>

// Longest query text accepted; a longer one is a hacking attempt.
constexpr size_t QUERY_MAX = 2048;
// Entries held in the query store and in the form store.
constexpr int REQUEST_VARS_MAX = 999;
// Longest request body accepted (the attachments of a message travel in
// it); a longer one is refused before it is read.
constexpr long REQUEST_BODY_MAX = 64L << 20;
// Longest value (and name) of a form field: the largest text any field
// takes is a message body typed or pasted into the compose page; a longer
// one refuses the request, named in its error, before more is read.
constexpr size_t FORM_VALUE_MAX = 4 << 20;
// Upload slots of a request.
constexpr int UPLOAD_SLOTS = 4;
// Longest upload path, content type and sent file name kept.
constexpr size_t UPLOAD_TEXT_MAX = 511;

int query_parse();
int form_parse();
std::string env_get(const char* name);

const std::string& query_get(std::string_view name);
const std::string* query_find(std::string_view name);
void query_put(std::string_view name, std::string_view value);
void query_log();

const std::string& form_get(std::string_view name);
const std::string* form_find(std::string_view name);
void form_put(std::string_view name, std::string_view value);
const std::string& form_get_n(std::string_view name, int n);
const std::string& form_get_n_only(std::string_view name, int n);
// The value the POST body gave the name, never the query's; nullptr when none.
const std::string* form_find_only(std::string_view name);
const std::string* form_find_n(std::string_view name, int n);
bool form_on(std::string_view name);
bool form_on_n(std::string_view name, int n);
bool form_pressed(std::string_view name);
// The name of the first form entry that begins with the prefix, or nullptr.
const std::string* form_find_prefix(std::string_view prefix);
int form_count();
// Copies the entry at a position; nullptr when the position is not below
// the count, else the name.
const std::string* form_get_at(int pos, std::string& name, std::string& value);
// The value's non-empty lines, pushed at the front (the last line first);
// 0 when the variable is absent.
int form_get_lines(std::string_view name, std::forward_list<std::string>& head);
// The LIST is emptied (its items freed) and gets one malloc'd copy per
// non-empty line of the last form value of the name, else the query value.
struct LIST;
void form_get_list(std::string_view name, LIST* list);

int uvars_from_form();
int uvars_from_query();
int uvars_clear();

const std::string& upload_temp_path(int slot);
// A handler takes the slot's file over: it stays after the request.
void upload_take(int slot);
// Removes the temporary files of the slots no handler took (end of request).
void uploads_remove();
const std::string& upload_type(int slot);
const std::string& upload_name(int slot);

// The value of a MIME header parameter starting the text: a quoted string
// without its quotes, else up to a blank, ';' or ','; cut at a LF.
std::string mime_param_value(std::string_view text);
// Decodes "%xx" escapes in place; a '%' too near the end stays as it is.
void url_decode(std::string& text);

// Whether a variable holds a secret that the log must not show.
bool request_var_secret(std::string_view name);

// Empties both stores and the upload slots; for tests.
void request_vars_reset();
