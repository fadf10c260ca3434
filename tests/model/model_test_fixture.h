// Test fixture of the model system's tests: a kit with "device present, no back-end", the model
// system started, the log captured, and a check that a test leaves no block of the kit allocator
// behind.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/ModelCore.h"
#include "model/ModelReader.h"
#include "platform/core/kit_graphics_state.h"
#include "platform/core/kit_handle.h"
#include "platform/core/kit_log.h"
#include "platform/core/kit_math.h"
#include "platform/core/kit_memory.h"
#include "platform/core/kit_text.h"

class ModelSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        kit_init_char_code_settings();
        kit_init_sine_table();
        kit_set_headless_device_for_tests();
        kit_log_set_hook(&ModelSystemTest::CaptureLog, this);
        baseBlocks_ = kit_memory_live_blocks();
        MV1StartModelSystem();
        savedSettings_ = MV1GlobalLoadSettings;
    }

    void TearDown() override {
        MV1GlobalLoadSettings = savedSettings_;
        MV1StopModelSystem();
        kit_log_set_hook(nullptr, nullptr);
        kit_shaders_available = 0;
        EXPECT_EQ(baseBlocks_, kit_memory_live_blocks()) << "a kit allocation was left behind";
    }

    // Reads a file image as the loader would, with the current global settings.
    HandleValue Read(const std::vector<uint8_t>& file, int async = 0) {
        MV1LoadRequest request = {};
        request.params = MV1GlobalLoadSettings;
        request.image = file.data();
        request.imageSize = (int)file.size();
        request.path = u"test/model.mv1";
        request.name = u"model";
        request.folder = u"/models/test";
        return MV1ReadModelFile(&request, async);
    }

    static int LiveBases() {
        const KitHandleTable* t = kit_handle_table(KIT_HANDLE_TYPE_MODEL_BASE);
        return t && t->isSetUp ? t->liveCount : 0;
    }

    std::vector<std::string> log;

private:
    static void CaptureLog(const char* text, void* context) {
        static_cast<ModelSystemTest*>(context)->log.push_back(text);
    }

    size_t baseBlocks_ = 0;
    MV1LoadParams savedSettings_ = {};
};
