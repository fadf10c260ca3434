// The kit's log: our own formatter (wide %s), the line-break rule, the file, the hook, threads,
// and the on-screen log ring.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/kit_log.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// The process id goes into the temporary file name so that test runs happening at the same time in
// separate processes each get their own log file.
unsigned long process_id() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
}

// Opened in binary mode so the bytes are compared exactly as written, with no translation of line
// breaks.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// From C++20 on, u8string returns a std::u8string of char8_t, so its bytes are copied into a
// std::string. Before C++20 it is a std::string already.
std::string utf8_of(const fs::path& path) {
#if __cplusplus > 201703L
    auto s = path.u8string();
    return std::string(s.begin(), s.end());
#else
    return path.u8string();
#endif
}

// The log hook. The context is the fixture's texts vector given in SetUp, and each call appends
// one text to it.
void capture(const char* text, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back(text);
}

// Sends the log to a private temporary file and records every text through the hook.
class KitLog : public ::testing::Test {
protected:
    void SetUp() override {
        path = fs::temp_directory_path() / ("kit_log_test_" + std::to_string(process_id()) + ".log");
        // A file left over from an earlier run is removed, so the lazy-open test can rely on no
        // file existing before the first text.
        fs::remove(path);
        kit_log_set_file_path(utf8_of(path).c_str());
        kit_log_set_hook(capture, &texts);
    }
    void TearDown() override {
        // The hook is cleared because it points into this fixture's vector. Other tests in this
        // document log without a fixture, after this object is destroyed.
        kit_log_set_hook(nullptr, nullptr);
        // A null path restores the default log location.
        kit_log_set_file_path(nullptr);
        fs::remove(path);
    }
    fs::path path;
    std::vector<std::string> texts;
};

// One formatter case: the UTF-8 text expected at the hook, paired with the call that should
// produce it.
struct FormatCase {
    const char* expected;
    std::function<void()> call;
};

#define CASE(expected, ...) \
    FormatCase { expected, [] { kit_log_printf(__VA_ARGS__); } }

TEST_F(KitLog, FormatterTable) {
    // A high surrogate followed by 'a', with no low surrogate after it. Its expected output is the
    // replacement character's bytes, then "a".
    static const KitWChar loneHigh[] = {0xD83D, u'a', 0};
    const FormatCase cases[] = {
        CASE("n=-5 7 4294967295", "n=%d %i %u", -5, 7, 4294967295u),
        CASE("ff FF 0xff 000000FF 17", "%x %X %#x %08X %o", 255, 255, 255, 255, 15),
        CASE("-2000000000 -1234567890123 18446744073709551615", "%ld %lld %zu", -2000000000L, -1234567890123LL,
             SIZE_MAX),
        CASE("-1 255 65535", "%hhd %hhu %hu", 255, 255, 65535),
        CASE("[   42][42   ][00042][+42][ 42][  7][-7  ]", "[%5d][%-5d][%05d][%+d][% d][%*d][%-*d]", 42, 42, 42, 42,
             42, 3, 7, 4, -7),
        CASE("3.142 2.500000 0.0001 1e-05 1.5e+10 2.50e+00 [  3.14][3.14  ]", "%.3f %f %g %g %g %.2e [%6.2f][%-6.2f]",
             3.14159, 2.5, 0.0001, 0.00001, 1.5e10, 2.5, 3.14159, 3.14159),
        CASE("0x1234 0x0 [    0xff]", "%p %p [%8p]", reinterpret_cast<void*>(0x1234), nullptr,
             reinterpret_cast<void*>(0xff)),
        CASE("A\xE8\xA1\xA8\xF0\x9F\x98\x80  z", "%c%c%c%3hc", 'A', 0x8868, 0x1F600, 'z'),
        CASE("100% done", "100%% done"),
        // %s is wide: Japanese, a surrogate pair, an unpaired surrogate.
        CASE("\xE8\xA1\xA8\xE7\xA4\xBA.mv1", "%s", u"表示.mv1"),
        CASE("\xF0\x9F\x98\x80x", "%s", u"\U0001F600x"),
        CASE("\xEF\xBF\xBD" "a", "%s", loneHigh),
        CASE("[  \xE8\xA1\xA8\xE7\xA4\xBA][\xE8\xA1\xA8\xE7\xA4\xBA  ][\xE8\xA1\xA8][][\xF0\x9F\x98\x80]",
             "[%4s][%-4s][%.1s][%.1s][%.2s]", u"表示", u"表示", u"表示", u"\U0001F600", u"\U0001F600"),
        CASE("narrow \xC3\xBC [ab]", "%hs [%.2hs]", "narrow \xC3\xBC", "abc"),
        CASE("wide via l: \xE8\xA1\xA8", "wide via l: %ls", u"表"),
        CASE("(null) (null)", "%s %hs", static_cast<const KitWChar*>(nullptr), static_cast<const char*>(nullptr)),
        CASE("Model File Open Error : C:\\m\\\xE8\xA1\xA8.mv1", "Model File Open Error : %s", u"C:\\m\\表.mv1"),
        CASE("\xE3\x83\xA2\xE3\x83\x87\xE3\x83\xAB 64 byte", "モデル %d byte", 64),
        CASE("odd %y stays", "odd %y stays"),
    };
    // Each case must reach the hook as exactly one text. The expected text gets "\n" added because
    // kit_log_printf appends one line break when the result has none.
    for (const FormatCase& c : cases) {
        texts.clear();
        c.call();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0], std::string(c.expected) + "\n");
    }
}

