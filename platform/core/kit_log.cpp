// The kit's log file and the on-screen log.
//
// Log file: UTF-8, "kit.log" in the executable's folder unless a path is set, opened on the first
// text (truncated the first time a path is opened in this process, appended to after a close) and
// flushed after every text, so a crash loses nothing. One mutex orders the texts of all threads;
// the test hook is called under it, so a hook must not log itself.
//
// The formatter is our own and behaves the same on every platform: %s takes a UTF-16 string
// (const KitWChar*, written as UTF-8; an unpaired surrogate becomes U+FFFD), %ls likewise, %hs a
// narrow UTF-8 string; %c takes a character code (UTF-16 unit or code point, written as UTF-8),
// %hc a single byte; %p is "0x" and lower-case hex digits. Flags, width and precision follow
// printf; for strings width and precision count characters (a precision never splits a
// surrogate pair). Numbers are formatted by the C library's snprintf, always through the "ll"
// and double forms so the platforms' length modifiers never differ. %n writes nothing.
//
// On-screen log: code page 932 texts formatted with the C library's vsnprintf, split at line
// breaks; the last kScreenLogLines lines are kept, oldest first.
#include "platform/core/kit_log.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "platform/core/kit_text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

// ---------------------------------------------------------------------------------------------
// Globals
// ---------------------------------------------------------------------------------------------

namespace {

const size_t kScreenLogLines = 64;

struct LogState {
    std::mutex lock;
    std::string path;          // UTF-8; empty until first needed, then the default or the set path
    bool openedOnce = false;   // the current path was opened (and truncated) before
    FILE* file = nullptr;
    void (*hook)(const char* text, void* context) = nullptr;
    void* hookContext = nullptr;
};

struct ScreenLogState {
    std::mutex lock;
    std::deque<std::string> lines;
};

LogState& log_state() {
    static LogState* state = new LogState;  // never destroyed: loader threads may log at exit
    return *state;
}

ScreenLogState& screen_log_state() {
    static ScreenLogState* state = new ScreenLogState;
    return *state;
}

// ---------------------------------------------------------------------------------------------
// Internal functions: log file
// ---------------------------------------------------------------------------------------------

void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string default_log_path() {
    std::string folder;
#ifdef _WIN32
    wchar_t buffer[4096];
    DWORD n = GetModuleFileNameW(nullptr, buffer, 4096);
    if (n > 0 && n < 4096) {
        int bytes = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
        if (bytes > 0) {
            folder.resize(static_cast<size_t>(bytes));
            WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), &folder[0], bytes, nullptr, nullptr);
        }
    }
    size_t cut = folder.find_last_of("\\/");
#else
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n > 0) folder.assign(buffer, static_cast<size_t>(n));
    size_t cut = folder.find_last_of('/');
#endif
    // Without the program's own path the log goes to the working folder.
    folder = cut == std::string::npos ? std::string() : folder.substr(0, cut + 1);
    return folder + "kit.log";
}

FILE* open_log_file(const std::string& path, bool append) {
#ifdef _WIN32
    int units = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    if (units <= 0) return nullptr;
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, &wide[0], units);
    return _wfopen(wide.c_str(), append ? L"ab" : L"wb");
#else
    return std::fopen(path.c_str(), append ? "ab" : "wb");
#endif
}

// Writes one finished text; the caller holds the lock.
void write_text_locked(LogState& s, const char* text, size_t length) {
    if (s.path.empty()) s.path = default_log_path();
    if (s.file == nullptr) {
        s.file = open_log_file(s.path, s.openedOnce);
        if (s.file != nullptr) s.openedOnce = true;
    }
    if (s.file != nullptr) {
        std::fwrite(text, 1, length, s.file);
        std::fflush(s.file);
    }
    if (s.hook != nullptr) s.hook(text, s.hookContext);
}

void write_text(const std::string& text) {
    LogState& s = log_state();
    std::lock_guard<std::mutex> guard(s.lock);
    write_text_locked(s, text.c_str(), text.size());
}

// ---------------------------------------------------------------------------------------------
// Internal functions: the formatter
// ---------------------------------------------------------------------------------------------

