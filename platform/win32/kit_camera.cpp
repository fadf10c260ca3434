// The kit's camera and its screen/world conversions (see kit_camera.h). Plain arithmetic on
// the kit's matrices; the device only receives the results (kit_graphics_apply_camera).
#include "platform/win32/kit_camera.h"

#include <cmath>

#include "platform/core/kit_log.h"
#include "platform/core/kit_math.h"
#include "platform/win32/kit_graphics.h"
#include "platform/win32/kit_model_hooks.h"

// Screen size in pixels, clip distances, vertical field of view in radians, an optional projection
// centre in pixels, a look-at position and target, and the matrices rebuild derives from them.
struct KitCamera {
    int screenWidth, screenHeight;
    double nearZ, farZ;
    double fieldOfView;
    int centerSet;
    double centerX, centerY;
    KitVectorD position, target;
    KitMatrixD view, projection, viewport;
    KitMatrixD viewProjection;           // world to clip space
    KitMatrixD screenFromWorld;          // world to screen pixels and depth
    KitMatrixD worldFromScreen;          // its inverse
};

// Defaults: 640 x 480, near 10, far 10000, 60 degrees; position, target and matrices stay zero
// until the first rebuild.
static KitCamera g_camera = {640, 480, 10.0, 10000.0, 1.0471975511965976, 0, 0.0, 0.0, {}, {}, {}, {}, {}, {}, {}, {}};
// Set by rebuild; until then ensure_ready lets the first query reset the camera for the current
// screen size.
static bool g_ready = false;

// Float and double copies of the view matrix; together with the two float matrices below they are
// refreshed by every rebuild and handed out by the getters.
KitMatrix kit_view_matrix_f;
KitMatrixD kit_view_matrix_d;
static KitMatrix g_projectionF;
static KitMatrix g_viewportF;

