// state.cpp - the reset of every process-wide record (see state.h)
#include "framework/state.h"

#include <vector>

#include "framework/entry.h"
#include "framework/http_header.h"
#include "framework/lib/lock.h"
#include "framework/lib/net.h"
#include "framework/lib/pause.h"
#include "framework/lib/socket_lines.h"
#include "framework/lib/spawn.h"
#include "framework/mail_header.h"
#include "framework/output.h"
#include "framework/request.h"
#include "framework/request_body.h"
#include "framework/request_vars.h"
#include "framework/settings.h"
#include "framework/template.h"
#include "framework/text_html.h"

namespace {
// The resets of the layers above the frame, in the order they registered.
std::vector<void (*)()>& layer_resets()
{
    static std::vector<void (*)()> resets;
    return resets;
}
}  // namespace

// state_reset_add - a higher layer's reset joins the one reset (once)
void state_reset_add(void (*reset)())
{
    for (auto r : layer_resets())
        if (r == reset) return;
    layer_resets().push_back(reset);
}

// process_state_reset - every record as a new process has it
void process_state_reset()
{
    // the libraries
    sockline_reset();
    lock_reset();
    sp_reset();
    net_reset();
    pause_reset();
    // the frame
    ini_reset();
    request_state_reset();
    request_vars_reset();
    uploads_reset();
    output_reset();
    lang_reset();
    http_header_reset();
    hdr_cont_reset();
    text_view_reset();
    tpl_reset();
    signal_locks_reset();
    // the layers above, which registered theirs
    for (auto r : layer_resets()) r();
}