// One conversion of a format: flags, width, precision and length modifier.
struct Field {
    bool left = false, plus = false, space = false, alt = false, zero = false;
    int width = -1;      // -1: none
    int precision = -1;  // -1: none
    char length = 0;     // 'H' = hh, 'h', 'l', 'L' = ll, 'z', 'j', 't'
    bool longDouble = false;  // L before a floating conversion
};

void pad_and_append(std::string& out, const std::string& body, size_t bodyChars, const Field& field) {
    size_t width = field.width > 0 ? static_cast<size_t>(field.width) : 0;
    size_t pad = width > bodyChars ? width - bodyChars : 0;
    if (!field.left) out.append(pad, ' ');
    out += body;
    if (field.left) out.append(pad, ' ');
}

// printf of one numeric value through the C library, with our flags, width and precision.
template <typename T>
void append_number(std::string& out, const Field& field, const char* conversion, T value) {
    char format[32];
    char* f = format;
    *f++ = '%';
    if (field.left) *f++ = '-';
    if (field.plus) *f++ = '+';
    if (field.space) *f++ = ' ';
    if (field.alt) *f++ = '#';
    if (field.zero) *f++ = '0';
    if (field.width >= 0) f += std::snprintf(f, 12, "%d", field.width);
    if (field.precision >= 0) f += std::snprintf(f, 13, ".%d", field.precision);
    std::snprintf(f, 8, "%s", conversion);

    char small[128];
    int n = std::snprintf(small, sizeof small, format, value);
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof small) {
        out.append(small, static_cast<size_t>(n));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(&big[0], big.size(), format, value);
    out.append(big.data(), static_cast<size_t>(n));
}

