// LoadModelsWithLoadingScreen. No model is loaded yet; only the frame clock is started, so that
// the first frame measures its elapsed time from the end of start-up.
#include "app/ModelLoading.h"

#include "platform/core/kit_clock.h"

void LoadModelsWithLoadingScreen(AppState& app) {
    app.nowStamp = app.prevStamp = kit_get_time_ms();
}
