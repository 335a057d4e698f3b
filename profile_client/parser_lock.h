// The lock "PaserOfMutex" that serialises XML parses of profile answers: the parse
// state is module-wide, shared by every thread of this process and by nothing outside.
#pragma once

// Made once per process, at start-up, before any query runs.
void parser_lock_init();
// Waits while another thread of this process parses; a parse is short and bounded.
void parser_lock_acquire();
void parser_lock_release();
