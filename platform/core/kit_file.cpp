// File streams and path operations on UTF-16 paths.
//
// Streams are C library FILE objects: _wfopen on Windows; natively the path is converted to UTF-8
// (back-slashes become '/') and opened with fopen. A KitFile is the FILE pointer, 0 for none.
//
// Path operations are lexical and work alike on every platform: both '\\' and '/' separate (model
// files name their textures with back-slashes), a leading "X:" (drive letter and colon) makes a
// path absolute, "." and ".." are folded (".." stops at the root), repeated separators collapse,
// and full paths are written with the platform's own separator ('\\' on Windows, '/' natively).
// A trailing separator of the input is kept. "C:name" counts as "C:\name". On Windows a leading
// single separator means the root of the base folder's drive, and two leading separators start a
// "\\server\share" root; natively a leading separator is the root "/". Only the current directory
// comes from the system. Names compare without case on Windows and exactly natively.
#include "platform/core/kit_file.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/kit_text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <unistd.h>
#endif

// ---------------------------------------------------------------------------------------------
// Internal declarations
// ---------------------------------------------------------------------------------------------

namespace {

#ifdef _WIN32
const char16_t kSeparator = u'\\';
#else
const char16_t kSeparator = u'/';
#endif

struct ParsedPath {
    enum Kind { Relative, Absolute, DriveRooted } kind = Relative;  // DriveRooted: "\x" on Windows
    std::u16string root;                                          // ends with kSeparator when absolute
    std::vector<std::u16string> parts;                            // "." and ".." still in place
    bool trailing = false;                                        // the text ended with a separator
};

inline bool is_separator(char16_t c) {
    return c == u'\\' || c == u'/';
}

inline bool is_drive_letter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

inline FILE* as_stream(KitFile file) {
    return reinterpret_cast<FILE*>(file);
}

// Collects the components of text[from..] into parts.
void split_parts(const std::u16string& text, size_t from, std::vector<std::u16string>& parts) {
    size_t i = from;
    while (i < text.size()) {
        while (i < text.size() && is_separator(text[i])) ++i;
        size_t start = i;
        while (i < text.size() && !is_separator(text[i])) ++i;
        if (i > start) parts.push_back(text.substr(start, i - start));
    }
}

ParsedPath parse_path(const std::u16string& text) {
    ParsedPath p;
    p.trailing = !text.empty() && is_separator(text.back());
    size_t from = 0;
    if (text.size() >= 2 && is_drive_letter(text[0]) && text[1] == u':') {
        p.kind = ParsedPath::Absolute;
        p.root = text.substr(0, 2);
        p.root += kSeparator;
        from = 2;
#ifdef _WIN32
    } else if (text.size() >= 2 && is_separator(text[0]) && is_separator(text[1])) {
        // "\\server\share": the server and share names belong to the root.
        std::vector<std::u16string> names;
        split_parts(text, 2, names);
        p.kind = ParsedPath::Absolute;
        p.root = u"\\\\";
        size_t taken = 0;
        for (; taken < 2 && taken < names.size(); ++taken) p.root += names[taken] + kSeparator;
        p.parts.assign(names.begin() + static_cast<std::ptrdiff_t>(taken), names.end());
        return p;
    } else if (!text.empty() && is_separator(text[0])) {
        p.kind = ParsedPath::DriveRooted;
#else
    } else if (!text.empty() && is_separator(text[0])) {
        p.kind = ParsedPath::Absolute;
        p.root = std::u16string(1, kSeparator);
#endif
    }
    split_parts(text, from, p.parts);
    return p;
}

// Folds "." and ".." of `parts` onto `out`; ".." never climbs above the root.
void fold_parts(const std::vector<std::u16string>& parts, std::vector<std::u16string>& out) {
    for (const std::u16string& part : parts) {
        if (part == u".") continue;
        if (part == u"..") {
            if (!out.empty()) out.pop_back();
            continue;
        }
        out.push_back(part);
    }
}

std::u16string join_path(const std::u16string& root, const std::vector<std::u16string>& parts, bool trailing) {
    std::u16string text = root;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += kSeparator;
        text += parts[i];
    }
    if (trailing && !parts.empty()) text += kSeparator;
    return text;
}

