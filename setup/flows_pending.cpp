// flows_pending.cpp - the flows this build of the wizard does not carry yet
//
// The menu offers them; choosing one says plainly that it is not available
// and reports the flow as unsuccessful, so nothing is pretended.
#include "setup/flows.h"
#include "setup/wizard.h"

namespace {

// not_built - the report of a flow that is not in this build
int not_built(const char* what)
{
    wiz_error("The %s flow is not available in this build of pksetup", what);
    return 0;
}

}  // namespace

// customise_product - customise (not in this build)
int customise_product(ini_context*)
{
    return not_built("customise");
}

