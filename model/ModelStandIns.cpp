// Stand-ins for routines of model pieces that are still being written, so that instance making,
// freeing and the setters link and run meanwhile. Each does nothing and reports success. A piece
// that lands removes its own entries from this file (and the file goes with the last of them).
#include "model/ModelInstance.h"

// Physics world: none is built yet.
int MV1BuildModelPhysics(Model*) { return 0; }
int MV1ReleaseModelPhysics(Model*) { return 0; }
