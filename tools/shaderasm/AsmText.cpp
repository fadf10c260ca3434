// Text handling shared by both assemblers: statements, operand lists, numbers, errors.
#include "tools/shaderasm/AsmText.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool AsmFail(AsmError& error, int line, const char* format, ...) {
    // Only the first refusal is kept. Later calls leave line and message untouched, so nested
    // parsers can each `return AsmFail(...)` and the earliest cause is still the one reported.
    if (error.set) return false;
    char buffer[512];
    va_list args;
    va_start(args, format);
    // vsnprintf truncates at 511 characters plus the terminator, so a long operand echoed into a
    // message shortens the message instead of overrunning the buffer.
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    error.line = line;
    error.message = buffer;
    error.set = true;
    return false;
}

std::string AsmErrorText(const AsmError& error) {
    if (error.line <= 0) return error.message;
    return "line " + std::to_string(error.line) + ": " + error.message;
}

static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string AsmTrim(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && IsSpace(text[begin])) ++begin;
    while (end > begin && IsSpace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

bool AsmSplitStatements(const char* text, size_t length, std::vector<AsmStatement>& statements, AsmError& error) {
    statements.clear();
    int line = 1;
    int commentLine = 0;  // line where an open block comment started
    bool inBlock = false;
    std::string current;
    // flush trims the pending text and drops it when blank, so comment-only and empty lines
    // produce no statement.
    auto flush = [&]() {
        std::string trimmed = AsmTrim(current);
        if (!trimmed.empty()) statements.push_back({line, trimmed});
        current.clear();
    };
    size_t i = 0;
    while (i < length) {
        const char c = text[i];
        if (c == '\n') {
            // While a block comment is open, a newline only advances the counter; the pending text
            // waits until the comment closes.
            if (!inBlock) flush();
            ++line;
            ++i;
            continue;
        }
        const unsigned char u = static_cast<unsigned char>(c);
        // Control characters are refused even inside comments, so a NUL anywhere fails the whole
        // text and is reported at its line.
        if (u < 0x20 && c != '\t' && c != '\r') {
            return AsmFail(error, line, "unexpected control character 0x%02X", u);
        }
        if (inBlock) {
            if (c == '*' && i + 1 < length && text[i + 1] == '/') {
                inBlock = false;
                current += ' ';
                i += 2;
            } else {
                ++i;
            }
            continue;
        }
        if (c == '/' && i + 1 < length && text[i + 1] == '*') {
            inBlock = true;
            commentLine = line;
            // A statement cut by a comment that spans lines continues on the comment's last line.
            i += 2;
            continue;
        }
        // Both ";" and "//" skip up to the newline without consuming it, so the next pass flushes
        // the statement and counts the line.
        if (c == ';' || (c == '/' && i + 1 < length && text[i + 1] == '/')) {
            while (i < length && text[i] != '\n') ++i;
            continue;
        }
        current += c;
        ++i;
    }
    if (inBlock) return AsmFail(error, commentLine, "comment \"/*\" is never closed");
    // The last statement may lack a trailing newline, so it is flushed here.
    flush();
    return true;
}

bool AsmSplitOperands(const std::string& text, std::vector<std::string>& parts) {
    parts.clear();
    int paren = 0, bracket = 0;
    bool bar = false;
    std::string current;
    for (char c : text) {
        if (c == '(') ++paren;
        // A ")" or "]" before its opener fails at once, rather than letting the depth go negative
        // and hide a later comma.
        if (c == ')' && --paren < 0) return false;
        if (c == '[') ++bracket;
        if (c == ']' && --bracket < 0) return false;
        // "|" has no separate closer, so it toggles; commas between a pair of bars stay inside one
        // operand.
        if (c == '|') bar = !bar;
        if (c == ',' && paren == 0 && bracket == 0 && !bar) {
            std::string part = AsmTrim(current);
            if (part.empty()) return false;
            parts.push_back(part);
            current.clear();
            continue;
        }
        current += c;
    }
    if (paren != 0 || bracket != 0 || bar) return false;
    std::string part = AsmTrim(current);
    if (part.empty()) return parts.empty();  // "" is an empty list, "a," is refused
    parts.push_back(part);
    return true;
}

std::string AsmRemoveSpaces(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (!IsSpace(c)) out += c;
    }
    return out;
}

