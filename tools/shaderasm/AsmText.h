// Text handling shared by the Direct3D 9 and shader model 4.0 assemblers: statements with their
// line numbers (comments removed), operand lists, numbers, and the "line N: ..." error record.
// Internal to tools/shaderasm.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct AsmStatement {
    int line = 0;      // 1-based line of the source text
    std::string text;  // comments removed, surrounding white space trimmed, never empty
};

// The first refusal of an assembly run. `line` 0 means the whole text.
struct AsmError {
    int line = 0;
    std::string message;
    bool set = false;
};

// Records the error unless one is already recorded (the first one wins). Always returns false so
// that parsers can `return AsmFail(...)`.
bool AsmFail(AsmError& error, int line, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
std::string AsmErrorText(const AsmError& error);

// Splits text into statements, one per line that holds anything besides white space and
// comments. Comments: "//" and ";" to the end of the line, "/* ... */" (may span lines). Refuses
// a NUL byte, other control characters except tab, CR and LF, and an unterminated block comment.
bool AsmSplitStatements(const char* text, size_t length, std::vector<AsmStatement>& statements, AsmError& error);

std::string AsmTrim(const std::string& text);
// Splits at commas that are not inside (), [] or ||. Each part is trimmed; an empty part is
// refused (returns false), as is an unbalanced bracket.
bool AsmSplitOperands(const std::string& text, std::vector<std::string>& parts);
// Removes every space and tab.
std::string AsmRemoveSpaces(const std::string& text);

// A decimal floating-point literal: optional sign, digits with an optional point, an optional
// exponent. Converted text -> double -> float, as Wine's assembler does, so that both round the
// same way in every case.
bool AsmParseFloat(const std::string& text, float* value);
// A signed decimal integer, or 0x hexadecimal (taken as its 32-bit pattern), within 32 bits.
bool AsmParseInt(const std::string& text, int64_t* value);
// Unsigned decimal digits only ("12"), at most 9 of them.
bool AsmParseIndex(const char* text, size_t length, int* value);

uint32_t AsmFloatBits(float value);
void AsmAppendDword(std::vector<uint8_t>& bytes, uint32_t value);
