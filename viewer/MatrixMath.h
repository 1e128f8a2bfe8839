// Column-major 4 x 4 float matrices of the 3D view: element (row i, column k)
// at index 4k + i; in a product A B, B is applied first.
#pragma once

#include <cmath>
#include <cstring>

inline void identityMatrix(float* m)
{
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// out := a b (out may alias neither).
inline void multiplyMatrices(float* out, const float* a, const float* b)
{
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 4; ++i) {
            float s = 0.0f;
            for (int j = 0; j < 4; ++j)
                s += a[4 * j + i] * b[4 * k + j];
            out[4 * k + i] = s;
        }
}

// The translation by (x, y, z).
inline void translationMatrix(float* m, float x, float y, float z)
{
    identityMatrix(m);
    m[12] = x;
    m[13] = y;
    m[14] = z;
}

// The right-handed rotation by angle radians about the unit axis (x, y, z),
// as glRotate builds it.
inline void rotationMatrix(float* m, float x, float y, float z, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    m[0] = x * x * t + c;
    m[1] = y * x * t + z * s;
    m[2] = x * z * t - y * s;
    m[3] = 0.0f;
    m[4] = x * y * t - z * s;
    m[5] = y * y * t + c;
    m[6] = y * z * t + x * s;
    m[7] = 0.0f;
    m[8] = x * z * t + y * s;
    m[9] = y * z * t - x * s;
    m[10] = z * z * t + c;
    m[11] = 0.0f;
    m[12] = m[13] = m[14] = 0.0f;
    m[15] = 1.0f;
}

// out := m v for a 4-vector.
inline void transformVector(float* out, const float* m, const float* v)
{
    for (int i = 0; i < 4; ++i)
        out[i] = m[i] * v[0] + m[4 + i] * v[1] + m[8 + i] * v[2] + m[12 + i] * v[3];
}
