// request.cpp - the process-wide request record
#include "framework/request.h"

RequestState request_state;

void request_state_reset() { request_state = RequestState{}; }
