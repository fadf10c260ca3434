// Small vector and quaternion helpers of the asset generator. Rotations are the usual right-handed
// column-vector ones (the model files store them as kind-7 quaternion keys, which convert the same
// way). The models' space is +Y up, the viewer on -Z.
#pragma once

#include <cmath>

struct V3 {
    float x = 0, y = 0, z = 0;
};

inline V3 v3(float x, float y, float z) { return V3{x, y, z}; }
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline V3 operator*(float s, V3 a) { return a * s; }
inline float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float Length(V3 a) { return std::sqrt(Dot(a, a)); }
inline V3 Normalize(V3 a) {
    const float l = Length(a);
    return l > 1e-12f ? a * (1.0f / l) : V3{0, 1, 0};
}
inline V3 Lerp(V3 a, V3 b, float t) { return a + (b - a) * t; }

struct Quat {
    float x = 0, y = 0, z = 0, w = 1;
};

inline Quat QAxis(V3 axis, float angle) {
    const V3 a = Normalize(axis);
    const float s = std::sin(angle * 0.5f);
    return {a.x * s, a.y * s, a.z * s, std::cos(angle * 0.5f)};
}
// a then... as in matrices: QMul(a, b) rotates by b first, then by a.
inline Quat QMul(Quat a, Quat b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
inline Quat QConj(Quat q) { return {-q.x, -q.y, -q.z, q.w}; }
inline V3 QRot(Quat q, V3 v) {
    const V3 u{q.x, q.y, q.z};
    const V3 t = Cross(u, v) * 2.0f;
    return v + t * q.w + Cross(u, t);
}
// Rotation about X, then Y, then Z (angles in radians).
inline Quat QEuler(float rx, float ry, float rz) {
    return QMul(QAxis({0, 0, 1}, rz), QMul(QAxis({0, 1, 0}, ry), QAxis({1, 0, 0}, rx)));
}
// The shortest rotation taking direction a to direction b.
inline Quat QBetween(V3 a, V3 b) {
    a = Normalize(a);
    b = Normalize(b);
    const float d = Dot(a, b);
    if (d > 0.999999f) return Quat{};
    V3 axis = Cross(a, b);
    if (Length(axis) < 1e-6f) axis = std::fabs(a.x) < 0.9f ? Cross(a, {1, 0, 0}) : Cross(a, {0, 1, 0});
    return QAxis(axis, std::acos(d < -1 ? -1 : d));
}
inline Quat QNormalize(Quat q) {
    const float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return {q.x / l, q.y / l, q.z / l, q.w / l};
}
inline Quat QSlerp(Quat a, Quat b, float t) {
    float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    if (d < 0) {
        b = {-b.x, -b.y, -b.z, -b.w};
        d = -d;
    }
    if (d > 0.9995f)
        return QNormalize({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t});
    const float th = std::acos(d), s = std::sin(th);
    const float fa = std::sin((1 - t) * th) / s, fb = std::sin(t * th) / s;
    return {a.x * fa + b.x * fb, a.y * fa + b.y * fb, a.z * fa + b.z * fb, a.w * fa + b.w * fb};
}

const float kPi = 3.14159265f;

inline float Clamp01(float t) { return t < 0 ? 0 : t > 1 ? 1 : t; }
inline float Smooth(float t) {
    t = Clamp01(t);
    return t * t * (3 - 2 * t);
}
inline float Mix(float a, float b, float t) { return a + (b - a) * t; }
