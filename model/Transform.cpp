#include "model/Transform.h"

#include <cmath>

namespace {

// Block of a transform part: three floats, or four for the rotation.
struct TransformPart {
    float v[4];
};

// Points part at a block (taking one when it has none) holding the values.
bool assignPart(float*& part, float a, float b, float c, float d = 0.0f)
{
    if (part == nullptr) {
        TransformPart* block = poolNew<TransformPart>();
        if (block == nullptr)
            return false;
        part = block->v;
    }
    part[0] = a;
    part[1] = b;
    part[2] = c;
    part[3] = d;
    return true;
}

void freePart(float*& part)
{
    if (part != nullptr)
        poolDelete(reinterpret_cast<TransformPart*>(part));
    part = nullptr;
}

// m := S x m: row r of every column (the translation column too) is
// multiplied by the scale's component r.
void scaleMatrix4(float* m, const float* s)
{
    for (int k = 0; k < 4; ++k) {
        for (int r = 0; r < 3; ++r)
            m[4 * k + r] *= s[r];
    }
}

// The rotation matrix about an axis by an angle (Rodrigues' formula), worked
// in double and stored as float. The axis is normalised first: the formula
// gives a rotation only for a unit axis, and files often store axes that are
// not (a zero axis gives the identity).
void rotationMatrix4(float* r, const float* rotation)
{
    identityMatrix4(r);
    double x = rotation[0];
    double y = rotation[1];
    double z = rotation[2];
    const double length = std::sqrt(x * x + y * y + z * z);
    if (!(length > 0.0) || !std::isfinite(length))
        return;
    x /= length;
    y /= length;
    z /= length;
    const double angle = rotation[3];
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double t = 1.0 - c;
    r[0] = float(x * x * t + c);      // (0,0)
    r[1] = float(x * y * t + z * s);  // (1,0)
    r[2] = float(x * z * t - y * s);  // (2,0)
    r[4] = float(x * y * t - z * s);  // (0,1)
    r[5] = float(y * y * t + c);      // (1,1)
    r[6] = float(y * z * t + x * s);  // (2,1)
    r[8] = float(x * z * t + y * s);  // (0,2)
    r[9] = float(y * z * t - x * s);  // (1,2)
    r[10] = float(z * z * t + c);     // (2,2)
}

}  // namespace

Transform::Transform() : NodePayload(payload_tags::Transform) { identityMatrix4(localMatrix); }

Transform::~Transform()
{
    freePart(center);
    freePart(scale);
    freePart(translation);
    freePart(rotation);
}

bool Transform::setCenter(float x, float y, float z)
{
    valid = 0;
    return assignPart(center, x, y, z);
}

bool Transform::setScale(float x, float y, float z)
{
    valid = 0;
    return assignPart(scale, x, y, z);
}

bool Transform::setTranslation(float x, float y, float z)
{
    valid = 0;
    return assignPart(translation, x, y, z);
}

bool Transform::setRotation(float axisX, float axisY, float axisZ, float angleRadians)
{
    valid = 0;
    return assignPart(rotation, axisX, axisY, axisZ, angleRadians);
}

void Transform::computeLocalMatrix()
{
    if (valid)
        return;
    valid = 1;
    float* m = localMatrix;
    identityMatrix4(m);
    if (center != nullptr) {
        const float minusCenter[3] = {-center[0], -center[1], -center[2]};
        translateMatrix4(m, minusCenter);
    }
    if (scale != nullptr)
        scaleMatrix4(m, scale);
    if (rotation != nullptr) {
        float r[16];
        rotationMatrix4(r, rotation);
        multiplyMatrix4(m, r);
    }
    if (center != nullptr)
        translateMatrix4(m, center);
    if (translation != nullptr)
        translateMatrix4(m, translation);
}

float Transform::lengthScale() const
{
    if (scale == nullptr)
        return 1.0f;
    float largest = std::fabs(scale[0]);
    for (int i = 1; i < 3; ++i) {
        const float s = std::fabs(scale[i]);
        if (s > largest)
            largest = s;
    }
    return largest;
}

WorldMatrix* newWorldMatrix()
{
    WorldMatrix* block = poolNew<WorldMatrix>();
    if (block != nullptr)
        block->extraOwners = 0;
    return block;
}

void releaseWorldMatrix(WorldMatrix*& matrix)
{
    if (matrix == nullptr)
        return;
    if (matrix->extraOwners > 0)
        --matrix->extraOwners;
    else
        poolDelete(matrix);
    matrix = nullptr;
}

void identityMatrix4(float* m)
{
    for (int n = 0; n < 16; ++n)
        m[n] = (n % 5 == 0) ? 1.0f : 0.0f;
}

void multiplyMatrix4(float* m, const float* a)
{
    float product[16];
    for (int k = 0; k < 4; ++k) {
        for (int i = 0; i < 4; ++i) {
            float sum = 0.0f;
            for (int j = 0; j < 4; ++j)
                sum += a[4 * j + i] * m[4 * k + j];
            product[4 * k + i] = sum;
        }
    }
    for (int n = 0; n < 16; ++n)
        m[n] = product[n];
}

void translateMatrix4(float* m, const float* v)
{
    // Only the first three rows change: row i of column k gains v[i] times
    // the column's bottom element.
    for (int k = 0; k < 4; ++k) {
        const float w = m[4 * k + 3];
        for (int i = 0; i < 3; ++i)
            m[4 * k + i] += v[i] * w;
    }
}

void mulMat4Vec4(float* out, const float* v, const float* m)
{
    float result[4];
    for (int i = 0; i < 4; ++i)
        result[i] = m[i] * v[0] + m[i + 4] * v[1] + m[i + 8] * v[2] + m[i + 12] * v[3];
    for (int i = 0; i < 4; ++i)
        out[i] = result[i];
}
