// The model shader code set-up on the real stored packages: one unpack for threads that set up
// together, a tear-down and a second set-up without a second text unpack, no set-up without a
// back-end, an allocation failure retried, Direct3D 9 blocks unpacked only when a lookup needs
// them, small hand-made packages (shared programs, empty slots, damage refused), every slot's code
// read back whole, and the Direct3D 9 light-combination numbering.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "model/ModelLz.h"
#include "model/draw/ModelDispatch.h"
#include "model/draw/ModelShaderCode.h"
#include "model/draw/ModelShaderSelect.h"
#include "platform/core/kit_graphics_state.h"
#include "platform/core/kit_log.h"
#include "platform/core/kit_memory.h"

namespace {

// One row per back-end: its set-up and tear-down, its shared state, its slot count, the name its
// log lines start with, its stored package bytes and a pointer to its stored LZ length, which the
// damage test saves and restores.
struct Backend {
    const char* name;
    int (*setup)(void);
    void (*release)(void);
    MV1ShaderCodeState* state;
    int slotCount;
    const char* setupName;
    char* stored;
    int* lzLength;
};

const Backend kBackends[] = {
    {"Direct3D 9", MV1_D3D9_SetupShaderCode, MV1_D3D9_ReleaseShaderCode, &MV1_D3D9_ShaderCode, MV1_D3D9_SHADER_SLOT_COUNT,
     "MV1_D3D9_SetupShaderCode", MV1_D3D9_ShaderPackage, &MV1_D3D9_ShaderPackageLzLength},
    {"Direct3D 11", MV1_D3D11_SetupShaderCode, MV1_D3D11_ReleaseShaderCode, &MV1_D3D11_ShaderCode, MV1_D3D11_SHADER_SLOT_COUNT,
     "MV1_D3D11_SetupShaderCode", MV1_D3D11_ShaderPackage, &MV1_D3D11_ShaderPackageLzLength},
};

// Direct3D 9 code comes through the lookup that unpacks the slot's block on first need; Direct3D
// 11 code is read from the slot table the set-up fills.
const uint8_t* SlotCode(const Backend& b, int slot) {
    return b.slotCount == MV1_D3D9_SHADER_SLOT_COUNT ? MV1_D3D9_ShaderSlotCodeOf(slot) : MV1_D3D11_ShaderSlotCode[slot].code;
}

MV1ShaderPackage* PackageOf(const Backend& b) {
    return b.slotCount == MV1_D3D9_SHADER_SLOT_COUNT ? &MV1_D3D9_ShaderPackageIndex : &MV1_D3D11_ShaderPackageIndex;
}

// The slot's program number in the index (0 for an empty slot).
int ProgramOf(const Backend& b, int slot) {
    // Two bytes per slot, little-endian.
    const uint8_t* at = PackageOf(b)->programOf + 2 * slot;
    return at[0] | at[1] << 8;
}

// 64-bit FNV-1a hash, used to compare slot code across two set-ups without keeping copies of it.
uint64_t Fnv(const uint8_t* p, int n) {
    uint64_t h = 1469598103934665603ull;
    for (int i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// memcpy reads a possibly unaligned 32-bit word in host byte order.
uint32_t Word(const uint8_t* p) {
    uint32_t w;
    memcpy(&w, p, 4);
    return w;
}

// The log lines written while it lives.
struct LogCapture {
    // Copying is deleted because the hook holds this object's address, and the destructor sets the
    // hook to null.
    LogCapture() { kit_log_set_hook(&LogCapture::Add, this); }
    ~LogCapture() { kit_log_set_hook(nullptr, nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    // The context is the capture that installed the hook.
    static void Add(const char* text, void* context) { static_cast<LogCapture*>(context)->lines.push_back(text); }
    std::vector<std::string> lines;
};

// Every test starts and ends with both back-ends torn down, so that each counts its own blocks.
class ModelShaderPackageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Releasing first puts both back-ends in their torn-down state, so the live block count
        // taken next is the base each test must return to.
        for (const Backend& b : kBackends) b.release();
        baseBlocks_ = kit_memory_live_blocks();
    }
    void TearDown() override {
        for (const Backend& b : kBackends) b.release();
        // Disarms any allocation failure a test left set before the leak check.
        kit_memory_fail_next(0);
        kit_memory_fail_after(-1);
        EXPECT_EQ(baseBlocks_, kit_memory_live_blocks());
    }
    size_t baseBlocks_ = 0;
    LogCapture log_;
};

TEST_F(ModelShaderPackageTest, ThreadsSettingUpTogetherUnpackOnceAndAllSeeReady) {
    for (const Backend& b : kBackends) {
        SCOPED_TRACE(b.name);
        const size_t before = kit_memory_live_blocks();
        std::atomic<int> waiting{0}, ready{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) {
            // Each thread counts itself in and spins until all four have, so the set-ups overlap
            // as closely as possible.
            threads.emplace_back([&] {
                waiting++;
                while (waiting.load() < 4) std::this_thread::yield();
                if (b.setup() == 1) ready++;
            });
        }
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(4, ready.load());
        EXPECT_EQ(1, b.state->ready.load());
        EXPECT_EQ(1, b.state->textUnpacked);
        // Four concurrent set-ups leave exactly one new live block.
        EXPECT_EQ(before + 1, kit_memory_live_blocks()) << "one unpacked buffer";
    }
}

TEST_F(ModelShaderPackageTest, SetUpAgainAfterTearDownWithoutASecondTextUnpack) {
    for (const Backend& b : kBackends) {
        SCOPED_TRACE(b.name);
        ASSERT_EQ(1, b.setup());
        std::vector<uint64_t> codes;
        for (int i = 0; i < b.slotCount; ++i) {
            int size = 0;
            const uint8_t* code = MV1ShaderPackageCode(PackageOf(b), i, &size);
            // Empty slots record 0; the others record the code's hash mixed with its size.
            codes.push_back(code ? Fnv(code, size) ^ uint64_t(size) : 0);
        }
        b.release();
        EXPECT_EQ(0, b.state->ready.load());
        EXPECT_EQ(nullptr, b.state->buffer);
        EXPECT_EQ(nullptr, PackageOf(b)->buffer);
        EXPECT_EQ(1, b.state->textUnpacked) << "the text unpack happens once per run";
        // The stored package is in its LZ form now: unpacking its text again would fail the set-up.
        ASSERT_EQ(1, b.setup());
        for (int i = 0; i < b.slotCount; ++i) {
            int size = 0;
            const uint8_t* code = MV1ShaderPackageCode(PackageOf(b), i, &size);
            ASSERT_EQ(codes[size_t(i)], code ? Fnv(code, size) ^ uint64_t(size) : 0) << "slot " << i;
        }
    }
}

TEST_F(ModelShaderPackageTest, Direct3D9BlocksAreUnpackedWhenALookupFirstNeedsThem) {
    const Backend& b = kBackends[0];
    const size_t before = kit_memory_live_blocks();
    ASSERT_EQ(1, b.setup());
    // After set-up only one new block is live, and every blockCode pointer is still null.
    EXPECT_EQ(before + 1, kit_memory_live_blocks()) << "the set-up unpacks the index only";
    const MV1ShaderPackage& p = MV1_D3D9_ShaderPackageIndex;
    for (int k = 0; k < p.blockCount; ++k) ASSERT_EQ(nullptr, p.blockCode[k]);

    // Two slots that share a program: one block, one code.
    const int toon = MV1_D3D9_ShaderSlot(MV1_D3D9_PS_VERTEX_LIGHT_TOON, 3848);
    int other = -1;
    for (int i = 0; i < MV1_D3D9_SHADER_SLOT_COUNT && other < 0; ++i) {
        if (i != toon && ProgramOf(b, i) == ProgramOf(b, toon)) other = i;
    }
    ASSERT_GE(other, 0) << "some other slot holds the same program";
    EXPECT_EQ(1, MV1_D3D9_ShaderSlotHasCode(toon));
    EXPECT_EQ(before + 1, kit_memory_live_blocks()) << "asking whether a slot has code unpacks nothing";

    // The next allocation, the block's buffer, fails, so this lookup returns null and a later one
    // must try again.
    kit_memory_fail_next(1);
    EXPECT_EQ(nullptr, MV1_D3D9_ShaderSlotCodeOf(toon)) << "no memory for the block";
    const uint8_t* code = MV1_D3D9_ShaderSlotCodeOf(toon);
    ASSERT_NE(nullptr, code) << "the next lookup tries again";
    EXPECT_EQ(before + 2, kit_memory_live_blocks());
    // The other slot finds the block already unpacked and gets the same pointer.
    EXPECT_EQ(code, MV1_D3D9_ShaderSlotCodeOf(other));
    EXPECT_EQ(before + 2, kit_memory_live_blocks()) << "a block is unpacked once";

    // Empty slots, slots out of range and a torn-down package have no code.
    const int empty = MV1_D3D9_ShaderSlot(MV1_D3D9_PS_MODE2, 0);
    // The empty slot holds program 0; -1 and the slot count fall outside the table.
    for (int slot : {empty, -1, int(MV1_D3D9_SHADER_SLOT_COUNT)}) {
        EXPECT_EQ(0, MV1_D3D9_ShaderSlotHasCode(slot)) << slot;
        EXPECT_EQ(nullptr, MV1_D3D9_ShaderSlotCodeOf(slot)) << slot;
    }
    b.release();
    EXPECT_EQ(before, kit_memory_live_blocks()) << "the tear-down frees the unpacked blocks";
    EXPECT_EQ(0, MV1_D3D9_ShaderSlotHasCode(toon));
    EXPECT_EQ(nullptr, MV1_D3D9_ShaderSlotCodeOf(toon));
}

TEST_F(ModelShaderPackageTest, AllocationFailureFailsTheSetUpAndTheNextCallTriesAgain) {
    for (const Backend& b : kBackends) {
        SCOPED_TRACE(b.name);
        kit_memory_fail_next(1);
        EXPECT_EQ(0, b.setup());
        EXPECT_EQ(0, b.state->ready.load());
        // Running out of memory writes no log line and leaves ready at 0, so the next set-up can
        // succeed.
        EXPECT_TRUE(log_.lines.empty()) << "no memory is not damage";
        EXPECT_EQ(1, b.setup());
    }
}

// A damaged stored package (a build fault) fails the set-up with one log line, and every later
// set-up of the run fails at once without reading the package again, even with its bytes whole.
TEST_F(ModelShaderPackageTest, ADamagedStoredPackageFailsEverySetUpAfterOneLogLine) {
    for (const Backend& b : kBackends) {
        ASSERT_EQ(1, b.setup()) << b.name;  // the text is unpacked: the stored bytes are the LZ blocks now
        b.release();
        const uint8_t* stored = reinterpret_cast<const uint8_t*>(b.stored);
        // Offsets follow the block layout LiteralBlock builds: a 32-bit decoded size, a 32-bit
        // encoded size that counts the header, then the escape byte. Offset 4 holds the index
        // block's encoded size and offset 9 its first token.
        const size_t indexEncoded = Word(stored + 4);
        const uint8_t escape = stored[8], count = stored[9];
        ASSERT_NE(escape, count) << b.name << ": the index's first token is the program count's low byte";
        // The new count must differ from the old one and from the escape byte so it still reads as
        // a literal. Bit 0 is flipped, or bit 1 if that would hit the escape.
        const uint8_t otherCount = uint8_t(count ^ 1) != escape ? uint8_t(count ^ 1) : uint8_t(count ^ 2);
        // Offset 7 is the high byte of the index block's encoded size, and indexEncoded + 7 is
        // that of the block after it; 0x7F makes either size reach past the data.
        struct Damage {
            const char* what;
            size_t at;
            uint8_t value;
        } const damages[] = {
            {"index header: encoded size past the data", 7, 0x7F},
            {"index: program count", 9, otherCount},
            {"first program block's header: encoded size past the data", indexEncoded + 7, 0x7F},
        };
        for (const Damage& d : damages) {
            SCOPED_TRACE(std::string(b.name) + ", " + d.what);
            const int lzLength = *b.lzLength;
            const char saved = b.stored[d.at];
            b.stored[d.at] = char(d.value);
            log_.lines.clear();
            EXPECT_EQ(0, b.setup());
            // The byte is restored before the checks, so a later set-up that read the package
            // again would succeed.
            b.stored[d.at] = saved;
            EXPECT_EQ(std::vector<std::string>{std::string(b.setupName) + " Error : the stored shader code package is damaged\n"},
                      log_.lines);
            // With every allocation set to fail, two more set-ups must still not try one: the
            // failure stays pending and no second log line appears.
            kit_memory_fail_after(0);
            EXPECT_EQ(0, b.setup());
            EXPECT_EQ(0, b.setup());
            EXPECT_EQ(1, kit_memory_fail_pending()) << "the package is not unpacked again";
            kit_memory_fail_after(-1);
            EXPECT_EQ(1u, log_.lines.size());
            // Forget the failure, so that the next case (and test) finds the package whole.
            *b.lzLength = lzLength;
            ASSERT_EQ(1, b.setup());
            b.release();
        }
    }
}

TEST_F(ModelShaderPackageTest, WithoutABackEndNothingIsSetUp) {
    const int saved = kit_graphics_api;
    kit_graphics_api = KIT_GRAPHICS_API_NONE;
    // MV1SetupShaderCode sets up only the back-end that kit_graphics_api names; with none it
    // returns 0 and neither state becomes ready.
    EXPECT_EQ(0, MV1SetupShaderCode());
    kit_graphics_api = saved;
    for (const Backend& b : kBackends) EXPECT_EQ(0, b.state->ready.load()) << b.name;
}

// One LZ block of literals only, with an escape byte the data does not use.
std::vector<uint8_t> LiteralBlock(const std::vector<uint8_t>& data) {
    // The escape is the smallest byte value absent from the data, so every data byte reads as a
    // literal.
    uint8_t escape = 0;
    while (std::find(data.begin(), data.end(), escape) != data.end()) ++escape;
    std::vector<uint8_t> block;
    // Header: the decoded size, then the encoded size counting the header, both 32-bit
    // little-endian, then the escape byte.
    for (uint32_t v : {uint32_t(data.size()), uint32_t(data.size() + MV1_LZ_HEADER_SIZE)}) {
        for (int i = 0; i < 4; ++i) block.push_back(uint8_t(v >> (8 * i)));
    }
    block.push_back(escape);
    block.insert(block.end(), data.begin(), data.end());
    return block;
}

// A package's index: program count, block count, program per slot, program sizes, block firsts.
std::vector<uint8_t> Index(uint32_t programs, uint32_t blocks, std::initializer_list<int> programOf,
                           std::initializer_list<int> sizes, std::initializer_list<int> firsts) {
    std::vector<uint8_t> out;
    // The two counts are 32-bit little-endian; every list entry after them is 16-bit
    // little-endian, matching ProgramOf.
    for (uint32_t v : {programs, blocks}) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    }
    for (auto list : {programOf, sizes, firsts}) {
        for (int v : list) out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8));
    }
    return out;
}

