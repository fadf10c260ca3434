// DrawModels: the characters and the props in use, through the model drawing. The failure texts
// share one place, so a later one covers an earlier one.
#include "app/CharacterDrawing.h"

#include "app/Activities.h"
#include "model/draw/ModelDraw.h"
#include "platform/win32/kit_draw.h"
#include "platform/win32/kit_font.h"
#include "platform/win32/kit_window.h"

namespace {

bool Shown(const AppState& app, int k) { return app.settings.show[k] != 0; }

// A prop is drawn only once its character's activity has fully faded in.
bool PropInUse(const AppState& app, int k)
{
    const CharacterRecord& c = app.characters[k];
    if (!Shown(app, k) || c.blendRate != 1.0f) return false;
    switch (k) {
    case 0: return c.motion == Motion_Solo || InOneGroup(app, 0, 2, Motion_Pair);
    case 1: return c.motion == Motion_Solo || InOneGroup(app, 0, 1, Motion_Pair);
    default: return InOneGroup(app, 0, 2, Motion_Pair);
    }
}

const char* const kCharacterFailure[kCharacterCount] = {"1号モデルの描画に失敗", "2号モデルの描画に失敗",
                                                         "3号モデルの描画に失敗"};
const char* const kPropFailure[kCharacterCount] = {"スマホモデルの描画に失敗", "本モデルの描画に失敗",
                                                    "モデルの描画に失敗"};

}  // namespace

void ListModelsToDraw(const AppState& app, ModelDrawEntry out[kModelDrawEntries])
{
    for (int k = 0; k < kCharacterCount; ++k) {
        out[2 * k] = ModelDrawEntry{&app.characters[k], Shown(app, k), kCharacterFailure[k]};
        out[2 * k + 1] = ModelDrawEntry{&app.props[k], PropInUse(app, k), kPropFailure[k]};
    }
}

int FailureTextY(int windowHeight, int textHeight)
{
    const int raised = windowHeight - textHeight - 4;
    return raised < kFailureTextY ? raised : kFailureTextY;
}

void DrawModels(AppState& app)
{
    ModelDrawEntry entries[kModelDrawEntries];
    ListModelsToDraw(app, entries);
    for (const ModelDrawEntry& e : entries) {
        if (!e.drawn) continue;
        if (MV1SubmitModelDraw(e.record->model) == -1) {
            int width = 0, height = 0, bits = 0, rate = 0;
            kit_get_screen_mode(&width, &height, &bits, &rate);
            // The text's outline adds a pixel above and below the line.
            const int y = FailureTextY(height, kit_font_line_height() + 2);
            kit_draw_text(kFailureTextX, y, e.failureText, kit_make_color(255, 255, 255), 0);
        }
    }
}
