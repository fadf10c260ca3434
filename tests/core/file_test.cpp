// File streams on wide paths and the lexical path operations (full, relative, split), which must
// give the same answers on every platform apart from the separator they write.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/core/kit_file.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// Expectations are written with '/'; full and relative paths use the platform's separator.
std::u16string native(std::u16string text) {
#ifdef _WIN32
    // On Windows each forward slash becomes a backslash, so an expectation such as
    // C:/base/dir/a.txt is compared as C:\base\dir\a.txt; other platforms keep the text exactly as
    // written.
    for (char16_t& c : text)
        if (c == u'/') c = u'\\';
#endif
    return text;
}

// The id goes into the temporary folder's name, so test processes running at the same time each
// get their own folder and do not delete each other's files in SetUp or TearDown.
unsigned long process_id() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
}

// The buffer is filled with '#' so that units the call never wrote are visible in a failure
// message; it has one unit more than the room the call is told it may use. On failure the buffer's
// content is wrapped in <fail:...>, which lets FullPathNeedsRoom check that the call left an empty
// string.
std::u16string full(const std::u16string& path, const KitWChar* base, int room = 1024, int* result = nullptr) {
    std::vector<KitWChar> out(static_cast<size_t>(room) + 1, u'#');
    int r = kit_make_full_path(path.c_str(), base, out.data(), room);
    if (result != nullptr) *result = r;
    return r == 0 ? std::u16string(out.data()) : u"<fail:" + std::u16string(out.data()) + u">";
}

// On failure only the marker <fail> is returned, without the buffer's content; that is why the
// relative table compares its '<' entries as they stand.
std::u16string relative(const std::u16string& path, const std::u16string& base) {
    KitWChar out[512];
    int r = kit_make_relative_path(path.c_str(), base.c_str(), out, 512);
    return r == 0 ? std::u16string(out) : u"<fail>";
}

// Readable failure messages for UTF-16 strings.
std::string show(const std::u16string& text) {
    std::string s;
    for (char16_t c : text) {
        if (c < 0x80) {
            s.push_back(static_cast<char>(c));
        } else {
            char hex[12];
            std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned>(c));
            s += hex;
        }
    }
    return s;
}

// Comparing the shown forms makes gtest print readable text on a mismatch instead of raw char16_t
// values.
#define EXPECT_U16_EQ(a, b) EXPECT_EQ(show(a), show(b))

TEST(KitPath, FullPathTable) {
    // The base has a drive letter even off Windows: the operations are lexical, so C: must act as
    // a root on every platform.
    const KitWChar* base = u"C:/base/dir";
    const struct {
        const char16_t* path;
        const char16_t* expected;
    } cases[] = {
        {u"a.txt", u"C:/base/dir/a.txt"},
        {u"./a/../b.txt", u"C:/base/dir/b.txt"},
        {u"../x", u"C:/base/x"},
        {u"../../../../x", u"C:/x"},  // ".." stops at the root
        {u"sub\\tex\\skin.png", u"C:/base/dir/sub/tex/skin.png"},
        {u"sub//tex\\\\skin.png", u"C:/base/dir/sub/tex/skin.png"},
        {u"D:\\m\\.\\n\\..\\o", u"D:/m/o"},
        {u"d:/lower", u"d:/lower"},
        {u"C:", u"C:/"},
        {u"C:name.x", u"C:/name.x"},
        {u"tex/", u"C:/base/dir/tex/"},  // a trailing separator stays
        {u"a..b/..c/c", u"C:/base/dir/a..b/..c/c"},  // two full stops inside a name are a name
        {u"...", u"C:/base/dir/..."},
        {u"表/表.png", u"C:/base/dir/表/表.png"},
        {u"\U0001F600/a", u"C:/base/dir/\U0001F600/a"},
        {u"", u"C:/base/dir"},
        {u".", u"C:/base/dir"},
        {u"x/..", u"C:/base/dir"},
    };
    // Worked case: ../../../../x from C:/base/dir uses two of the .. to reach C:/; the other two
    // stay at the root, giving C:/x.
    for (const auto& c : cases) EXPECT_U16_EQ(full(c.path, base), native(c.expected)) << show(c.path);

    // A trailing separator on the base does not double the separator before the appended name.
    EXPECT_U16_EQ(full(u"a", u"C:/base/dir/"), native(u"C:/base/dir/a"));
    // The base is normalised too: C:\base\dir\..\other becomes C:/base/other before a is appended.
    EXPECT_U16_EQ(full(u"a", u"C:\\base\\dir\\..\\other"), native(u"C:/base/other/a"));
#ifdef _WIN32
    // The expectation is written with backslashes directly, not through native, since this case
    // runs only on Windows, where a path starting with a separator and no drive takes the base's
    // drive.
    EXPECT_U16_EQ(full(u"/abs/./x/../y", u"D:\\base"), u"D:\\abs\\y");  // root of the base's drive
    // For a \\server\share path the share counts as the root: the two .. remove a and then stop at
    // \\srv\share.
    EXPECT_U16_EQ(full(u"\\\\srv\\share\\a\\..\\..\\b", base), u"\\\\srv\\share\\b");
#else
    // Off Windows a leading '/' is already a full path, so the base is ignored.
    EXPECT_U16_EQ(full(u"/abs/./x/../y", base), u"/abs/y");
    EXPECT_U16_EQ(full(u"a", u"/base//dir/"), u"/base/dir/a");
#endif
}

