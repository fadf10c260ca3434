// The behaviour tests' world: the model system started with a device but no back-end, three
// characters and their props loaded from writer-made model files (each animation set with its
// own length, so a slot's length tells which set it plays), the walking limit of a 1920-pixel
// screen, the action times of frequency 1, a scripted clock (one call = one frame of the frame
// loop) and scripted random numbers.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "app/CharacterAnimation.h"
#include "app/CharacterBehaviour.h"
#include "app/ModelLoading.h"
#include "model/ModelAnim.h"
#include "model/ModelCore.h"
#include "model/ModelInstance.h"
#include "model/ModelLoad.h"
#include "platform/core/kit_async.h"
#include "platform/core/kit_clock.h"
#include "platform/core/kit_graphics_state.h"
#include "platform/core/kit_log.h"
#include "platform/core/kit_math.h"
#include "platform/core/kit_text.h"
#include "tests/model/mv1_test_image.h"

// Lengths of the character model's animation sets 0..10 and of the prop's sets 0 and 1.
const float kCharacterAnimLengths[11] = {40, 30, 20, 33, 36, 15, 45, 50, 55, 60, 25};
const float kPropAnimLengths[2] = {42, 70};

// The animation sets move the model's frame along x by their play time, unless `still`.
inline std::vector<uint8_t> AnimatedModelFile(const float* lengths, int count, mv1test::Model m = mv1test::Triangle(),
                                              bool still = false) {
    for (int i = 0; i < count; ++i) {
        const float end = still ? 0.0f : lengths[i];
        m.keySets.push_back(mv1test::FloatKeys(MV1_KEY_FLOAT, 11, {0, lengths[i]}, {0, end}));
        mv1test::AnimSet a;
        a.name = "set" + std::to_string(i);
        a.totalTime = lengths[i];
        mv1test::Track t;
        t.frame = 0;
        t.firstKeySet = i;
        t.keySetCount = 1;
        a.tracks.push_back(t);
        m.animSets.push_back(a);
    }
    return mv1test::Build(m).File();
}

// Scripted kit_random: the numbers a test queued, in order. A roll with nothing queued is a test
// fault (it answers 0).
struct RandomScript {
    static std::deque<int>& queue() {
        static std::deque<int> q;
        return q;
    }
    static int& misses() {
        static int n = 0;
        return n;
    }
    static int next(int) {
        if (queue().empty()) {
            ++misses();
            return 0;
        }
        const int r = queue().front();
        queue().pop_front();
        return r;
    }
};

class BehaviourTest : public ::testing::Test {
protected:
    void SetUp() override {
        kit_init_char_code_settings();
        kit_init_sine_table();
        kit_set_headless_device_for_tests();
        ASSERT_EQ(0, MV1StartModelSystem());
        kit_screen_log_clear();
        RandomScript::queue().clear();
        RandomScript::misses() = 0;
        kit_random_set_source(&RandomScript::next);

        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        GetCurrentDirectoryA(MAX_PATH, previousFolder_);
        folder_ = std::string(temp) + "tovaluna-behaviour-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(folder_.c_str(), nullptr);
        characterFile_ = folder_ + "\\character.mv1";
        propFile_ = folder_ + "\\prop.mv1";
        WriteFile(characterFile_, CharacterModelFile());
        WriteFile(propFile_, AnimatedModelFile(kPropAnimLengths, 2));

        SetDefaultSettings(&app.settings);
        app.walkLimit = 52;
        for (int k = 0; k < kCharacterCount; ++k) {
            app.characters[k].model = MV1CreateModelFromFile(characterFile_.c_str());
            app.props[k].model = MV1CreateModelFromFile(propFile_.c_str());
            ASSERT_GT(app.characters[k].model, 0);
            ASSERT_GT(app.props[k].model, 0);
        }
        PrepareLoadedModels(app);
        StartCharacters(app);
        FillActionTimes(app);
        app.nowStamp = app.prevStamp = 100000;
    }

    void TearDown() override {
        kit_random_set_source(nullptr);
        EXPECT_EQ(0, RandomScript::misses()) << "kit_random was called more often than the test scripted";
        MV1StopModelSystem();
        DeleteFileA(characterFile_.c_str());
        DeleteFileA(propFile_.c_str());
        RemoveDirectoryA(folder_.c_str());
    }

    // The characters' model file.
    virtual std::vector<uint8_t> CharacterModelFile() const { return AnimatedModelFile(kCharacterAnimLengths, 11); }

    static void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(nullptr, f);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    // Queues kit_random answers.
    void Rolls(std::initializer_list<int> values) {
        for (int v : values) RandomScript::queue().push_back(v);
    }
    int RollsLeft() const { return (int)RandomScript::queue().size(); }

    // One frame of the frame loop's behaviour step, `ms` milliseconds after the last one.
    void Frame(int ms) {
        app.nowStamp = app.prevStamp + ms;
        UpdateCharacters(app);
        app.prevStamp = app.nowStamp;
    }
    // The same step with every character but `k` kept out of the way (not shown).
    void OnlyShow(std::initializer_list<int> shown) {
        for (int k = 0; k < kCharacterCount; ++k) app.settings.show[k] = 0;
        for (int k : shown) app.settings.show[k] = 1;
    }
    // The clock for one call of a Part function outside UpdateCharacters.
    void Elapsed(int ms) {
        app.prevStamp = app.nowStamp;
        app.nowStamp = app.prevStamp + ms;
    }

    // Fades in the first animations so that every character stands with blend rate 1.
    void SettleAnimations() {
        for (int k = 0; k < kCharacterCount; ++k) {
            for (int i = 0; i < 10; ++i) UpdateAnimation(app, k);
        }
    }

    static Model* Record(int handle) { return MV1GetModelRecord(handle); }
    // Animation slots bound on a model.
    static int BoundSlots(int handle) {
        Model* m = Record(handle);
        if (!m) return -1;
        int n = 0;
        for (int i = 0; i < m->animSlotCapacity; ++i) n += m->animSlots[i].inUse ? 1 : 0;
        return n;
    }
    static float SlotLength(int handle, int slot) { return MV1GetAnimSlotLength(handle, slot); }

    CharacterRecord& C(int k) { return app.characters[k]; }
    CharacterRecord& P(int k) { return app.props[k]; }

    AppState app;

private:
    char previousFolder_[MAX_PATH] = {};
    std::string folder_, characterFile_, propFile_;
};
