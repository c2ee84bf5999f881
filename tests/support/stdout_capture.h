// stdout_capture.h - what a call writes to standard output, for tests of
// code that writes pages
//   stdout_of(fn)   runs fn with standard output going to a temporary file
//                   and returns what it wrote
#pragma once

#include <functional>
#include <string>

std::string stdout_of(const std::function<void()>& fn);