static KitVectorD sub(KitVectorD a, KitVectorD b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
static double dot(KitVectorD a, KitVectorD b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
static KitVectorD cross(KitVectorD a, KitVectorD b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
static bool normalize(KitVectorD* v) {
    double length = std::sqrt(dot(*v, *v));
    // The negated test also rejects a NaN length; on false the vector is left as it was.
    if (!(length > 1e-12)) return false;
    *v = {v->x / length, v->y / length, v->z / length};
    return true;
}

static void to_float(KitMatrix* out, const KitMatrixD* in) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out->m[r][c] = (float)in->m[r][c];
}

// Axes of a look-at camera, or false when they do not exist.
static bool camera_axes(KitVectorD position, KitVectorD target, KitVectorD* x, KitVectorD* y, KitVectorD* z) {
    *z = sub(target, position);
    // Fails when position and target coincide; the next check fails when the line of sight is
    // parallel to world up (0, 1, 0), whose cross product is zero.
    if (!normalize(z)) return false;
    *x = cross({0.0, 1.0, 0.0}, *z);
    if (!normalize(x)) return false;
    *y = cross(*z, *x);
    return true;
}

static void rebuild(void) {
    KitCamera& c = g_camera;
    const double w = c.screenWidth, h = c.screenHeight;

    KitVectorD ax, ay, az;
    // Degenerate axes fall back to the world axes, so the view is a plain translation.
    if (!camera_axes(c.position, c.target, &ax, &ay, &az)) {
        ax = {1, 0, 0};
        ay = {0, 1, 0};
        az = {0, 0, 1};
    }
    KitMatrixD& v = c.view;
    // The axes form the columns and the last row holds the translation, for row vectors multiplied
    // on the left.
    v = KitMatrixD{{{ax.x, ay.x, az.x, 0.0},
                    {ax.y, ay.y, az.y, 0.0},
                    {ax.z, ay.z, az.z, 0.0},
                    {-dot(ax, c.position), -dot(ay, c.position), -dot(az, c.position), 1.0}}};

    // Square pixels: the same focal length in pixels across and down. The principal point moves
    // from the screen's centre to the projection centre.
    const double ys = 1.0 / std::tan(c.fieldOfView * 0.5);
    // At 640 x 480 and 60 degrees, ys = 1 / tan 30 = 1.732 and xs = 1.732 * 480 / 640 = 1.299.
    const double xs = ys * h / w;
    const double cx = c.centerSet ? c.centerX : w * 0.5;
    const double cy = c.centerSet ? c.centerY : h * 0.5;
    // Projected depth is q - q * near / z: view depth near gives 0 and far gives 1; the defaults
    // give q = 10000 / 9990.
    const double q = c.farZ / (c.farZ - c.nearZ);
    // With the centre at the screen middle the third-row x and y terms are 0; a centre at x = 0
    // gives -1, shifting the picture half a screen.
    c.projection = KitMatrixD{{{xs, 0.0, 0.0, 0.0},
                               {0.0, ys, 0.0, 0.0},
                               {2.0 * cx / w - 1.0, 1.0 - 2.0 * cy / h, q, 1.0},
                               {0.0, 0.0, -q * c.nearZ, 0.0}}};
    // Clip x from -1 to 1 becomes pixels 0 to w; y is flipped so that clip +1 is the top row 0;
    // depth passes unchanged.
    c.viewport = KitMatrixD{{{w * 0.5, 0.0, 0.0, 0.0},
                             {0.0, -h * 0.5, 0.0, 0.0},
                             {0.0, 0.0, 1.0, 0.0},
                             {w * 0.5, h * 0.5, 0.0, 1.0}}};

    kit_matrix_multiply_d(&c.viewProjection, &c.view, &c.projection);
    kit_matrix_multiply_d(&c.screenFromWorld, &c.viewProjection, &c.viewport);
    // A matrix that cannot be inverted leaves identity, so screen_to_world then returns its input
    // unchanged.
    if (kit_matrix_inverse_d(&c.worldFromScreen, &c.screenFromWorld) != 0) kit_matrix_identity_d(&c.worldFromScreen);

    kit_set_view_clip_matrix(&c.viewProjection);
    kit_view_matrix_d = c.view;
    to_float(&kit_view_matrix_f, &c.view);
    to_float(&g_projectionF, &c.projection);
    to_float(&g_viewportF, &c.viewport);
    g_ready = true;
}

static void ensure_ready(void) {
    if (!g_ready) kit_reset_camera();
}

// Every camera change: pending drawing first, then the new matrices, then the device.
static void changed(void) {
    rebuild();
    kit_graphics_apply_camera();
}

void kit_camera_set_screen_size(int width, int height) {
    // Non-positive sizes are ignored; a later size change keeps position and target, so only the
    // projection and viewport follow the new size.
    if (width <= 0 || height <= 0) return;
    g_camera.screenWidth = width;
    g_camera.screenHeight = height;
    if (!g_ready) return;  // the first use sets the camera up for this size
    kit_flush_all_pending_draws();
    changed();
}

// Puts the camera where the plane z = 0 maps one unit to one pixel: at 480 high and 60 degrees,
// distance = 240 / tan 30 = 415.7, position (320, 240, -415.7). It only rebuilds, with no flush
// and nothing sent to the device.
void kit_reset_camera(void) {
    KitCamera& c = g_camera;
    c.nearZ = 10.0;
    c.farZ = 10000.0;
    c.fieldOfView = 1.0471975511965976;  // 60 degrees
    c.centerSet = 0;
    const double w = c.screenWidth, h = c.screenHeight;
    const double distance = h * 0.5 / std::tan(c.fieldOfView * 0.5);
    c.position = {w * 0.5, h * 0.5, -distance};
    c.target = {w * 0.5, h * 0.5, 0.0};
    rebuild();
}

int kit_set_camera_clip_distances(float nearZ, float farZ) {
    // Negated comparisons also reject NaN; an infinite far distance is refused too.
    if (!(nearZ > 0.0f) || !(farZ > nearZ) || !std::isfinite(farZ)) {
        kit_log_printf("kit_set_camera_clip_distances Error : near %g far %g", (double)nearZ, (double)farZ);
        return -1;
    }
    // An unused camera is first given its defaults, so the change applies on top of them.
    ensure_ready();
    kit_flush_all_pending_draws();
    g_camera.nearZ = nearZ;
    g_camera.farZ = farZ;
    changed();
    return 0;
}

// The centre is in screen pixels and stays in force until kit_reset_camera clears it.
int kit_set_projection_center(float x, float y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return -1;
    ensure_ready();
    kit_flush_all_pending_draws();
    g_camera.centerSet = 1;
    g_camera.centerX = x;
    g_camera.centerY = y;
    changed();
    return 0;
}

int kit_set_perspective_camera(float fieldOfView) {
    if (!(fieldOfView > 0.0f) || !(fieldOfView < 3.14159f)) {
        kit_log_printf("kit_set_perspective_camera Error : field of view %g", (double)fieldOfView);
        return -1;
    }
    ensure_ready();
    kit_flush_all_pending_draws();
    g_camera.fieldOfView = fieldOfView;
    changed();
    return 0;
}

int kit_set_camera_position_target(KitVector position, KitVector target) {
    KitVectorD p = {position.x, position.y, position.z};
    KitVectorD t = {target.x, target.y, target.z};
    KitVectorD ax, ay, az;
    // Checked before anything changes, so a refused call leaves the camera and the pending drawing
    // as they were.
    if (!camera_axes(p, t, &ax, &ay, &az)) {
        kit_log_printf("kit_set_camera_position_target Error : no line of sight (%g, %g, %g) -> (%g, %g, %g)", p.x,
                       p.y, p.z, t.x, t.y, t.z);
        return -1;
    }
    ensure_ready();
    kit_flush_all_pending_draws();
    g_camera.position = p;
    g_camera.target = t;
    changed();
    return 0;
}

// Multiplies the row vector (x, y, z, 1) by the matrix and divides by w; a w of 0 is replaced by a
// tiny value instead of dividing by zero.
static KitVectorD transform(const KitMatrixD& m, double x, double y, double z) {
    double rx = x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0];
    double ry = x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1];
    double rz = x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2];
    double rw = x * m.m[0][3] + y * m.m[1][3] + z * m.m[2][3] + m.m[3][3];
    if (rw == 0.0) rw = 1e-300;
    return {rx / rw, ry / rw, rz / rw};
}

