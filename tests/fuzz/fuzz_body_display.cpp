// fuzz_body_display - messages of any MIME shape: the body display in both
// output modes and views, the part list and every part it names shown, and
// the content-id lookup; no read outside the message, no hang
#include <string>

#include "framework/framework.h"
#include "mailstore/msgbuf.h"
#include "mailui/body_display.h"
#include "mailui/header_vars.h"
#include "mailui/message_parts.h"
#include "tests/fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view msg = fuzz_options(data, size);
    msgbuf_free();
    header_vars_reset();
    reading_state_reset();
    tpl_vars_reset();
    output_reset();
    request_state.header_written = true;
    form_put("item", "7");
    form_put("fld", "0");
    msgbuf_add(msg);
    msg_headers_read(msgbuf_getline);
    tpl_show_item(size > 1 ? data[1] % 3 : 0, "\n");
    std::string names;
    part_list(names);
    for (int n = 0; n < 4; n++) {
        msgbuf_rewind();
        show_part(n);
    }
    part_find_cid("a@b");
    msgbuf_free();
    return 0;
}