// kit_log_printf adds a break only when one is missing, so an empty format gives "\n".
// kit_log_text passes text through unchanged, even an empty one. That empty text still reaches the
// hook but adds nothing to the file.
TEST_F(KitLog, PrintfEndsWithExactlyOneLineBreakAndTextIsVerbatim) {
    kit_log_printf("no break");
    kit_log_printf("has break\n");
    kit_log_printf("%s", u"from argument\n");
    kit_log_printf("");
    kit_log_text("part one, ");
    kit_log_text("part two\n");
    kit_log_text("");
    const std::vector<std::string> expected = {"no break\n", "has break\n", "from argument\n", "\n",
                                               "part one, ", "part two\n", ""};
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(read_file(path), "no break\nhas break\nfrom argument\n\npart one, part two\n");
}

// No file exists until the first text. After kit_log_close, the next text reopens the file and
// appends to it. Setting the path again starts the file over.
TEST_F(KitLog, FileIsOpenedLazilyAndAppendedAfterClose) {
    EXPECT_EQ(std::string(kit_log_file_path()), utf8_of(path));
    EXPECT_FALSE(fs::exists(path)) << "no text yet, so no file";
    kit_log_printf("first %s", u"表");
    EXPECT_EQ(read_file(path), "first \xE8\xA1\xA8\n") << "flushed per text";
    kit_log_close();
    kit_log_printf("after close");
    EXPECT_EQ(read_file(path), "first \xE8\xA1\xA8\nafter close\n");

    // Setting the path again starts a new log.
    kit_log_set_file_path(utf8_of(path).c_str());
    kit_log_printf("fresh");
    EXPECT_EQ(read_file(path), "fresh\n");
}

TEST_F(KitLog, CodePage932TextIsWrittenAsUtf8) {
    kit_log_text_cp932("\x95\x5C\x8E\xA6 ok\n");
    kit_log_text_cp932("\xB1");
    // The expected output keeps the lone byte as a visible backslash escape.
    kit_log_text_cp932("bad \x81");  // a lone lead byte: kept visibly rather than lost
    const std::vector<std::string> expected = {"\xE8\xA1\xA8\xE7\xA4\xBA ok\n", "\xEF\xBD\xB1", "bad \\x81"};
    EXPECT_EQ(texts, expected);
}

TEST_F(KitLog, HookCanBeRemoved) {
    kit_log_printf("seen");
    // Removing the hook stops only the hook. The file still gets the second text.
    kit_log_set_hook(nullptr, nullptr);
    kit_log_printf("not seen");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(read_file(path), "seen\nnot seen\n");
}

TEST_F(KitLog, ThreadsNeverMixTheirTexts) {
    // The hook is removed because pushing into the shared texts vector from eight threads would be
    // unsynchronised. Only the file is checked here.
    kit_log_set_hook(nullptr, nullptr);
    const int threads = 8, lines = 200;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([t] {
            for (int i = 0; i < lines; ++i) kit_log_printf("thread %d line %d %s", t, i, u"表示");
        });
    for (std::thread& w : workers) w.join();

    std::istringstream in(read_file(path));
    std::string line;
    // next[t] is the line number expected next from thread t. Lines must arrive in order per
    // thread, while threads may interleave with each other.
    std::vector<int> next(threads, 0);
    int count = 0;
    while (std::getline(in, line)) {
        int t = -1, i = -1;
        // 64 bytes with %63s leaves room for the terminator.
        char rest[64] = {0};
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d %63s", &t, &i, rest), 3) << line;
        ASSERT_TRUE(t >= 0 && t < threads);
        EXPECT_EQ(i, next[t]++) << "each thread's lines stay in order";
        EXPECT_STREQ(rest, "\xE8\xA1\xA8\xE7\xA4\xBA");
        ++count;
    }
    // 8 threads times 200 lines gives 1600 whole lines, so no text was lost or split.
    EXPECT_EQ(count, threads * lines);
}

