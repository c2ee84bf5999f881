// text_html.h - escaping and message text to HTML or WML
//
//   html_escape(text)   "<", ">", "&" and quotes made safe (WML rules in
//                       WML mode)
//   url_escape(text)    a value made safe to place in a link
#pragma once

#include <string>
#include <string_view>

std::string html_escape(std::string_view text);
std::string url_escape(std::string_view text);