void append_wide_string(std::string& out, const KitWChar* text, const Field& field) {
    if (text == nullptr) {
        pad_and_append(out, "(null)", 6, field);
        return;
    }
    size_t limit = field.precision >= 0 ? static_cast<size_t>(field.precision) : SIZE_MAX;
    std::string body;
    size_t chars = 0;
    size_t i = 0;
    while (text[i] != 0 && i < limit) {
        uint32_t u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            if (i + 2 > limit) break;  // never split a pair
            append_utf8(body, 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            i += 2;
        } else {
            append_utf8(body, u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
            ++i;
        }
        ++chars;
    }
    pad_and_append(out, body, chars, field);
}

void append_narrow_string(std::string& out, const char* text, const Field& field) {
    if (text == nullptr) text = "(null)";
    size_t n = 0;
    size_t limit = field.precision >= 0 ? static_cast<size_t>(field.precision) : SIZE_MAX;
    while (n < limit && text[n] != '\0') ++n;
    pad_and_append(out, std::string(text, n), n, field);
}

long long fetch_signed(const Field& field, va_list& ap) {
    switch (field.length) {
        case 'H': return static_cast<signed char>(va_arg(ap, int));
        case 'h': return static_cast<short>(va_arg(ap, int));
        case 'l': return va_arg(ap, long);
        case 'L': return va_arg(ap, long long);
        case 'z': return static_cast<long long>(va_arg(ap, ptrdiff_t));  // the signed size_t
        case 'j': return static_cast<long long>(va_arg(ap, intmax_t));
        case 't': return static_cast<long long>(va_arg(ap, ptrdiff_t));
    }
    return va_arg(ap, int);
}

unsigned long long fetch_unsigned(const Field& field, va_list& ap) {
    switch (field.length) {
        case 'H': return static_cast<unsigned char>(va_arg(ap, unsigned int));
        case 'h': return static_cast<unsigned short>(va_arg(ap, unsigned int));
        case 'l': return va_arg(ap, unsigned long);
        case 'L': return va_arg(ap, unsigned long long);
        case 'z': return va_arg(ap, size_t);
        case 'j': return static_cast<unsigned long long>(va_arg(ap, uintmax_t));
        case 't': return static_cast<unsigned long long>(va_arg(ap, ptrdiff_t));
    }
    return va_arg(ap, unsigned int);
}

void format_text(std::string& out, const char* format, va_list& ap) {
    const char* p = format;
    while (*p != '\0') {
        if (*p != '%') {
            const char* run = p;
            while (*p != '\0' && *p != '%') ++p;
            out.append(run, static_cast<size_t>(p - run));
            continue;
        }
        const char* start = p++;
        Field field;
        for (;; ++p) {
            if (*p == '-') field.left = true;
            else if (*p == '+') field.plus = true;
            else if (*p == ' ') field.space = true;
            else if (*p == '#') field.alt = true;
            else if (*p == '0') field.zero = true;
            else break;
        }
        if (*p == '*') {
            int w = va_arg(ap, int);
            if (w < 0) {
                field.left = true;
                w = w == INT32_MIN ? INT32_MAX : -w;
            }
            field.width = w;
            ++p;
        } else if (*p >= '0' && *p <= '9') {
            long w = 0;
            while (*p >= '0' && *p <= '9') w = w < 100000 ? w * 10 + (*p++ - '0') : (++p, w);
            field.width = static_cast<int>(w);
        }
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                int prec = va_arg(ap, int);
                field.precision = prec < 0 ? -1 : prec;
                ++p;
            } else {
                long prec = 0;
                while (*p >= '0' && *p <= '9') prec = prec < 100000 ? prec * 10 + (*p++ - '0') : (++p, prec);
                field.precision = static_cast<int>(prec);
            }
        }
        if (p[0] == 'h' && p[1] == 'h') field.length = 'H', p += 2;
        else if (p[0] == 'l' && p[1] == 'l') field.length = 'L', p += 2;
        else if (*p == 'h' || *p == 'l' || *p == 'z' || *p == 'j' || *p == 't') field.length = *p++;
        else if (*p == 'L') field.longDouble = true, ++p;

        // Very large widths and precisions are cut to keep one log text bounded.
        if (field.width > 65536) field.width = 65536;
        if (field.precision > 65536) field.precision = 65536;

        const char conversion = *p;
        if (conversion != '\0') ++p;
        switch (conversion) {
            case 'd':
            case 'i':
                append_number(out, field, "lld", fetch_signed(field, ap));
                break;
            case 'u': append_number(out, field, "llu", fetch_unsigned(field, ap)); break;
            case 'x': append_number(out, field, "llx", fetch_unsigned(field, ap)); break;
            case 'X': append_number(out, field, "llX", fetch_unsigned(field, ap)); break;
            case 'o': append_number(out, field, "llo", fetch_unsigned(field, ap)); break;
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G': {
                double value = field.longDouble ? static_cast<double>(va_arg(ap, long double)) : va_arg(ap, double);
                const char conv[2] = {conversion, '\0'};
                append_number(out, field, conv, value);
                break;
            }
            case 'c': {
                unsigned code = static_cast<unsigned>(va_arg(ap, int));
                std::string body;
                if (field.length == 'h') {
                    body.push_back(static_cast<char>(code & 0xFF));
                } else {
                    // A UTF-16 unit or a code point; an unpaired surrogate cannot be written.
                    code = code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) ? 0xFFFD : code;
                    append_utf8(body, code);
                }
                pad_and_append(out, body, 1, field);
                break;
            }
            case 's':
                if (field.length == 'h') append_narrow_string(out, va_arg(ap, const char*), field);
                else append_wide_string(out, va_arg(ap, const KitWChar*), field);
                break;
            case 'p': {
                char digits[24];
                int n = std::snprintf(digits, sizeof digits, "0x%llx",
                                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(va_arg(ap, void*))));
                pad_and_append(out, std::string(digits, static_cast<size_t>(n)), static_cast<size_t>(n), field);
                break;
            }
            case '%': out.push_back('%'); break;
            case 'n': (void)va_arg(ap, void*); break;
            default:
                // Not a conversion we know: keep the text as written.
                out.append(start, static_cast<size_t>(p - start));
                break;
        }
    }
}