TEST(KitPath, FullPathFromTheCurrentDirectory) {
    // std::filesystem supplies the independent answer every call below is checked against.
    const std::u16string cwd = fs::current_path().u16string();
    KitWChar out[1024];
    ASSERT_EQ(kit_get_current_directory(out, 1024), 0);
    EXPECT_U16_EQ(std::u16string(out), cwd);

    // A null base stands for the current directory, and an empty path then gives that directory
    // itself.
    EXPECT_U16_EQ(full(u"x.mv1", nullptr), (fs::current_path() / "x.mv1").u16string());
    EXPECT_U16_EQ(full(u"", nullptr), cwd);
    // A relative base folder is taken from the current directory.
    EXPECT_U16_EQ(full(u"x", u"rel\\sub"), (fs::current_path() / "rel" / "sub" / "x").u16string());

    // A buffer of exactly cwd.size() units leaves no room for the terminator, so the call fails
    // and clears the buffer.
    EXPECT_EQ(kit_get_current_directory(out, static_cast<int>(cwd.size())), -1);
    EXPECT_EQ(out[0], 0);
}

TEST(KitPath, FullPathNeedsRoom) {
    int r = 1;
    // C:/b/a is 6 units, so a room of 7 holds it with its terminator, while a room of 6 makes the
    // call return -1 and leave an empty string.
    EXPECT_U16_EQ(full(u"a", u"C:/b", 7, &r), native(u"C:/b/a"));  // 6 characters + terminator
    EXPECT_EQ(r, 0);
    EXPECT_U16_EQ(full(u"a", u"C:/b", 6, &r), u"<fail:>");  // fails and leaves an empty string
    EXPECT_EQ(r, -1);
    KitWChar out[8];
    // A null path and a room of zero are both refused with -1.
    EXPECT_EQ(kit_make_full_path(nullptr, u"C:/b", out, 8), -1);
    EXPECT_EQ(kit_make_full_path(u"a", u"C:/b", out, 0), -1);
}

TEST(KitPath, RelativePathTable) {
    const struct {
        const char16_t* path;
        const char16_t* base;
        const char16_t* expected;
    } cases[] = {
        {u"C:/a/b/c.txt", u"C:/a", u"b/c.txt"},
        {u"C:/a/x.txt", u"C:/a/b/c", u"../../x.txt"},
        {u"C:/a", u"C:/a", u"."},
        {u"C:/a/b/", u"C:/a", u"b/"},
        {u"C:\\a\\.\\b\\..\\c", u"C:/a/", u"c"},
        {u"C:/ab/c", u"C:/a", u"../ab/c"},  // names match whole, not by prefix
        {u"C:/a/表/t.png", u"C:/a/b", u"../表/t.png"},
        {u"D:/x", u"C:/a", u"<fail>"},  // another drive has no relative form
    };
    for (const auto& c : cases) {
        // Entries starting with '<' are failure markers and must not pass through native.
        std::u16string expected = c.expected[0] == u'<' ? std::u16string(c.expected) : native(c.expected);
        EXPECT_U16_EQ(relative(c.path, c.base), expected) << show(c.path) << " from " << show(c.base);
    }
#ifdef _WIN32
    EXPECT_U16_EQ(relative(u"C:/A/x", u"c:/a"), u"x");  // names compare without case on Windows
#endif
}

