// Standard output, flushed at once. The texts are EUC-KR bytes; where the output wants
// another form they are converted on the way (no newline translation either way).
#pragma once
#include <cstddef>
#include <string>

namespace platform {

// How console lines leave the process: as their bytes; converted to UTF-8 (Linux, when
// standard output is the journal or the locale's charset is UTF-8); or as the wide
// characters of a Windows console (when the output is one, not a file or a pipe).
enum ConsoleForm { kConsoleBytes, kConsoleUtf8, kConsoleWide };
ConsoleForm consoleForm();

void consoleWrite(const char* bytes, size_t size);
void consoleWrite(const char* text);

// EUC-KR text as UTF-8. A byte that begins no EUC-KR character (or a character cut
// off at the end) is written as the text "\xNN", never dropped.
std::string eucKrToUtf8(const char* bytes, size_t size);

}  // namespace platform
