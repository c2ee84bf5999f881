// result_page.cpp - the kept page of the last change
#include "mailstore/result_page.h"

#include <fcntl.h>
#include <unistd.h>

#include "framework/lib/io.h"
#include "mailstore/user_identity.h"
#include "mailstore/user_record.h"

namespace {
std::string kept_path() { return user_file_path("result.htm"); }
}  // namespace

// result_page_save - the page into the user directory, replaced whole (not
// flushed: the page of the next request only, which a crash may cost)
int result_page_save(std::string_view page)
{
    if (user_info.user_id.empty()) return 0;
    replace_spec spec;
    spec.flush = false;
    return file_replace(kept_path(), page, spec) == REPLACE_DONE;
}

// result_page_read - the kept page, when there is one
bool result_page_read(std::string& page)
{
    if (user_info.user_id.empty()) return false;
    fd_owner fd(::open(kept_path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    return fd.get() >= 0 && read_whole(fd.get(), page) && !page.empty();
}

// result_page_drop - no kept page any more
void result_page_drop()
{
    if (!user_info.user_id.empty()) ::unlink(kept_path().c_str());
}
