// state.h - one reset of all process-wide state, for tests
//
// Every record of process state has its own reset in the module that owns
// it; process_state_reset() calls them all, the libraries' first, then the
// frame's, then those a higher layer added when it registered, so a test
// starts from the state of a new process. What registration fills (the
// handler registry, the hook records) is the program's wiring, not state,
// and stays.
//   process_state_reset()      every record as a new process has it
//   state_reset_add(fn)        a higher layer's reset, called by it too
#pragma once

void process_state_reset();
void state_reset_add(void (*reset)());
