// The system-wide lock "PaserOfMutex" that serialises XML parses of profile answers.
#pragma once

// Created once per process, at start-up, before any query runs.
void parser_lock_init();
// Waits without limit.
void parser_lock_acquire();
void parser_lock_release();
