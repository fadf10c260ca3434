// Model loading: splitting the path, loading at once and on the loader threads, and what a failed
// load leaves behind (nothing but a log line: its handle behaves exactly like a deleted one),
// including deletion while a load is queued or running.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "model/ModelInstance.h"
#include "model/ModelLoad.h"
#include "model_test_fixture.h"
#include "mv1_test_image.h"
#include "platform/core/kit_async.h"
#include "platform/core/kit_file.h"

namespace {

namespace fs = std::filesystem;

// Returns the current directory as UTF-16 in a 1024-unit buffer; it is the expected folder for a
// path with no folder part.
std::u16string CurrentDirectory() {
    KitWChar buffer[1024];
    EXPECT_EQ(0, kit_get_current_directory(buffer, 1024));
    return buffer;
}

// Makes `text` a full path; it gives the expected folder for paths that have a folder part, and
// the path that open-error log lines name.
std::u16string FullPath(const std::u16string& text) {
    KitWChar buffer[1024];
    EXPECT_EQ(0, kit_make_full_path(text.c_str(), nullptr, buffer, 1024));
    return buffer;
}

// Each UTF-16 code unit becomes at most three UTF-8 bytes, and a surrogate pair becomes four bytes
// from two units, so `size() * 3 + 1` always leaves room for the terminator. The result feeds
// SCOPED_TRACE and the comparisons with log lines.
std::string Utf8(const std::u16string& text) {
    std::vector<char> out(text.size() * 3 + 1);
    kit_convert_string_char_code(text.c_str(), KIT_CHARCODE_UTF16LE, out.data(), (int)out.size(), KIT_CHARCODE_UTF8);
    return out.data();
}

// The character-code settings are set up before the first split or conversion in this test.
TEST(ModelLoadPath, SplitsIntoNameAndAbsoluteFolder) {
    kit_init_char_code_settings();
    struct Case {
        std::u16string path;
        std::u16string name;
        std::u16string folderText;  // before it is made absolute; empty: the current directory
    };
    // Only the final extension is cut, so "a.b.mv1" keeps "a.b". Both '/' and '\\' separate, and
    // the last separator wins: "dir\\sub.d/name" gives "name" and "dir\\sub.d". A trailing
    // separator leaves an empty name and a folder without that separator. A drive root keeps its
    // separator ("C:\\"), while "C:" alone stays as it is.
    const Case cases[] = {
        {u"media/model1/kv1g.mv1", u"kv1g", u"media/model1"},
        {u"a.b.mv1", u"a.b", u""},
        {u"kv1g", u"kv1g", u""},
        {u"C:kv1g.mv1", u"kv1g", u"C:"},      // the drive keeps its colon
        {u"C:\\kv1g.mv1", u"kv1g", u"C:\\"},  // and its colon with the separator after it
        {u"D:\\models\\x\\", u"", u"D:\\models\\x"},
        {u"dir\\sub.d/name", u"name", u"dir\\sub.d"},
        {u"\U00020BB7/\U00020BB7.mv1", u"\U00020BB7", u"\U00020BB7"},  // surrogate pairs
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.path));
        // The limits are byte counts, halved for two-byte KitWChar units; `sizeof` hands the byte
        // sizes back to the split.
        KitWChar name[MV1_LOAD_NAME_BYTES / 2];
        KitWChar folder[MV1_LOAD_FOLDER_BYTES / 2];
        ASSERT_EQ(0, MV1SplitModelPath(c.path.c_str(), name, sizeof name, folder, sizeof folder));
        EXPECT_EQ(c.name, std::u16string(name));
        // The folder always comes back absolute: an empty folder part means the current directory,
        // and anything else is resolved to a full path.
        EXPECT_EQ(c.folderText.empty() ? CurrentDirectory() : FullPath(c.folderText), std::u16string(folder));
    }

    // A folder part that does not fit its 1024 characters is refused.
    const std::u16string deep = std::u16string(1100, u'f') + u"/model.mv1";
    KitWChar name[MV1_LOAD_NAME_BYTES / 2];
    KitWChar folder[MV1_LOAD_FOLDER_BYTES / 2];
    // With 1100 units, the folder part cannot fit the folder buffer, so the split reports -1
    // instead of cutting the path.
    EXPECT_EQ(-1, MV1SplitModelPath(deep.c_str(), name, sizeof name, folder, sizeof folder));
}