std::vector<char> Joined(std::initializer_list<std::vector<uint8_t>> blocks) {
    std::vector<char> out;
    for (const std::vector<uint8_t>& b : blocks) out.insert(out.end(), b.begin(), b.end());
    return out;
}

TEST(ModelShaderSlots, SlotsFindTheirSharedProgramsAndDamagedPackagesAreRefused) {
    // Six slots: "abc", empty, "de", "abc" again, empty, "f"; blocks {"abc" "de"} and {"f"}.
    const std::vector<uint8_t> index = Index(3, 2, {1, 0, 2, 1, 0, 3}, {3, 2, 1}, {0, 2, 3});
    const std::vector<uint8_t> first = LiteralBlock({'a', 'b', 'c', 'd', 'e'}), second = LiteralBlock({'f'});
    const std::vector<char> good = Joined({LiteralBlock(index), first, second});
    for (int unpackAll : {0, 1}) {
        SCOPED_TRACE(unpackAll);
        const size_t before = kit_memory_live_blocks();
        MV1ShaderPackage p;
        // The 6 is the slot count the index must match. unpackAll chooses between unpacking every
        // block now and unpacking each block on its first lookup.
        ASSERT_EQ(0, MV1OpenShaderPackage(good.data(), good.size(), 6, unpackAll, "MV1_D3D9_SetupShaderCode", "test", 1, &p));
        const char* expected[6] = {"abc", nullptr, "de", "abc", nullptr, "f"};
        for (int slot = 0; slot < 6; ++slot) {
            int size = -1;
            const uint8_t* code = MV1ShaderPackageCode(&p, slot, &size);
            EXPECT_EQ(expected[slot] != nullptr, MV1ShaderPackageHasCode(&p, slot) == 1) << slot;
            if (expected[slot] == nullptr) {
                EXPECT_EQ(nullptr, code) << slot;
                EXPECT_EQ(0, size) << slot;
                continue;
            }
            ASSERT_NE(nullptr, code) << slot;
            EXPECT_EQ(std::string(expected[slot]), std::string(reinterpret_cast<const char*>(code), size_t(size))) << slot;
        }
        // Slots 0 and 3 both hold program 1 and get the same pointer.
        EXPECT_EQ(MV1ShaderPackageCode(&p, 0, nullptr), MV1ShaderPackageCode(&p, 3, nullptr)) << "one copy of a shared program";
        // Unpacking everything leaves one live buffer. Unpacking lazily leaves three here: the
        // index and the two blocks the lookups reached.
        EXPECT_EQ(before + (unpackAll ? 1 : 3), kit_memory_live_blocks());
        MV1CloseShaderPackage(&p);
        EXPECT_EQ(before, kit_memory_live_blocks());
        EXPECT_EQ(nullptr, p.buffer);
    }

    // Every case must fail with -1, one damage line and no block left live. The index claiming 4
    // programs holds only three sizes, and the size-0 case pairs that size with an empty last
    // block.
    struct Bad {
        const char* what;
        std::vector<char> lz;
        int slots;
    } bad[] = {
        {"index made for fewer slots", good, 7},
        {"program number above the count", Joined({LiteralBlock(Index(3, 2, {1, 0, 2, 1, 0, 4}, {3, 2, 1}, {0, 2, 3})), first, second}), 6},
        {"program count not what the index holds", Joined({LiteralBlock(Index(4, 2, {1, 0, 2, 1, 0, 3}, {3, 2, 1}, {0, 2, 3})), first, second}), 6},
        {"a program of size 0", Joined({LiteralBlock(Index(3, 2, {1, 0, 2, 1, 0, 3}, {3, 2, 0}, {0, 2, 3})), first, LiteralBlock({})}), 6},
        {"block longer than its programs", Joined({LiteralBlock(index), first, LiteralBlock({'f', 'g'})}), 6},
        {"first block not starting at program 0", Joined({LiteralBlock(Index(3, 2, {1, 0, 2, 1, 0, 3}, {3, 2, 1}, {1, 2, 3})), first, second}), 6},
        {"a block missing", Joined({LiteralBlock(index), first}), 6},
        {"bytes after the last block", Joined({LiteralBlock(index), first, second, {'x', 'y', 'z'}}), 6},
        {"last block cut short", std::vector<char>(good.begin(), good.end() - 1), 6},
    };
    const std::string damaged = "MV1_D3D9_SetupShaderCode Error : the stored shader code package is damaged\n";
    LogCapture log;
    for (const Bad& c : bad) {
        const size_t before = kit_memory_live_blocks();
        MV1ShaderPackage p;
        log.lines.clear();
        EXPECT_EQ(-1, MV1OpenShaderPackage(c.lz.data(), c.lz.size(), c.slots, 1, "MV1_D3D9_SetupShaderCode", "test", 1, &p)) << c.what;
        EXPECT_EQ(nullptr, p.buffer) << c.what;
        EXPECT_EQ(before, kit_memory_live_blocks()) << c.what;
        EXPECT_EQ(std::vector<std::string>{damaged}, log.lines) << c.what;
    }

    // A block whose tokens are damaged (an escape with nothing after it) opens, since only the
    // headers are read then, and its lookups find no code: the first one logs the block, and it is
    // not unpacked again however often its programs are asked for.
    std::vector<uint8_t> broken = LiteralBlock({'f'});
    // Overwriting the only data byte with the escape leaves an escape with no token after it.
    broken[9] = broken[8];
    const std::vector<char> lazy = Joined({LiteralBlock(index), first, broken});
    MV1ShaderPackage p;
    log.lines.clear();
    // Opened lazily, so the broken block is not read until slot 5 asks for its program.
    ASSERT_EQ(0, MV1OpenShaderPackage(lazy.data(), lazy.size(), 6, 0, "MV1_D3D9_SetupShaderCode", "test", 1, &p));
    EXPECT_NE(nullptr, MV1ShaderPackageCode(&p, 0, nullptr));
    EXPECT_EQ(nullptr, MV1ShaderPackageCode(&p, 5, nullptr));
    EXPECT_EQ(std::vector<std::string>{"MV1_D3D9_SetupShaderCode Error : block 1 of the stored shader code package is damaged\n"},
              log.lines);
    kit_memory_fail_after(0);
    // Every allocation is set to fail, yet the failure stays pending: a block once found damaged
    // is not unpacked again.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(nullptr, MV1ShaderPackageCode(&p, 5, nullptr));
    EXPECT_EQ(1, kit_memory_fail_pending()) << "the damaged block is not unpacked again";
    kit_memory_fail_after(-1);
    EXPECT_EQ(1u, log.lines.size());
    EXPECT_NE(nullptr, MV1ShaderPackageCode(&p, 2, nullptr)) << "the other block's programs are still found";
    MV1CloseShaderPackage(&p);
    MV1ShaderPackage all;
    log.lines.clear();
    EXPECT_EQ(-1, MV1OpenShaderPackage(lazy.data(), lazy.size(), 6, 1, "MV1_D3D9_SetupShaderCode", "test", 1, &all)) << "unpacking every block finds it";
    EXPECT_EQ(std::vector<std::string>{damaged}, log.lines);
}