TEST(KitPath, SplitTable) {
    const struct {
        const char16_t* path;
        const char16_t* folder;
        const char16_t* name;
        const char16_t* stem;
    } cases[] = {
        {u"C:\\dir\\sub\\name.ext", u"C:\\dir\\sub\\", u"name.ext", u"name"},
        {u"name.ext", u"", u"name.ext", u"name"},  // no separator
        {u"noext", u"", u"noext", u"noext"},
        {u"dir/", u"dir/", u"", u""},  // trailing separator
        {u"C:name.x", u"C:", u"name.x", u"name"},  // drive letter and colon
        {u"a.b/c", u"a.b/", u"c", u"c"},  // a full stop in the folder is not an extension
        {u"x/archive.tar.gz", u"x/", u"archive.tar.gz", u"archive.tar"},  // two full stops
        {u"dir\\.hidden", u"dir\\", u".hidden", u""},
        {u"name.", u"", u"name.", u"name"},
        {u"表\\表.png", u"表\\", u"表.png", u"表"},
        {u"\U0001F600/\U0001F600.mv1", u"\U0001F600/", u"\U0001F600.mv1", u"\U0001F600"},
        {u"", u"", u"", u""},
    };
    // Each output buffer has 64 units, far more than any case in the table needs.
    for (const auto& c : cases) {
        KitWChar folder[64], name[64], stem[64];
        ASSERT_EQ(kit_split_file_path(c.path, folder, name, stem, 64), 0) << show(c.path);
        EXPECT_U16_EQ(std::u16string(folder), std::u16string(c.folder)) << show(c.path);
        EXPECT_U16_EQ(std::u16string(name), std::u16string(c.name)) << show(c.path);
        EXPECT_U16_EQ(std::u16string(stem), std::u16string(c.stem)) << show(c.path);
    }
}

TEST(KitPath, SplitOutputsAreOptionalAndBounded) {
    KitWChar name[16];
    // Outputs passed as null are skipped, and only the name is written.
    ASSERT_EQ(kit_split_file_path(u"media\\model.mv1", nullptr, name, nullptr, 16), 0);
    EXPECT_U16_EQ(std::u16string(name), u"model.mv1");

    KitWChar folder[10] = {u'#'}, small[10] = {u'#'};
    // "model.mv1" fits 10 units, the folder "longfolder\\" does not: nothing is written.
    EXPECT_EQ(kit_split_file_path(u"longfolder\\model.mv1", folder, small, nullptr, 10), -1);
    EXPECT_EQ(folder[0], 0);
    EXPECT_EQ(small[0], 0);
    EXPECT_EQ(kit_split_file_path(nullptr, folder, small, nullptr, 10), -1);
}

TEST(KitWide, LengthAndCompare) {
    EXPECT_EQ(kit_wide_length(u""), 0u);
    // Lengths count UTF-16 units: 表 is one and the emoji is two, giving 3.
    EXPECT_EQ(kit_wide_length(u"表\U0001F600"), 3u);
    EXPECT_EQ(kit_wide_string_compare(u"anim", u"anim"), 0);
    EXPECT_NE(kit_wide_string_compare(u"anim", u"anim2"), 0);
    EXPECT_NE(kit_wide_string_compare(u"anim2", u"anim"), 0);
    EXPECT_NE(kit_wide_string_compare(u"Anim", u"anim"), 0);
    // U+FF41 sorts after 'a' because units are compared as unsigned numbers; upper and lower case
    // also differ, as the line above shows.
    EXPECT_LT(kit_wide_string_compare(u"a", u"\uFF41"), 0);  // units compare unsigned
}