// The globals are saved here and restored at the end, so later tests see them unchanged.
TEST(ModelLoadParams, SnapshotCopiesTheGlobalsAndDefaultsTheBoneLimit) {
    const MV1LoadParams saved = MV1GlobalLoadSettings;
    MV1GlobalLoadSettings.physicsMode = 1;
    // A bone limit of 0 in the globals comes out of the snapshot as 54; a nonzero limit such as 12
    // is copied as it is.
    MV1GlobalLoadSettings.boneLimit = 0;
    // With `stringsPresent` off, the snapshot still gives `p` empty strings, even though `p`
    // starts uninitialised and the global string holds 'x'.
    MV1GlobalLoadSettings.stringsPresent = 0;
    MV1GlobalLoadSettings.otherFormatStrings[0][0] = u'x';
    MV1LoadParams p;
    MV1SnapshotLoadParams(&p);
    EXPECT_EQ(1, p.physicsMode);
    EXPECT_EQ(1.5620697f, p.smoothingAngle);
    EXPECT_EQ(54, p.boneLimit);
    EXPECT_EQ(0, p.otherFormatStrings[0][0]) << "strings only when present";
    MV1GlobalLoadSettings.boneLimit = 12;
    MV1GlobalLoadSettings.stringsPresent = 1;
    MV1SnapshotLoadParams(&p);
    EXPECT_EQ(12, p.boneLimit);
    EXPECT_EQ(u'x', p.otherFormatStrings[0][0]);
    MV1GlobalLoadSettings = saved;
}