TEST_F(ModelShaderPackageTest, EverySlotReadsBackAsOneWholeProgram) {
    for (const Backend& b : kBackends) {
        SCOPED_TRACE(b.name);
        ASSERT_EQ(1, b.setup());
        const bool d3d9 = b.slotCount == MV1_D3D9_SHADER_SLOT_COUNT;
        const int tableCount = d3d9 ? int(MV1_D3D9_SHADER_TABLE_COUNT) : int(MV1_D3D11_SHADER_TABLE_COUNT);
        const int* tableSlots = d3d9 ? MV1_D3D9_SHADER_TABLE_SLOTS : MV1_D3D11_SHADER_TABLE_SLOTS;
        // Indexed by program number, 1 to programCount, so element 0 is unused.
        std::vector<const uint8_t*> codeOfProgram(size_t(PackageOf(b)->programCount) + 1, nullptr);
        int slot = 0, filled = 0;
        for (int t = 0; t < tableCount; ++t) {
            // slot keeps counting across tables, so table t's slots follow those of every earlier
            // table.
            for (int i = 0; i < tableSlots[t]; ++i, ++slot) {
                int size = 0;
                const uint8_t* code = MV1ShaderPackageCode(PackageOf(b), slot, &size);
                // The package lookup and the back-end's slot code must give the same pointer.
                ASSERT_EQ(code, SlotCode(b, slot));
                const int program = ProgramOf(b, slot);
                if (program == 0) {
                    ASSERT_EQ(nullptr, code) << "table " << t + 1 << " slot " << i;
                    continue;
                }
                ASSERT_NE(nullptr, code) << "table " << t + 1 << " slot " << i;
                if (codeOfProgram[size_t(program)] == nullptr) codeOfProgram[size_t(program)] = code;
                ASSERT_EQ(codeOfProgram[size_t(program)], code) << "slots of one program share its code";
                ++filled;
                if (d3d9) {
                    // A token stream of the right kind that ends exactly at the slot's end.
                    const uint32_t version = Word(code);
                    const bool vertex = t == MV1_D3D9_VS_PIXEL_LIGHT || t == MV1_D3D9_VS_TOON_OUTLINE || t == MV1_D3D9_VS_SHADOW_MAP ||
                                        t == MV1_D3D9_VS_UNLIT || t == MV1_D3D9_VS_VERTEX_LIGHT;
                    // Vertex shader version tokens carry 0xFFFE in their high half and pixel
                    // shader ones 0xFFFF; the stream must end with the 0x0000FFFF end token.
                    EXPECT_EQ(vertex ? 0xFFFEu : 0xFFFFu, version >> 16) << "table " << t + 1 << " slot " << i;
                    ASSERT_EQ(0, size % 4);
                    EXPECT_EQ(0x0000FFFFu, Word(code + size - 4)) << "table " << t + 1 << " slot " << i;
                } else {
                    // A container whose own size is the slot's.
                    ASSERT_GE(size, 32);
                    EXPECT_EQ(0, memcmp(code, "DXBC", 4)) << "table " << t + 1 << " slot " << i;
                    // The DXBC header's total size, at byte 24, must equal the slot's size.
                    EXPECT_EQ(uint32_t(size), Word(code + 24)) << "table " << t + 1 << " slot " << i;
                    EXPECT_EQ(MV1_D3D11_ShaderSlotCode[slot].size, size);
                }
            }
        }
        EXPECT_GT(filled, 0);
    }
}

