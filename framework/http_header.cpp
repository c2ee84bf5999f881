// http_header.cpp - the HTTP response header (placeholder: content type only)
#include "framework/http_header.h"

#include "framework/output.h"
#include "framework/request.h"
#include "framework/settings.h"

int http_header()
{
    if (request_state.query_mode || request_state.header_written) return 1;
    request_state.header_written = true;
    gprintf("Content-type: %s\n\n", content_type_get().c_str());
    return 1;
}

std::string tpl_file_path(const std::string& name)
{
    std::string dir = tpl_dir();
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
    return (dir + name).substr(0, 511);
}