// ---- streams --------------------------------------------------------------------------------

// A private folder with a Japanese name holding a 1000-byte file.
class KitFileStreams : public ::testing::Test {
protected:
    void SetUp() override {
        // A Japanese character in the folder name checks that wide paths reach the file system
        // intact.
        fs::path name(u"kit_file_test_表_");
        name += std::to_string(process_id());
        folder = fs::temp_directory_path() / name;
        // Leftovers from an earlier run that stopped before TearDown are removed before the folder
        // is made again.
        fs::remove_all(folder);
        fs::create_directories(folder / "sub");
        // Each byte is i * 7 cut to a char, so neighbouring bytes differ and a read from a wrong
        // offset fails the comparison.
        for (int i = 0; i < 1000; ++i) data.push_back(static_cast<char>(i * 7));
        std::ofstream(folder / fs::path(u"表.bin"), std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
        std::ofstream(folder / "sub" / "tex.png", std::ios::binary) << "png";
    }
    void TearDown() override {
        fs::remove_all(folder);
    }
    fs::path folder;
    std::vector<char> data;
};

TEST_F(KitFileStreams, ReadsAWholeFileTheWayTheLoadersDo) {
    const std::u16string path = (folder / fs::path(u"表.bin")).u16string();
    KitFile f = kit_file_open(path.c_str(), 0, 1, 0);
    ASSERT_NE(f, 0);
    // Seeking to the end and calling tell is how the file size is found: 1000 here.
    ASSERT_EQ(kit_file_seek(f, 0, SEEK_END), 0);
    EXPECT_EQ(kit_file_tell(f), 1000);
    ASSERT_EQ(kit_file_seek(f, 0, SEEK_SET), 0);
    std::vector<char> buffer(1200, 0);
    EXPECT_EQ(kit_file_read(buffer.data(), 1000, f), 1000u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer.begin()));
    EXPECT_EQ(kit_file_read(buffer.data(), 10, f), 0u) << "nothing beyond the end";

    ASSERT_EQ(kit_file_seek(f, -10, SEEK_END), 0);
    // Seeking to 10 before the end and asking for 100 bytes returns only the 10 that remain.
    EXPECT_EQ(kit_file_read(buffer.data(), 100, f), 10u);
    EXPECT_EQ(kit_file_close(f), 0);
}

TEST_F(KitFileStreams, RelativePathsWithEitherSeparatorOpenFromTheCurrentDirectory) {
    const fs::path before = fs::current_path();
    // The current directory is restored before any assertion runs, so a failure cannot leave the
    // process inside the folder that TearDown removes.
    fs::current_path(folder);
    KitFile a = kit_file_open(u"sub\\tex.png");
    KitFile b = kit_file_open(u"sub/tex.png");
    KitFile c = kit_file_open(u"表.bin");
    fs::current_path(before);
    EXPECT_NE(a, 0);
    EXPECT_NE(b, 0);
    EXPECT_NE(c, 0);
    // Only the streams that actually opened are closed.
    for (KitFile f : {a, b, c})
        if (f != 0) kit_file_close(f);
}

TEST_F(KitFileStreams, MissingFilesAndNoFile) {
    EXPECT_EQ(kit_file_open((folder / "missing.mv1").u16string().c_str()), 0);
    EXPECT_EQ(kit_file_open(u""), 0);
    EXPECT_EQ(kit_file_open(nullptr), 0);
    // A high surrogate with no low surrogate after it is not a valid UTF-16 path, and opening it
    // must fail.
    const KitWChar loneSurrogate[] = {u'a', 0xD800, 0};
    EXPECT_EQ(kit_file_open(loneSurrogate), 0);
    char buffer[4];
    // Handle 0 means no file: seek, tell and close report -1, and read returns no bytes.
    EXPECT_EQ(kit_file_seek(0, 0, SEEK_SET), -1);
    EXPECT_EQ(kit_file_tell(0), -1);
    EXPECT_EQ(kit_file_read(buffer, 4, 0), 0u);
    EXPECT_EQ(kit_file_close(0), -1);
}

}  // namespace