bool copy_out(const std::u16string& text, KitWChar* out, int outChars) {
    if (out == nullptr || outChars <= 0) return false;
    if (text.size() + 1 > static_cast<size_t>(outChars)) {
        out[0] = 0;
        return false;
    }
    std::memcpy(out, text.data(), text.size() * sizeof(KitWChar));
    out[text.size()] = 0;
    return true;
}

bool current_directory(std::u16string& out) {
#ifdef _WIN32
    DWORD need = GetCurrentDirectoryW(0, nullptr);
    if (need == 0) return false;
    std::vector<wchar_t> buffer(need + 1);
    DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n == 0 || n >= buffer.size()) return false;
    out.assign(reinterpret_cast<const char16_t*>(buffer.data()), n);
    return true;
#else
    std::vector<char> buffer(1024);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE || buffer.size() > (1u << 20)) return false;
        buffer.resize(buffer.size() * 2);
    }
    size_t bytes = std::strlen(buffer.data());
    std::vector<KitWChar> wide(bytes + 1);
    if (kit_convert_string_char_code(buffer.data(), KIT_CHARCODE_UTF8, wide.data(),
                                     static_cast<int>(wide.size() * sizeof(KitWChar)), KIT_CHARCODE_UTF16LE) < 0)
        return false;
    out.assign(wide.data());
    return true;
#endif
}

// Root and folded components of the absolute form of `path` against `base` (or the current
// directory). Gives false when the current directory cannot be read.
bool resolve(const std::u16string& path, const KitWChar* base, std::u16string& root,
             std::vector<std::u16string>& parts, bool& trailing) {
    ParsedPath p = parse_path(path);
    trailing = p.trailing;
    parts.clear();
    if (p.kind == ParsedPath::Absolute) {
        root = p.root;
        fold_parts(p.parts, parts);
        return true;
    }
    std::u16string baseText;
    if (base != nullptr) {
        baseText = base;
    } else if (!current_directory(baseText)) {
        return false;
    }
    ParsedPath b = parse_path(baseText);
    if (b.kind != ParsedPath::Absolute) {
        // A relative base folder is itself taken from the current directory.
        bool baseTrailing;
        if (base == nullptr || !resolve(baseText, nullptr, root, parts, baseTrailing)) return false;
    } else {
        root = b.root;
        fold_parts(b.parts, parts);
    }
    if (p.kind == ParsedPath::DriveRooted) parts.clear();  // the base's drive root
    fold_parts(p.parts, parts);
    return true;
}

bool same_name(const std::u16string& a, const std::u16string& b) {
#ifdef _WIN32
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
        if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
        if (x != y) return false;
    }
    return true;
#else
    return a == b;
#endif
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Public functions: streams
// ---------------------------------------------------------------------------------------------

KitFile kit_file_open(const KitWChar* path, int arg1, int arg2, int arg3) {
    (void)arg1, (void)arg2, (void)arg3;
    if (path == nullptr || path[0] == 0) return 0;
#ifdef _WIN32
    FILE* f = _wfopen(reinterpret_cast<const wchar_t*>(path), L"rb");
#else
    std::u16string text(path);
    for (char16_t& c : text)
        if (c == u'\\') c = u'/';
    std::vector<char> utf8(text.size() * 3 + 1);
    if (kit_convert_string_char_code(text.c_str(), KIT_CHARCODE_UTF16LE, utf8.data(), static_cast<int>(utf8.size()),
                                     KIT_CHARCODE_UTF8) < 0)
        return 0;
    FILE* f = std::fopen(utf8.data(), "rb");
#endif
    return reinterpret_cast<KitFile>(f);
}

int kit_file_seek(KitFile file, int64_t offset, int origin) {
    if (file == 0) return -1;
#ifdef _WIN32
    return _fseeki64(as_stream(file), offset, origin) == 0 ? 0 : -1;
#else
    return fseeko(as_stream(file), static_cast<off_t>(offset), origin) == 0 ? 0 : -1;
#endif
}

int64_t kit_file_tell(KitFile file) {
    if (file == 0) return -1;
#ifdef _WIN32
    return _ftelli64(as_stream(file));
#else
    return static_cast<int64_t>(ftello(as_stream(file)));
#endif
}

size_t kit_file_read(void* buffer, size_t size, KitFile file) {
    if (file == 0 || buffer == nullptr || size == 0) return 0;
    return std::fread(buffer, 1, size, as_stream(file));
}