TEST(KitLogPath, DefaultIsKitLogBesideTheProgram) {
    // This test uses no fixture, so it sets a null path itself to get the default location.
    kit_log_set_file_path(nullptr);
    const std::string got = kit_log_file_path();
#ifdef _WIN32
    wchar_t module[4096];
    // GetModuleFileNameW returns the number of characters copied, and that count sizes the
    // wstring.
    DWORD n = GetModuleFileNameW(nullptr, module, 4096);
    ASSERT_GT(n, 0u);
    fs::path expected = fs::path(std::wstring(module, n)).parent_path() / "kit.log";
#else
    // /proc/self/exe is the link to the running program on Linux.
    fs::path expected = fs::read_symlink("/proc/self/exe").parent_path() / "kit.log";
#endif
    // The reported UTF-8 path is converted with u8path and compared as paths, not as strings.
    EXPECT_EQ(fs::path(fs::u8path(got)), expected);
}

// ---- on-screen log --------------------------------------------------------------------------

TEST(ScreenLog, KeepsTheLastLinesOldestFirst) {
    // The screen log ring is global and shared between tests, so each test clears it first.
    kit_screen_log_clear();
    EXPECT_EQ(kit_screen_log_line_count(), 0);
    EXPECT_EQ(kit_screen_log_line(0), nullptr);
    for (int i = 0; i < 70; ++i) kit_screen_log_printf("line %d\n", i);
    ASSERT_EQ(kit_screen_log_line_count(), 64);
    EXPECT_STREQ(kit_screen_log_line(0), "line 6");
    EXPECT_STREQ(kit_screen_log_line(63), "line 69");
    EXPECT_EQ(kit_screen_log_line(64), nullptr);
    EXPECT_EQ(kit_screen_log_line(-1), nullptr);
    kit_screen_log_clear();
    EXPECT_EQ(kit_screen_log_line_count(), 0);
}

TEST(ScreenLog, TextsAreCodePage932AndSplitAtLineBreaks) {
    kit_screen_log_clear();
    // "アイコン1読み込み失敗\n" in code page 932: bytes pass through, the break ends the line.
    kit_screen_log_printf("\x83\x41\x83\x43\x83\x52\x83\x93\x31\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x8E\xB8\x94\x73\n");
    kit_screen_log_printf("\x83\x41\x83\x43\x83\x65\x83\x80\x83\x41\x83\x6A\x83\x81\x81\x5B\x83\x56\x83\x87\x83\x93"
                          " modelnum = %d",
                          3);
    // "\r\n" ends "two" with no carriage return kept. "lines" has no break yet still becomes its
    // own line, which brings the total to 5.
    kit_screen_log_printf("two\r\nlines");
    // Here %s takes narrow bytes, unlike the wide %s of kit_log_printf. %5.1f pads 2.3 to "  2.3".
    kit_screen_log_printf("%s|%5.1f", "\x95\x5C", 2.3);
    ASSERT_EQ(kit_screen_log_line_count(), 5);
    EXPECT_STREQ(kit_screen_log_line(0), "\x83\x41\x83\x43\x83\x52\x83\x93\x31\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x8E\xB8\x94\x73");
    EXPECT_STREQ(kit_screen_log_line(1), "\x83\x41\x83\x43\x83\x65\x83\x80\x83\x41\x83\x6A\x83\x81\x81\x5B\x83\x56\x83\x87\x83\x93"
                                         " modelnum = 3");
    EXPECT_STREQ(kit_screen_log_line(2), "two");
    EXPECT_STREQ(kit_screen_log_line(3), "lines");
    EXPECT_STREQ(kit_screen_log_line(4), "\x95\x5C|  2.3");
    kit_screen_log_clear();
}

TEST(ScreenLog, LongLinesAreKeptWhole) {
    kit_screen_log_clear();
    // A 2000-character line must come back as one whole entry, neither cut nor split.
    std::string longText(2000, 'x');
    kit_screen_log_printf("%s", longText.c_str());
    ASSERT_EQ(kit_screen_log_line_count(), 1);
    EXPECT_EQ(std::string(kit_screen_log_line(0)), longText);
    kit_screen_log_clear();
}

}  // namespace
