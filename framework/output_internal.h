// output_internal.h - what the output, log and language files share
#pragma once

#include <string_view>

// Writes an immediate error (already escaped) into the page.
void emsg_page(std::string_view shown);
// Writes a log line of that level (0 immediate, 1 ordinary); 1.
int emsg_log(int level, std::string_view text);
// Whether a line of that level would reach the log or the start-up buffer.
bool log_would_write(int level);
// The log state back to that of a new process.
void log_reset();