class ModelLoadTest : public ModelSystemTest {
protected:
    // Each run gets its own temporary folder, named after the steady clock's tick count. The
    // folder holds a valid triangle, a file no reader accepts, and a file that starts with the MV1
    // signature but is followed by bytes the reader rejects.
    void SetUp() override {
        ModelSystemTest::SetUp();
        folder_ = fs::temp_directory_path() /
                  ("tovaluna_load_" + std::to_string((long long)std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(folder_);
        Write("triangle.mv1", mv1test::Build(mv1test::Triangle()).File());
        Write("notamodel.mv1", std::vector<uint8_t>{'n', 'o', 't', ' ', 'M', 'V', '1', '1', 0, 1, 2, 3});
        Write("damaged.mv1", std::vector<uint8_t>{'M', 'V', '1', '1', 0xff, 0xff, 0xff, 0x7f, 1, 2, 3, 4, 5});
    }
    // Async loading is switched off and queued loads are drained before the base teardown and the
    // folder's removal, so no loader thread is left reading these files or holding handles. The
    // error_code overload keeps a failed removal from throwing.
    void TearDown() override {
        kit_enable_async_loading(0);
        WaitForLoads();
        ModelSystemTest::TearDown();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // The file is written in binary mode so the bytes reach the disk unchanged.
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream out(folder_ / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
    }
    std::string PathOf(const std::string& name) const { return (folder_ / name).string(); }
    std::u16string WidePathOf(const std::string& name) const { return (folder_ / name).u16string(); }

    // Pumps the main-thread jobs until every queued load has returned.
    static bool WaitForLoads() {
        // After 30 seconds this gives up and returns false, so a stuck load fails the caller's
        // ASSERT instead of hanging the test. The 1 ms sleep keeps the loop from spinning at full
        // speed.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (kit_get_async_load_count() > 0) {
            if (std::chrono::steady_clock::now() > until) return false;
            kit_pump_main_thread_jobs();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    static int LiveModels() {
        const KitHandleTable* t = kit_handle_table(KIT_HANDLE_TYPE_MODEL);
        return t && t->isSetUp ? t->liveCount : 0;
    }
    // `rfind(prefix, 0) == 0` is a starts-with test; it only looks for the prefix at position 0.
    int LogLinesStartingWith(const std::string& prefix) const {
        int n = 0;
        for (const std::string& line : log) n += line.rfind(prefix, 0) == 0;
        return n;
    }

    // What every model operation answers for a handle; a failed load and a deleted handle must
    // answer alike.
    static std::vector<int> Answers(HandleValue h) {
        const KitVector v = {1.0f, 2.0f, 3.0f};
        // A braced initialiser list is evaluated left to right, so every query runs before the
        // final `kit_delete_handle`. Calling this therefore deletes `h` as its last step.
        return {MV1CountMaterials(h),
                MV1PlaceModel(h, &v),
                MV1SetModelEulerAngles(h, &v),
                MV1SetOutlineThickness(h, 0, 2.0f),
                MV1SetOutlineMinPixels(h, 0, 2.0f),
                MV1GetModelBaseHandle(h),
                MV1GetModelRecord(h) != nullptr,
                kit_get_handle_record(h, KIT_HANDLE_TYPE_MODEL) != nullptr,
                kit_delete_handle(h)};
    }

    fs::path folder_;
};

// The base takes its name from the file name minus the extension, and a successful load writes no
// log line.
TEST_F(ModelLoadTest, LoadsAtOnceIntoAReadyInstance) {
    HandleValue h = MV1CreateModelFromFile(PathOf("triangle.mv1").c_str());
    ASSERT_GE(h, 0) << (log.empty() ? std::string("no log line") : log.back());
    Model* model = MV1GetModelRecord(h);
    ASSERT_NE(nullptr, model);
    ASSERT_NE(nullptr, model->base);
    EXPECT_EQ(1, MV1CountMaterials(h));
    EXPECT_EQ(0, kit_wide_string_compare(u"triangle", model->base->name));
    EXPECT_EQ(1, model->base->refCount);
    EXPECT_TRUE(log.empty());
}

// Only the first line of the log entry is compared; it must name the missing file by its full
// path.
TEST_F(ModelLoadTest, FailedLoadsAtOnceLeaveNoHandle) {
    const std::u16string missing = WidePathOf("missing.mv1");
    EXPECT_EQ(-1, MV1CreateModelFromFile(PathOf("missing.mv1").c_str()));
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ("Model File Open Error : " + Utf8(FullPath(missing)), log[0].substr(0, log[0].find('\n')));

    // A file that no reader takes: no message of its own.
    EXPECT_EQ(-1, MV1CreateModelFromFile(PathOf("notamodel.mv1").c_str()));
    EXPECT_EQ(1u, log.size());
    EXPECT_EQ(0, LiveModels());
    EXPECT_EQ(0, LiveBases());

    // No path, or a folder too long for its buffer: refused before any handle is made.
    EXPECT_EQ(-1, MV1CreateModelFromFile(nullptr));
    EXPECT_EQ(-1, MV1CreateModelFromFile(""));
    const std::string deep = std::string(1100, 'f') + "/model.mv1";
    EXPECT_EQ(-1, MV1CreateModelFromFile(deep.c_str()));
    EXPECT_EQ(2, LogLinesStartingWith("Model File Open Error : "));
    EXPECT_EQ(0, LiveModels());
}

// The 600-character name is longer than 512 units, so the whole name must appear in the error line
// to show the path was not cut short.
TEST_F(ModelLoadTest, ALongNarrowPathIsConvertedWhole) {
    // More than 512 code units: the wide path takes a buffer of its own and is not cut.
    const std::string name = std::string(600, 'n') + ".mv1";
    const std::string path = "missing/" + name;
    EXPECT_EQ(-1, MV1CreateModelFromFile(path.c_str()));
    ASSERT_EQ(1u, log.size());
    EXPECT_NE(std::string::npos, log[0].find(name)) << log[0];
}

// Once the queue drains, both the instance and the base it read report an async load count of
// zero.
TEST_F(ModelLoadTest, QueuedLoadEndsInAReadyInstance) {
    kit_enable_async_loading(1);
    HandleValue h = MV1CreateModelFromFile(PathOf("triangle.mv1").c_str());
    kit_enable_async_loading(0);
    ASSERT_GE(h, 0);
    ASSERT_TRUE(WaitForLoads());
    Model* model = MV1GetModelRecord(h);
    ASSERT_NE(nullptr, model) << (log.empty() ? std::string("no log line") : log.back());
    EXPECT_EQ(1, MV1CountMaterials(h));
    EXPECT_EQ(0, model->header.asyncLoadCount);
    ModelBase* base = model->base;
    ASSERT_NE(nullptr, base);
    EXPECT_EQ(0, base->header.asyncLoadCount) << "the base's own loading state ended too";
    EXPECT_TRUE(log.empty());
}

// As the baseline, the good handle is deleted explicitly; Answers then deletes it once more. The
// two failed handles must give the same answers as that deleted handle, including
// MV1CountMaterials returning -1.
TEST_F(ModelLoadTest, FailedQueuedLoadsBehaveExactlyLikeDeletedHandles) {
    kit_enable_async_loading(1);
    HandleValue missing = MV1CreateModelFromFile(PathOf("missing.mv1").c_str());
    HandleValue unreadable = MV1CreateModelFromFile(PathOf("notamodel.mv1").c_str());
    HandleValue good = MV1CreateModelFromFile(PathOf("triangle.mv1").c_str());
    kit_enable_async_loading(0);
    ASSERT_GE(missing, 0);
    ASSERT_GE(unreadable, 0);
    ASSERT_GE(good, 0);
    ASSERT_TRUE(WaitForLoads());

    // Only the missing file reports itself, in the loader's words.
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ("Model File Open Error : " + Utf8(FullPath(WidePathOf("missing.mv1"))), log[0].substr(0, log[0].find('\n')));

    ASSERT_NE(nullptr, MV1GetModelRecord(good));
    ASSERT_EQ(0, kit_delete_handle(good));
    const std::vector<int> deleted = Answers(good);
    EXPECT_EQ(deleted, Answers(missing));
    EXPECT_EQ(deleted, Answers(unreadable));
    EXPECT_EQ(-1, deleted.front());
    EXPECT_EQ(0, LiveModels());
    EXPECT_EQ(0, LiveBases());
}

// The damaged file is opened, but the read fails on the loader thread; its log line comes from the
// reader, and the handle and any base are gone.
TEST_F(ModelLoadTest, AnMV1FileThatFailsToReadInTheBackgroundTakesItsHandle) {
    kit_enable_async_loading(1);
    HandleValue h = MV1CreateModelFromFile(PathOf("damaged.mv1").c_str());
    kit_enable_async_loading(0);
    ASSERT_GE(h, 0);
    ASSERT_TRUE(WaitForLoads());
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ(0u, log[0].rfind("MV1 LoadModel Error : ", 0)) << log[0];
    EXPECT_EQ(nullptr, kit_get_handle_record(h, KIT_HANDLE_TYPE_MODEL));
    EXPECT_EQ(0, LiveModels());
    EXPECT_EQ(0, LiveBases());
}

// Both modes are tried. A direct load returns -1, while a queued load returns a handle that is
// gone once the queue drains. Either way, exactly one MV1MakeModel line names the file, and
// allocation failure is switched off again before the checks.
TEST_F(ModelLoadTest, InstanceThatCannotBeMadeAfterAGoodReadIsReportedAndItsBaseFreed) {
    const std::string expected = "MV1MakeModel Error : " + Utf8(FullPath(WidePathOf("triangle.mv1")));
    for (int async : {0, 1}) {
        SCOPED_TRACE(async);
        log.clear();
        kit_memory_fail_from("ModelInstance.cpp");  // the instance's own block
        kit_enable_async_loading(async);
        HandleValue h = MV1CreateModelFromFile(PathOf("triangle.mv1").c_str());
        kit_enable_async_loading(0);
        if (async) {
            ASSERT_GE(h, 0);
            ASSERT_TRUE(WaitForLoads());
            EXPECT_EQ(nullptr, kit_get_handle_record(h, KIT_HANDLE_TYPE_MODEL));
        } else {
            EXPECT_EQ(-1, h);
        }
        kit_memory_fail_from(nullptr);
        ASSERT_EQ(1u, log.size());
        EXPECT_EQ(expected, log[0].substr(0, log[0].find('\n')));
        EXPECT_EQ(0, LiveModels());
        EXPECT_EQ(0, LiveBases()) << "the base no instance holds went with the failure";
    }
}

// Forty loads of the same file each read their own ModelBase, so every refCount is 1 and
// MV1DeleteAllModels frees all forty bases.
TEST_F(ModelLoadTest, ManyQueuedLoadsAtOnce) {
    const int count = 40;
    std::vector<HandleValue> handles;
    kit_enable_async_loading(1);
    for (int i = 0; i < count; ++i) handles.push_back(MV1CreateModelFromFile(PathOf("triangle.mv1").c_str()));
    kit_enable_async_loading(0);
    ASSERT_TRUE(WaitForLoads());
    for (HandleValue h : handles) {
        Model* model = MV1GetModelRecord(h);
        ASSERT_NE(nullptr, model);
        EXPECT_EQ(1, model->base->refCount) << "each load reads its own ModelBase";
    }
    EXPECT_EQ(count, LiveModels());
    EXPECT_EQ(count, LiveBases());
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(0, MV1DeleteAllModels());
    EXPECT_EQ(0, LiveBases()) << "each base went with its instance";
}

#ifndef _WIN32
// A named pipe that loads block on while they open it, until the gate opens (or a watchdog does).
// The loader then cannot measure the pipe and fails the load with its memory message.
class PipeGate {
public:
    // The writer thread waits until Open() is called or 20 seconds pass, and records which one
    // happened. Its blocking write-side open is what releases every reader stuck opening the pipe.
    // It keeps the write end open until close_ is set.
    explicit PipeGate(const fs::path& path) : path_(path) {
        EXPECT_EQ(0, mkfifo(path.c_str(), 0600));
        writer_ = std::thread([this] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!open_.load() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            watchdogFired_ = !open_.load();
            int fd = ::open(path_.c_str(), O_WRONLY);  // every blocked open for reading goes on now
            while (!close_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (fd >= 0) ::close(fd);
        });
    }
    // Both flags are set so the writer stops waiting. The non-blocking read-side open lets the
    // writer's blocking write-side open return even if no loader ever opened the pipe. The join
    // comes before this descriptor is closed, so the reader end stays open until the writer has
    // got past its open.
    ~PipeGate() {
        open_ = true;
        close_ = true;
        // Unblocks the writer's own open if no reader ever came.
        int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
        writer_.join();
        if (fd >= 0) ::close(fd);
    }
    void Open() { open_ = true; }
    bool WatchdogFired() const { return watchdogFired_; }

private:
    fs::path path_;
    std::thread writer_;
    std::atomic<bool> open_{false}, close_{false};
    bool watchdogFired_ = false;
};

// The 100 ms sleeps put the loader inside its blocked open before the checks, and open the gate
// only while the main thread is already waiting in kit_delete_handle. That delete must wait for
// the read to end rather than deadlock. Exactly one memory error line then shows the read ran
// once.
TEST_F(ModelLoadTest, DeletingARunningLoadWaitsForItAndTheHandleGoesOnce) {
    PipeGate gate(folder_ / "pipe.mv1");
    kit_enable_async_loading(1);
    HandleValue h = MV1CreateModelFromFile(PathOf("pipe.mv1").c_str());
    kit_enable_async_loading(0);
    ASSERT_GE(h, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the loader is in the open now
    // Until the read ends, the handle exists but every model operation refuses it.
    EXPECT_NE(nullptr, kit_get_handle_record(h, KIT_HANDLE_TYPE_MODEL));
    EXPECT_EQ(nullptr, MV1GetModelRecord(h));
    EXPECT_EQ(-1, MV1CountMaterials(h));
    const KitVector v = {1.0f, 0.0f, 0.0f};
    EXPECT_EQ(-1, MV1PlaceModel(h, &v));
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        gate.Open();
    });
    EXPECT_EQ(0, kit_delete_handle(h)) << "the delete waits for the read, whose own delete is refused";
    opener.join();
    ASSERT_TRUE(WaitForLoads());
    EXPECT_EQ(nullptr, kit_get_handle_record(h, KIT_HANDLE_TYPE_MODEL));
    EXPECT_EQ(1, LogLinesStartingWith("Model File Memory Alloc Error : "));
    EXPECT_EQ(0, LiveModels());
}

// The 300 ms sleep lets the 32 pipe loads reach their blocking open before the triangle load is
// queued; the load count of 33 takes in all of them. Deleting the queued load drops the count to
// 32 at once, without waiting for any loader.
TEST_F(ModelLoadTest, DeletingAQueuedLoadRemovesItBeforeItRuns) {
    // Every loader thread blocks on the pipe; one more load stays in the queue.
    PipeGate gate(folder_ / "pipe.mv1");
    const int loaders = 32;
    std::vector<HandleValue> blocked;
    kit_enable_async_loading(1);
    for (int i = 0; i < loaders; ++i) blocked.push_back(MV1CreateModelFromFile(PathOf("pipe.mv1").c_str()));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    HandleValue queued = MV1CreateModelFromFile(PathOf("triangle.mv1").c_str());
    kit_enable_async_loading(0);
    ASSERT_GE(queued, 0);
    EXPECT_EQ(loaders + 1, kit_get_async_load_count());

    EXPECT_EQ(0, kit_delete_handle(queued)) << "returns without waiting for a loader";
    EXPECT_EQ(nullptr, kit_get_handle_record(queued, KIT_HANDLE_TYPE_MODEL));
    EXPECT_EQ(loaders, kit_get_async_load_count());
    gate.Open();
    ASSERT_TRUE(WaitForLoads());
    EXPECT_FALSE(gate.WatchdogFired());

    // The blocked loads failed on the pipe and took their handles with them; the removed one never
    // ran, so it made no ModelBase.
    EXPECT_EQ(loaders, LogLinesStartingWith("Model File Memory Alloc Error : "));
    for (HandleValue h : blocked) EXPECT_EQ(nullptr, kit_get_handle_record(h, KIT_HANDLE_TYPE_MODEL));
    EXPECT_EQ(0, LiveModels());
    EXPECT_EQ(0, LiveBases());
}
#endif

}  // namespace
