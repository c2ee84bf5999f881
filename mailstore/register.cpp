// register.cpp - this subsystem's command handlers
#include "framework/dispatch.h"
#include "framework/http_header.h"
#include "mailstore/login.h"
#include "mailstore/mail_fetch.h"
#include "mailstore/mailstore.h"
#include "mailstore/pop_session.h"
#include "mailstore/session_check.h"

void mailstore_register()
{
    // The chains reach the session check by name, as every other handler.
    handler_register("user_check", [](int) { return user_check(); });
    handler_register("f_login", f_login);
    handler_register("user_getinfo", user_getinfo);
    handler_register("cmd_logout", cmd_logout);
    handler_register("cmd_url", cmd_url);
    mail_fetch_register();
    // The self-test page connects to the servers a session would use.
    diag_hook_servers([] { return pophost_name(0); }, [] { return pophost_port(0); }, smtp_host, smtp_port);
}
