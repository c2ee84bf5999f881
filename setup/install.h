// install.h - what the install and upgrade flows share
//
//   sibling_kit(pk)              kalmist or saronel
//   load_installed(pk, ...)      the installed CGI's settings as defaults
//   relative_images_url(pk)      the images URL seen from the document root
//   review_answers(pk)           1 when the administrator wants changes
//   build_set_list(pk, dir, t, h)   template-set lines, default set first
//   take_set_list(pk, name)      every value of a name, taken out
//   copy_template_sets(src, dst, skip_words, overwrite)
//   copy_shared_file(tpl, prefix, files)
//   closing_texts, delete_distribution, show_url   the end of a run
//   web_host()                   the host name the printed URL carries
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "setup/ini.h"

bool sibling_kit(ini_context* pk);
int load_installed(ini_context* pk, bool& answers_loaded, const char* debug_ini,
                   const char* debug_dat);
std::string relative_images_url(ini_context* pk);
int review_answers(ini_context* pk);
bool build_set_list(ini_context* pk, const char* set_dir, std::string& templates,
                    std::string& hbimg);
std::vector<std::string> take_set_list(ini_context* pk, const char* name);
int copy_template_sets(const char* source, const char* target, bool skip_words,
                       bool overwrite = true);
void copy_shared_file(const char* templates, const char* prefix, const char* files);
void host_questions(ini_context* pk, bool first);
int install_questions(ini_context* pk);
int install_run(ini_context* pk);
std::string web_host();
void closing_texts(ini_context* pk, const char* what, bool ok);
bool delete_distribution(ini_context* pk, const char* debug_text);
void show_url(ini_context* pk, const char* verb);
void flow_notes();
std::string images_dir(ini_context* pk, int question);
