// framework.h - the request frame and its support code
//
// Everything a handler needs of the frame: the settings, the request facts
// and variables, page output and errors, the template engine, text
// conversion, encoders, dates and string utilities. The libraries in lib/
// have headers of their own.
#pragma once

#include "framework/dates.h"
#include "framework/dispatch.h"
#include "framework/encoders.h"
#include "framework/entry.h"
#include "framework/http_header.h"
#include "framework/mail_header.h"
#include "framework/output.h"
#include "framework/request.h"
#include "framework/request_vars.h"
#include "framework/settings.h"
#include "framework/strutil.h"
#include "framework/template.h"
#include "framework/text_html.h"
