// mailui.h - mail pages and user features
//
//   mailui_register()   registers this subsystem's command handlers and
//                       template hooks
#pragma once

void mailui_register();
