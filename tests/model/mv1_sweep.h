// Sweeps over one model file, as trusted model loaders run them beside fuzzing: every truncation
// of the decoded body, byte changes over its header and tables and at a stride through the rest,
// and every allocation of the read-and-make road failed in turn. Each damaged file is read and,
// when accepted, made into an instance and posed (ExerciseModel); it must be refused with a log
// line or read, leave no kit block behind, and never trip the sanitizers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "model/ModelLz.h"
#include "model/ModelReader.h"
#include "platform/core/kit_handle.h"
#include "platform/core/kit_memory.h"
#include "tests/model/mv1_exercise.h"
#include "tests/model/mv1_test_image.h"

namespace mv1test {

// The decoded body of a packed MV1 file ("MV11" and the body), or empty when it does not decode.
inline std::vector<uint8_t> DecodedImage(const std::vector<uint8_t>& file) {
    if (file.size() < 4) return {};
    const int size = MV1ReadLzDecodedSize(file.data() + 4, file.size() - 4);
    if (size < 0) return {};
    std::vector<uint8_t> image(4 + (size_t)size);
    std::copy(file.begin(), file.begin() + 4, image.begin());
    if (MV1DecodeLzBlockBounded(file.data() + 4, file.size() - 4, image.data() + 4, (size_t)size) < 0) return {};
    return image;
}

struct SweepCounts {
    int runs = 0, read = 0, refused = 0, unlogged = 0, leaked = 0;
    std::string unloggedSites;  // allocation sites whose forced failure went unreported
};

// Reads `file` and poses what is accepted; `logLines` is the fixture's captured log.
inline void SweepOne(const std::vector<uint8_t>& file, const std::vector<std::string>& logLines, SweepCounts* c) {
    const size_t blocks = kit_memory_live_blocks();
    const size_t linesBefore = logLines.size();
    MV1LoadRequest request = {};
    request.params = MV1GlobalLoadSettings;
    request.image = file.data();
    request.imageSize = (int)file.size();
    request.path = u"sweep/model.mv1";
    request.name = u"model";
    request.folder = u"/sweep";
    const HandleValue base = MV1ReadModelFile(&request, 0);
    c->runs++;
    if (base >= 0) {
        c->read++;
        ExerciseModel(base);
        kit_delete_handle(base);
    } else {
        c->refused++;
        if (logLines.size() == linesBefore) {
            c->unlogged++;
            const char* file = nullptr;
            int line = 0;
            kit_memory_last_forced_failure(&file, &line);
            if (file) c->unloggedSites += std::string(" ") + file + ":" + std::to_string(line);
        }
    }
    if (kit_memory_live_blocks() != blocks) c->leaked++;
}

// Truncations and byte changes of the decoded body. `denseBytes`: every position below it is
// changed; past it, every `stride`-th position. Truncation lengths follow the same rule.
inline SweepCounts SweepDamage(const std::vector<uint8_t>& file, const std::vector<std::string>& logLines,
                               size_t denseBytes, size_t stride) {
    SweepCounts c;
    const std::vector<uint8_t> image = DecodedImage(file);
    EXPECT_FALSE(image.empty());
    if (image.empty()) return c;
    auto positions = [&](size_t end) {
        std::vector<size_t> at;
        for (size_t i = 4; i < end; i = i < denseBytes ? i + 1 : i + stride) at.push_back(i);
        return at;
    };
    for (size_t length : positions(image.size())) {
        std::vector<uint8_t> cut(image.begin(), image.begin() + (long)length);
        SweepOne(Pack(cut), logLines, &c);
    }
    for (size_t at : positions(image.size())) {
        for (uint8_t value : {(uint8_t)0x00, (uint8_t)0xFF, (uint8_t)(image[at] ^ 0x80)}) {
            if (value == image[at]) continue;
            std::vector<uint8_t> changed = image;
            changed[at] = value;
            SweepOne(Pack(changed), logLines, &c);
        }
    }
    return c;
}

// Fails the first, second, ... allocation of reading, making and posing `file` until a run goes
// through with no failure left to take. Returns the number of allocations the road makes.
inline int SweepAllocationFailures(const std::vector<uint8_t>& file, const std::vector<std::string>& logLines,
                                   SweepCounts* c) {
    int k = 0;
    for (;; ++k) {
        kit_memory_fail_after(k);
        SweepOne(file, logLines, c);
        const bool failed = !kit_memory_fail_pending();
        kit_memory_fail_after(-1);
        if (!failed || k > 100000) break;
    }
    return k;
}

}  // namespace mv1test