// Code page 932 text that does not convert keeps its ASCII and shows other bytes as \xNN.
std::string escape_unconvertible(const char* text) {
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        if (*p < 0x80) {
            out.push_back(static_cast<char>(*p));
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", *p);
            out += hex;
        }
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Public functions: log file
// ---------------------------------------------------------------------------------------------

void kit_log_printf(const char* format, ...) {
    if (format == nullptr) return;
    std::string text;
    va_list ap;
    va_start(ap, format);
    format_text(text, format, ap);
    va_end(ap);
    if (text.empty() || text.back() != '\n') text.push_back('\n');
    write_text(text);
}

void kit_log_text(const char* text) {
    if (text == nullptr) return;
    LogState& s = log_state();
    std::lock_guard<std::mutex> guard(s.lock);
    write_text_locked(s, text, std::strlen(text));
}

void kit_log_text_cp932(const char* text) {
    if (text == nullptr) return;
    size_t length = std::strlen(text);
    // A code page 932 character of n bytes takes at most 3 UTF-8 bytes when n is 1, 3 when n is 2.
    size_t room = length * 3 + 1;
    if (room > static_cast<size_t>(INT32_MAX)) return;
    std::string utf8(room, '\0');
    int n = kit_convert_string_char_code(text, KIT_CHARCODE_SHIFTJIS, &utf8[0], static_cast<int>(room), KIT_CHARCODE_UTF8);
    if (n < 0) {
        write_text(escape_unconvertible(text));
        return;
    }
    utf8.resize(static_cast<size_t>(n));
    write_text(utf8);
}

void kit_log_set_file_path(const char* utf8Path) {
    LogState& s = log_state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.file != nullptr) {
        std::fclose(s.file);
        s.file = nullptr;
    }
    s.path = utf8Path != nullptr ? utf8Path : default_log_path();
    s.openedOnce = false;
}

const char* kit_log_file_path(void) {
    LogState& s = log_state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.path.empty()) s.path = default_log_path();
    return s.path.c_str();
}

void kit_log_close(void) {
    LogState& s = log_state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.file != nullptr) {
        std::fclose(s.file);
        s.file = nullptr;
    }
}

void kit_log_set_hook(void (*hook)(const char* text, void* context), void* context) {
    LogState& s = log_state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.hook = hook;
    s.hookContext = context;
}

// ---------------------------------------------------------------------------------------------
// Public functions: on-screen log
// ---------------------------------------------------------------------------------------------

void kit_screen_log_printf(const char* format, ...) {
    if (format == nullptr) return;
    va_list ap, copy;
    va_start(ap, format);
    va_copy(copy, ap);
    char small[512];
    int n = std::vsnprintf(small, sizeof small, format, ap);
    va_end(ap);
    std::string text;
    if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
        text.assign(small, static_cast<size_t>(n));
    } else if (n >= 0) {
        text.assign(static_cast<size_t>(n) + 1, '\0');
        std::vsnprintf(&text[0], text.size(), format, copy);
        text.resize(static_cast<size_t>(n));
    }
    va_end(copy);
    if (n < 0) return;

    // One call adds one line; a text with line breaks adds one line per break. Code page 932
    // trail bytes are never 0x0A or 0x0D, so splitting the bytes is safe.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    ScreenLogState& s = screen_log_state();
    std::lock_guard<std::mutex> guard(s.lock);
    size_t begin = 0;
    for (;;) {
        size_t end = text.find('\n', begin);
        std::string line = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        s.lines.push_back(std::move(line));
        if (s.lines.size() > kScreenLogLines) s.lines.pop_front();
        if (end == std::string::npos) break;
        begin = end + 1;
    }
}

int kit_screen_log_line_count(void) {
    ScreenLogState& s = screen_log_state();
    std::lock_guard<std::mutex> guard(s.lock);
    return static_cast<int>(s.lines.size());
}

const char* kit_screen_log_line(int index) {
    // A copy per thread: the line stays readable while other threads add lines.
    thread_local std::string copy;
    ScreenLogState& s = screen_log_state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (index < 0 || static_cast<size_t>(index) >= s.lines.size()) return nullptr;
    copy = s.lines[static_cast<size_t>(index)];
    return copy.c_str();
}

void kit_screen_log_clear(void) {
    ScreenLogState& s = screen_log_state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.lines.clear();
}
