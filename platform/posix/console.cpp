#include "platform/console.h"

#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace platform {

namespace {

// systemd sets JOURNAL_STREAM to "device:inode" of the stream it connected; a child
// whose output was redirected elsewhere inherits the variable but not the stream.
bool stdoutIsTheJournal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (!stream || !*stream) return false;
    unsigned long long device = 0, inode = 0;
    if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2) return false;
    struct stat st {};
    return fstat(STDOUT_FILENO, &st) == 0 && static_cast<unsigned long long>(st.st_dev) == device &&
           static_cast<unsigned long long>(st.st_ino) == inode;
}

// The charset of the locale the environment names (LC_ALL, else LC_CTYPE, else LANG),
// read from the name itself, so that a locale not installed still counts.
bool localeIsUtf8() {
    const char* name = nullptr;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        name = std::getenv(variable);
        if (name && *name) break;
    }
    if (!name || !*name) return false;
    const char* dot = std::strchr(name, '.');
    if (!dot) return false;
    std::string charset(dot + 1);
    charset = charset.substr(0, charset.find('@'));
    return strcasecmp(charset.c_str(), "UTF-8") == 0 || strcasecmp(charset.c_str(), "utf8") == 0;
}

void writeAll(const char* bytes, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(STDOUT_FILENO, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
}

void appendEscape(std::string& out, unsigned char byte) {
    char code[8];
    std::snprintf(code, sizeof code, "\\x%02X", byte);
    out += code;
}

}  // namespace

// Read at every line: a few variables and one fstat, for the few lines of a cycle.
ConsoleForm consoleForm() { return stdoutIsTheJournal() || localeIsUtf8() ? kConsoleUtf8 : kConsoleBytes; }

std::string eucKrToUtf8(const char* bytes, size_t size) {
    std::string out;
    iconv_t cd = iconv_open("UTF-8", "EUC-KR");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // Without the converter only ASCII is certain: the rest is escaped, not lost.
        for (size_t i = 0; i < size; ++i) {
            unsigned char c = static_cast<unsigned char>(bytes[i]);
            if (c < 0x80) out += static_cast<char>(c);
            else appendEscape(out, c);
        }
        return out;
    }
    char* in = const_cast<char*>(bytes);
    size_t left = size;
    char buffer[256];
    while (left > 0) {
        char* to = buffer;
        size_t room = sizeof buffer;
        size_t rc = iconv(cd, &in, &left, &to, &room);
        out.append(buffer, static_cast<size_t>(to - buffer));
        if (rc != static_cast<size_t>(-1) || errno == E2BIG) continue;
        // A byte that begins no character here (EILSEQ), or a character cut off at the
        // end (EINVAL): that one byte is escaped and the conversion goes on after it.
        appendEscape(out, static_cast<unsigned char>(*in));
        ++in;
        --left;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return out;
}

void consoleWrite(const char* bytes, size_t size) {
    if (consoleForm() == kConsoleUtf8) {
        std::string text = eucKrToUtf8(bytes, size);
        writeAll(text.data(), text.size());
        return;
    }
    writeAll(bytes, size);
}

void consoleWrite(const char* text) { consoleWrite(text, std::strlen(text)); }

}  // namespace platform