KitVector kit_screen_to_world(KitVector screen) {
    ensure_ready();
    KitVectorD r = transform(g_camera.worldFromScreen, screen.x, screen.y, screen.z);
    return {(float)r.x, (float)r.y, (float)r.z};
}

KitVector kit_screen_to_world_linear_z(KitVector screen) {
    ensure_ready();
    // The projected depth of the view depth that lies the given fraction from near to far.
    const double n = g_camera.nearZ, f = g_camera.farZ;
    // screen.z is a fraction of the view depth from near to far, and depth is the projection's
    // depth of that view depth: with the defaults, 0.5 gives view depth 5005 and depth 1.001 -
    // 0.002 = 0.999.
    const double viewZ = n + (f - n) * screen.z;
    const double depth = f / (f - n) - n * f / ((f - n) * viewZ);
    KitVectorD r = transform(g_camera.worldFromScreen, screen.x, screen.y, depth);
    return {(float)r.x, (float)r.y, (float)r.z};
}

// Pixel x and y with projected depth, 0 at near and 1 at far.
KitVectorD kit_world_to_screen_d(KitVectorD world) {
    ensure_ready();
    return transform(g_camera.screenFromWorld, world.x, world.y, world.z);
}

KitVector kit_world_to_screen(KitVector world) {
    KitVectorD r = kit_world_to_screen_d({world.x, world.y, world.z});
    return {(float)r.x, (float)r.y, (float)r.z};
}

// The returned pointers stay valid, but their contents change with every camera change.
const KitMatrix* kit_get_view_matrix(void) {
    ensure_ready();
    return &kit_view_matrix_f;
}

const KitMatrix* kit_get_projection_matrix(void) {
    ensure_ready();
    return &g_projectionF;
}

const KitMatrix* kit_get_viewport_matrix(void) {
    ensure_ready();
    return &g_viewportF;
}