TEST_F(ModelShaderPackageTest, TheMascotsDefaultRoadHasCode) {
    // One directional light, fog and shadows off: Direct3D 11 per-vertex pair LV 10, LP 4, and the
    // input-layout shaders of LV 0; Direct3D 9 on shader model 3.0 (per-vertex VS and PS tables).
    ASSERT_EQ(1, MV1_D3D11_SetupShaderCode());
    struct Slot {
        int table, index;
    };
    const Slot d3d11[] = {
        {MV1_D3D11_VS_VERTEX_LIGHT, 10},  {MV1_D3D11_VS_VERTEX_LIGHT, 170},  {MV1_D3D11_VS_VERTEX_LIGHT, 330},
        {MV1_D3D11_VS_VERTEX_LIGHT, 0},   {MV1_D3D11_VS_VERTEX_LIGHT, 160},  {MV1_D3D11_VS_VERTEX_LIGHT, 320},
        {MV1_D3D11_VS_VERTEX_LIGHT, 80},  {MV1_D3D11_VS_VERTEX_LIGHT, 240},  {MV1_D3D11_VS_VERTEX_LIGHT, 400},
        {MV1_D3D11_PS_VERTEX_LIGHT_TOON1, 8}, {MV1_D3D11_PS_VERTEX_LIGHT_TOON1, 9}, {MV1_D3D11_PS_VERTEX_LIGHT_TOON1, 8 + 40 + 80},
        {MV1_D3D11_PS_VERTEX_LIGHT_TOON2, 8}, {MV1_D3D11_PS_VERTEX_LIGHT_TOON2, 8 + 40},
        {MV1_D3D11_PS_VERTEX_LIGHT_NORMAL, 8}, {MV1_D3D11_PS_VERTEX_LIGHT_NORMAL, 9 + 80},
        {MV1_D3D11_VS_UNLIT, 0}, {MV1_D3D11_PS_UNLIT_NORMAL, 0}, {MV1_D3D11_PS_UNLIT_TOON1, 3}, {MV1_D3D11_PS_UNLIT_TOON2, 1},
        {MV1_D3D11_VS_OUTLINE, 0},
    };
    for (const Slot& s : d3d11) {
        // Direct3D 11 code is read straight from the slot table that set-up filled.
        const MV1D3D11ShaderCodeEntry& e = MV1_D3D11_ShaderSlotCode[MV1_D3D11_ShaderSlot(s.table, s.index)];
        EXPECT_TRUE(e.code != nullptr && e.size > 0) << "Direct3D 11 table " << s.table + 1 << " slot " << s.index;
    }
    ASSERT_EQ(1, MV1_D3D9_SetupShaderCode());
    const Slot d3d9[] = {
        {MV1_D3D9_VS_VERTEX_LIGHT, 1940}, {MV1_D3D9_VS_VERTEX_LIGHT, 1941}, {MV1_D3D9_VS_VERTEX_LIGHT, 2261},
        {MV1_D3D9_VS_VERTEX_LIGHT, 21},   // shader model 2.0 device
        {MV1_D3D9_PS_VERTEX_LIGHT_TOON, 4089}, {MV1_D3D9_PS_VERTEX_LIGHT_TOON, 3848}, {MV1_D3D9_PS_VERTEX_LIGHT_TOON, 3848 + 960},
        {MV1_D3D9_PS_VERTEX_LIGHT_NORMAL, 808}, {MV1_D3D9_PS_VERTEX_LIGHT_NORMAL, 9},
        {MV1_D3D9_VS_UNLIT, 0}, {MV1_D3D9_PS_UNLIT_NORMAL, 0}, {MV1_D3D9_PS_UNLIT_TOON, 2}, {MV1_D3D9_VS_TOON_OUTLINE, 4},
    };
    for (const Slot& s : d3d9) {
        EXPECT_NE(nullptr, MV1_D3D9_ShaderSlotCodeOf(MV1_D3D9_ShaderSlot(s.table, s.index)))
            << "Direct3D 9 table " << s.table + 1 << " slot " << s.index;
    }
    // Slots no draw can reach stay empty: drawing mode 2, and LV 0 in the per-vertex table.
    EXPECT_EQ(nullptr, MV1_D3D9_ShaderSlotCodeOf(MV1_D3D9_ShaderSlot(MV1_D3D9_PS_MODE2, 0)));
    EXPECT_EQ(nullptr, MV1_D3D9_ShaderSlotCodeOf(MV1_D3D9_ShaderSlot(MV1_D3D9_VS_VERTEX_LIGHT, 1920)));
}

