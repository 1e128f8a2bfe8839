// Small three-component vector arithmetic for the mesh passes (normals,
// curvature, T-junctions, the reduction's rating and validity tests).
//
// Every function works on anything indexed by [0], [1] and [2]: a
// `Triple<T>` of the model, a `T[3]` array or a pointer to three values. The
// arithmetic is done in the type of the components, in the order written
// here (the build turns off floating-point contraction), so a pass gives the
// same bits whichever of its callers does the sum.
//
//   sub3(a, b, out)   out = a - b          cross3(a, b, out)  out = a x b
//   dot3(a, b)        a . b                length3(a)         |a|
//   normalise3(v)     v /= |v| (in place; a zero vector turns to NaN)
//
// The value forms (difference3, crossProduct3, scaled3, unit3) return a new
// vector of the arguments' own type and take small structs only, never
// pointers.
#pragma once

#include <cmath>
#include <type_traits>

template <typename A, typename B, typename Out>
inline void sub3(const A& a, const B& b, Out&& out)
{
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}

template <typename A, typename B, typename Out>
inline void cross3(const A& a, const B& b, Out&& out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

template <typename A, typename B>
inline auto dot3(const A& a, const B& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

template <typename A>
inline auto length3(const A& a)
{
    return std::sqrt(dot3(a, a));
}

// Multiplies by the reciprocal of the length (one division, three products).
template <typename V>
inline void normalise3(V&& v)
{
    using T = std::remove_cv_t<std::remove_reference_t<decltype(v[0])>>;
    const T inv = T(1) / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    v[0] *= inv;
    v[1] *= inv;
    v[2] *= inv;
}

template <typename V>
inline void addTo3(V& a, const V& b)
{
    a[0] += b[0];
    a[1] += b[1];
    a[2] += b[2];
}

template <typename V>
inline V difference3(const V& a, const V& b)
{
    static_assert(!std::is_pointer_v<V>, "the value forms take a vector struct");
    V r;
    sub3(a, b, r);
    return r;
}

template <typename V>
inline V crossProduct3(const V& a, const V& b)
{
    static_assert(!std::is_pointer_v<V>, "the value forms take a vector struct");
    V r;
    cross3(a, b, r);
    return r;
}

template <typename V, typename S>
inline V scaled3(const V& a, S s)
{
    static_assert(!std::is_pointer_v<V>, "the value forms take a vector struct");
    V r;
    r[0] = a[0] * s;
    r[1] = a[1] * s;
    r[2] = a[2] * s;
    return r;
}

// a times the reciprocal of its length; NaN for a zero vector.
template <typename V>
inline V unit3(const V& a)
{
    return scaled3(a, 1 / length3(a));
}