int kit_file_close(KitFile file) {
    if (file == 0) return -1;
    return std::fclose(as_stream(file)) == 0 ? 0 : -1;
}

// ---------------------------------------------------------------------------------------------
// Public functions: paths
// ---------------------------------------------------------------------------------------------

int kit_make_full_path(const KitWChar* path, const KitWChar* baseFolder, KitWChar* out, int outChars) {
    if (out == nullptr || outChars <= 0) return -1;
    out[0] = 0;
    if (path == nullptr) return -1;
    std::u16string root;
    std::vector<std::u16string> parts;
    bool trailing;
    if (!resolve(path, baseFolder, root, parts, trailing)) return -1;
    return copy_out(join_path(root, parts, trailing), out, outChars) ? 0 : -1;
}

int kit_make_relative_path(const KitWChar* path, const KitWChar* baseFolder, KitWChar* out, int outChars) {
    if (out == nullptr || outChars <= 0) return -1;
    out[0] = 0;
    if (path == nullptr) return -1;
    std::u16string pathRoot, baseRoot;
    std::vector<std::u16string> pathParts, baseParts;
    bool pathTrailing, baseTrailing;
    if (!resolve(path, nullptr, pathRoot, pathParts, pathTrailing)) return -1;
    std::u16string base;
    if (baseFolder != nullptr) {
        base = baseFolder;
    } else if (!current_directory(base)) {
        return -1;
    }
    if (!resolve(base, nullptr, baseRoot, baseParts, baseTrailing)) return -1;
    if (!same_name(pathRoot, baseRoot)) return -1;  // other drive or share: no relative form

    size_t common = 0;
    while (common < pathParts.size() && common < baseParts.size() && same_name(pathParts[common], baseParts[common]))
        ++common;
    std::vector<std::u16string> parts;
    for (size_t i = common; i < baseParts.size(); ++i) parts.push_back(u"..");
    for (size_t i = common; i < pathParts.size(); ++i) parts.push_back(pathParts[i]);
    if (parts.empty()) return copy_out(u".", out, outChars) ? 0 : -1;
    return copy_out(join_path(std::u16string(), parts, pathTrailing && common < pathParts.size()), out, outChars)
               ? 0
               : -1;
}

int kit_split_file_path(const KitWChar* path, KitWChar* outFolder, KitWChar* outFileName, KitWChar* outNameNoExt,
                        int outChars) {
    KitWChar* outs[3] = {outFolder, outFileName, outNameNoExt};
    if (outChars > 0)
        for (KitWChar* o : outs)
            if (o != nullptr) o[0] = 0;
    if (path == nullptr || outChars <= 0) return -1;

    // UTF-16 separators and full stops are never part of a surrogate pair, so a plain scan is
    // enough; a colon ends a drive prefix ("C:name").
    std::u16string text(path);
    size_t nameStart = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (is_separator(text[i]) || text[i] == u':') nameStart = i + 1;
    std::u16string name = text.substr(nameStart);
    size_t dot = name.rfind(u'.');
    const std::u16string pieces[3] = {text.substr(0, nameStart), name, dot == std::u16string::npos ? name : name.substr(0, dot)};

    for (int i = 0; i < 3; ++i)
        if (outs[i] != nullptr && pieces[i].size() + 1 > static_cast<size_t>(outChars)) return -1;
    for (int i = 0; i < 3; ++i)
        if (outs[i] != nullptr) copy_out(pieces[i], outs[i], outChars);
    return 0;
}

int kit_get_current_directory(KitWChar* out, int outChars) {
    if (out == nullptr || outChars <= 0) return -1;
    out[0] = 0;
    std::u16string text;
    if (!current_directory(text)) return -1;
    return copy_out(text, out, outChars) ? 0 : -1;
}

// ---------------------------------------------------------------------------------------------
// Public functions: wide strings
// ---------------------------------------------------------------------------------------------

size_t kit_wide_length(const KitWChar* text) {
    if (text == nullptr) return 0;
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

int kit_wide_string_compare(const KitWChar* a, const KitWChar* b) {
    if (a == nullptr || b == nullptr) return a == b ? 0 : (a == nullptr ? -1 : 1);
    size_t i = 0;
    while (a[i] != 0 && a[i] == b[i]) ++i;
    return a[i] < b[i] ? -1 : (a[i] > b[i] ? 1 : 0);
}
