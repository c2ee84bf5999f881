// html_check.h - what an HTML5 parser finds executable in page text
//
//   html_active_findings(fragments, found)  parses the NUL-separated
//                    fragments with python3 html5lib (the browser's parsing
//                    algorithm) and sets found to one line per element,
//                    attribute or URL that could run or load something;
//                    false when html5lib is not installed
#pragma once

#include <string>

bool html_active_findings(const std::string& fragments, std::string& found);
