// UpdateMouseInteraction. The mouse picks nothing yet: the step is empty until collision tests
// exist.
#include "app/MouseInteraction.h"

int UpdateMouseInteraction(AppState&) {
    return 0;
}