static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool AsmParseFloat(const std::string& text, float* value) {
    const char* s = text.c_str();
    size_t i = 0;
    // This hand-written scan accepts only the documented grammar. strtod alone would also take
    // leading blanks, "inf", "nan" and hexadecimal forms.
    if (s[i] == '+' || s[i] == '-') ++i;
    size_t digits = 0;
    while (IsDigit(s[i])) ++i, ++digits;
    if (s[i] == '.') {
        ++i;
        while (IsDigit(s[i])) ++i, ++digits;
    }
    // Digits before and after the point count together, so ".5" and "5." pass but a lone "." or
    // "-" fails.
    if (digits == 0) return false;
    if (s[i] == 'e' || s[i] == 'E') {
        ++i;
        if (s[i] == '+' || s[i] == '-') ++i;
        if (!IsDigit(s[i])) return false;
        while (IsDigit(s[i])) ++i;
    }
    // Any character left after the number refuses the whole operand, for example "1.0f".
    if (s[i] != 0) return false;
    errno = 0;
    const double d = strtod(s, nullptr);
    // Out-of-range text gives +-HUGE_VAL and ERANGE; narrowing then yields infinity, which is what
    // a float constant of that value is. Denormal underflow keeps strtod's nearest value.
    *value = static_cast<float>(d);
    return true;
}

bool AsmParseInt(const std::string& text, int64_t* value) {
    const char* s = text.c_str();
    bool negative = false;
    size_t i = 0;
    if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
    int64_t v = 0;
    // Hexadecimal allows at most 8 digits, so the value stays below 2^32. A leading "-" simply
    // negates that pattern.
    if (s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        i += 2;
        size_t digits = 0;
        for (; s[i]; ++i, ++digits) {
            const char c = s[i];
            int d;
            if (IsDigit(c)) d = c - '0';
            else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else return false;
            if (digits >= 8) return false;
            v = v * 16 + d;
        }
        if (digits == 0) return false;
        if (negative) v = -v;
        *value = v;
        return true;
    }
    size_t digits = 0;
    for (; s[i]; ++i, ++digits) {
        // At most 10 decimal digits keeps v well inside int64 before the range test. "4294967296"
        // has 10 digits and is then refused by the upper bound.
        if (!IsDigit(s[i]) || digits >= 10) return false;
        v = v * 10 + (s[i] - '0');
    }
    if (digits == 0) return false;
    if (negative) v = -v;
    // The range runs from INT32_MIN to UINT32_MAX so that both signed values and unsigned 32-bit
    // patterns pass; callers narrow it further.
    if (v < INT32_MIN || v > int64_t(UINT32_MAX)) return false;
    *value = v;
    return true;
}

bool AsmParseIndex(const char* text, size_t length, int* value) {
    // At most nine digits keeps v below 10^9, so the int cannot overflow.
    if (length == 0 || length > 9) return false;
    int v = 0;
    for (size_t i = 0; i < length; ++i) {
        if (!IsDigit(text[i])) return false;
        v = v * 10 + (text[i] - '0');
    }
    *value = v;
    return true;
}

uint32_t AsmFloatBits(float value) {
    uint32_t bits;
    // Copies the float's bit pattern into an integer without a pointer cast; 1.0f gives
    // 0x3F800000.
    memcpy(&bits, &value, 4);
    return bits;
}

void AsmAppendDword(std::vector<uint8_t>& bytes, uint32_t value) {
    // Bytes are appended least significant first whatever the host order: 0x12345678 appends 78 56
    // 34 12.
    bytes.push_back(uint8_t(value));
    bytes.push_back(uint8_t(value >> 8));
    bytes.push_back(uint8_t(value >> 16));
    bytes.push_back(uint8_t(value >> 24));
}