TEST_F(ModelShaderPackageTest, LightCombinationTablesNumberNonIncreasingSequences) {
    struct Three {
        int a, b, c, number;
    };
    // Non-increasing triples are numbered in order; any other triple reads 0. With values up to 3,
    // first value 0 gives 1 triple (0), 1 gives 3 (1 to 3), 2 gives 6 (4 to 9), 3 gives 10 (10 to
    // 19). After (3,0,0)=10 come (3,1,0), (3,1,1), (3,2,0), so (3,2,1) is 14.
    const Three vertex[] = {{0, 0, 0, 0}, {1, 0, 0, 1}, {1, 1, 1, 3}, {2, 0, 0, 4}, {3, 0, 0, 10}, {3, 2, 1, 14}, {3, 3, 3, 19},
                            {0, 1, 0, 0}, {1, 2, 3, 0}};
    for (const Three& v : vertex) EXPECT_EQ(v.number, MV1_D3D9_VertexLightCombination[v.a][v.b][v.c]) << v.a << v.b << v.c;
    // With values up to 2, the last triple (2,2,2) is 9.
    const Three pixel[] = {{0, 0, 0, 0}, {1, 0, 0, 1}, {1, 1, 0, 2}, {2, 0, 0, 4}, {2, 2, 1, 8}, {2, 2, 2, 9}, {0, 2, 0, 0}};
    for (const Three& p : pixel) EXPECT_EQ(p.number, MV1_D3D9_PixelLightCombination[p.a][p.b][p.c]) << p.a << p.b << p.c;
    struct Six {
        int t[6], number;
    };
    // There are C(8,2) = 28 non-increasing six-tuples of values up to 2, so (3,0,0,0,0,0) is 28.
    // (3,0,0,3,0,0) is not non-increasing and reads 0.
    const Six six[] = {{{0, 0, 0, 0, 0, 0}, 0},  {{3, 0, 0, 0, 0, 0}, 28}, {{3, 3, 0, 0, 0, 0}, 49}, {{3, 3, 3, 0, 0, 0}, 64},
                       {{3, 3, 3, 3, 0, 0}, 74}, {{3, 3, 3, 3, 3, 0}, 80}, {{3, 3, 3, 3, 3, 3}, 83}, {{3, 0, 0, 3, 0, 0}, 0}};
    for (const Six& s : six) {
        EXPECT_EQ(s.number, MV1_D3D9_SixLightCombination[s.t[0]][s.t[1]][s.t[2]][s.t[3]][s.t[4]][s.t[5]]) << s.number;
    }
}

}  // namespace
