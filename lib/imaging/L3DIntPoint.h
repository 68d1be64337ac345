// An integer 3-D point, also the integer extent (width, height, depth) of a
// volume, with component-wise arithmetic. Sums, differences and products wrap
// around like the 32-bit registers they model; divisors must be non-zero and
// shift counts must lie in 0..31, which the caller ensures.
#pragma once

#include <cstdint>

struct L3DIntPoint {
    int x = 0;
    int y = 0;
    int z = 0;

    constexpr L3DIntPoint() = default;
    constexpr L3DIntPoint(int px, int py, int pz) : x(px), y(py), z(pz) {}

    constexpr L3DIntPoint& Set(int px, int py, int pz)
    {
        x = px;
        y = py;
        z = pz;
        return *this;
    }
    constexpr void Clear() { x = y = z = 0; }
    constexpr bool IsZero() const { return x == 0 && y == 0 && z == 0; }

    friend constexpr bool operator==(const L3DIntPoint&, const L3DIntPoint&) = default;

    friend constexpr L3DIntPoint operator+(const L3DIntPoint& a, const L3DIntPoint& b)
    {
        return {Wrap(U(a.x) + U(b.x)), Wrap(U(a.y) + U(b.y)), Wrap(U(a.z) + U(b.z))};
    }
    friend constexpr L3DIntPoint operator-(const L3DIntPoint& a, const L3DIntPoint& b)
    {
        return {Wrap(U(a.x) - U(b.x)), Wrap(U(a.y) - U(b.y)), Wrap(U(a.z) - U(b.z))};
    }
    friend constexpr L3DIntPoint operator*(const L3DIntPoint& a, const L3DIntPoint& b)
    {
        return {Wrap(U(a.x) * U(b.x)), Wrap(U(a.y) * U(b.y)), Wrap(U(a.z) * U(b.z))};
    }
    friend constexpr L3DIntPoint operator*(const L3DIntPoint& a, int k) { return a * L3DIntPoint(k, k, k); }
    // Integer division truncating toward zero.
    friend constexpr L3DIntPoint operator/(const L3DIntPoint& a, const L3DIntPoint& b)
    {
        return {a.x / b.x, a.y / b.y, a.z / b.z};
    }
    friend constexpr L3DIntPoint operator/(const L3DIntPoint& a, int k) { return a / L3DIntPoint(k, k, k); }
    // The left shift works on the unsigned bits, so negative components
    // shift like positive ones.
    friend constexpr L3DIntPoint operator<<(const L3DIntPoint& a, const L3DIntPoint& n)
    {
        return {Wrap(U(a.x) << n.x), Wrap(U(a.y) << n.y), Wrap(U(a.z) << n.z)};
    }
    friend constexpr L3DIntPoint operator<<(const L3DIntPoint& a, int n) { return a << L3DIntPoint(n, n, n); }
    // The right shift is arithmetic: negative components stay negative.
    friend constexpr L3DIntPoint operator>>(const L3DIntPoint& a, const L3DIntPoint& n)
    {
        return {a.x >> n.x, a.y >> n.y, a.z >> n.z};
    }
    friend constexpr L3DIntPoint operator>>(const L3DIntPoint& a, int n) { return a >> L3DIntPoint(n, n, n); }

private:
    static constexpr uint32_t U(int v) { return static_cast<uint32_t>(v); }
    static constexpr int Wrap(uint32_t v) { return static_cast<int>(v); }
};
