// The real transform as a complex one of half the size: radix-4 stages in
// Stockham's order, four butterflies at a time, and the split into the
// real input's bins.
#include "audio/real_fft.h"

#include <cmath>
#include <cstring>

namespace audio {

namespace {

// Four floats side by side, as GCC and Clang keep them in one vector
// register; loaded from and stored to anywhere.
using Float4 = float __attribute__((vector_size(16)));
inline Float4 Load4(const float* p) {
  Float4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void Store4(float* p, Float4 v) { std::memcpy(p, &v, sizeof v); }
inline Float4 Splat(float x) { return Float4{x, x, x, x}; }
inline Float4 Reversed(Float4 v) { return __builtin_shufflevector(v, v, 3, 2, 1, 0); }

// Four radix-4 butterflies: a, b, c, d are the inputs n / 4 apart (real
// and imaginary parts), y0 .. y3 the outputs before their twiddles.
struct Butterfly {
  Float4 r0, i0, r1, i1, r2, i2, r3, i3;
};
inline Butterfly Butterflies(Float4 ar, Float4 ai, Float4 br, Float4 bi, Float4 cr, Float4 ci, Float4 dr,
                             Float4 di) {
  const Float4 apcR = ar + cr, apcI = ai + ci, amcR = ar - cr, amcI = ai - ci;
  const Float4 bpdR = br + dr, bpdI = bi + di, bmdR = br - dr, bmdI = bi - di;
  // (a - c) -+ i (b - d)
  return {apcR + bpdR, apcI + bpdI, amcR + bmdI, amcI - bmdR, apcR - bpdR, apcI - bpdI, amcR - bmdI, amcI + bmdR};
}

// Rows r0 .. r3 of a 4 by 4 matrix into its columns.
inline void Transpose(Float4& r0, Float4& r1, Float4& r2, Float4& r3) {
  const Float4 t0 = __builtin_shufflevector(r0, r1, 0, 4, 1, 5), t1 = __builtin_shufflevector(r0, r1, 2, 6, 3, 7);
  const Float4 t2 = __builtin_shufflevector(r2, r3, 0, 4, 1, 5), t3 = __builtin_shufflevector(r2, r3, 2, 6, 3, 7);
  r0 = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
  r1 = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
  r2 = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
  r3 = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

// (re, im) times (wr, wi).
inline void Turn(Float4& re, Float4& im, Float4 wr, Float4 wi) {
  const Float4 r = re * wr - im * wi;
  im = re * wi + im * wr;
  re = r;
}

}  // namespace

RealFft::RealFft(int size) {
  int half = size / 2;
  int quarters = half;
  while (quarters > 4 && quarters % 4 == 0) quarters /= 4;
  if (size < 32 || size % 2 != 0 || quarters != 4) return;
  size_ = size;
  half_ = half;
  for (auto* parts : {re_, im_})
    for (int b = 0; b < 2; b++) parts[b].assign(static_cast<size_t>(half), 0.0f);
  for (int n = half; n >= 4; n /= 4) {
    const int quarter = n / 4;
    for (int power = 1; power <= 3; power++) {
      for (int p = 0; p < quarter; p++) twiddle_.push_back(static_cast<float>(std::cos(2 * M_PI * power * p / n)));
      for (int p = 0; p < quarter; p++) twiddle_.push_back(static_cast<float>(-std::sin(2 * M_PI * power * p / n)));
    }
  }
  for (int k = 0; k <= half; k++) {
    splitRe_.push_back(static_cast<float>(std::cos(2 * M_PI * k / size)));
    splitIm_.push_back(static_cast<float>(-std::sin(2 * M_PI * k / size)));
  }
}

void RealFft::Take(const float* samples, const float* window) {
  if (size_ == 0) return;
  float* even = re_[0].data();
  float* odd = im_[0].data();
  // Eight samples at a time (size is a multiple of 32), parted into the
  // even and the odd ones.
  for (int i = 0; i < size_; i += 8) {
    Float4 a = Load4(samples + i), b = Load4(samples + i + 4);
    if (window) {
      a *= Load4(window + i);
      b *= Load4(window + i + 4);
    }
    Store4(even + i / 2, __builtin_shufflevector(a, b, 0, 2, 4, 6));
    Store4(odd + i / 2, __builtin_shufflevector(a, b, 1, 3, 5, 7));
  }
}

void RealFft::Transform() {
  if (size_ == 0) return;
  int from = 0;
  const float* w = twiddle_.data();
  for (int n = half_, s = 1; n >= 4; n /= 4, s *= 4) {
    const int quarter = n / 4;
    const float* xr = re_[from].data();
    const float* xi = im_[from].data();
    float* yr = re_[1 - from].data();
    float* yi = im_[1 - from].data();
    const float *w1r = w, *w1i = w + quarter, *w2r = w + 2 * quarter, *w2i = w + 3 * quarter;
    const float *w3r = w + 4 * quarter, *w3i = w + 5 * quarter;
    if (s == 1) {
      // The first stage: four butterflies side by side, each with its own
      // twiddles; their outputs, four apart, are put in order by a
      // transpose.
      for (int p = 0; p < quarter; p += 4) {
        Butterfly y = Butterflies(Load4(xr + p), Load4(xi + p), Load4(xr + p + quarter), Load4(xi + p + quarter),
                                  Load4(xr + p + 2 * quarter), Load4(xi + p + 2 * quarter),
                                  Load4(xr + p + 3 * quarter), Load4(xi + p + 3 * quarter));
        Turn(y.r1, y.i1, Load4(w1r + p), Load4(w1i + p));
        Turn(y.r2, y.i2, Load4(w2r + p), Load4(w2i + p));
        Turn(y.r3, y.i3, Load4(w3r + p), Load4(w3i + p));
        Transpose(y.r0, y.r1, y.r2, y.r3);
        Transpose(y.i0, y.i1, y.i2, y.i3);
        float* outR = yr + 4 * p;
        float* outI = yi + 4 * p;
        Store4(outR, y.r0), Store4(outR + 4, y.r1), Store4(outR + 8, y.r2), Store4(outR + 12, y.r3);
        Store4(outI, y.i0), Store4(outI + 4, y.i1), Store4(outI + 8, y.i2), Store4(outI + 12, y.i3);
      }
    } else {
      // Later stages: s butterflies of one twiddle side by side.
      for (int p = 0; p < quarter; p++) {
        const Float4 t1r = Splat(w1r[p]), t1i = Splat(w1i[p]), t2r = Splat(w2r[p]), t2i = Splat(w2i[p]);
        const Float4 t3r = Splat(w3r[p]), t3i = Splat(w3i[p]);
        const int a = s * p, b = s * (p + quarter), c = s * (p + 2 * quarter), d = s * (p + 3 * quarter);
        const int out = s * 4 * p;
        for (int q = 0; q < s; q += 4) {
          Butterfly y = Butterflies(Load4(xr + a + q), Load4(xi + a + q), Load4(xr + b + q), Load4(xi + b + q),
                                    Load4(xr + c + q), Load4(xi + c + q), Load4(xr + d + q), Load4(xi + d + q));
          if (p > 0) {
            Turn(y.r1, y.i1, t1r, t1i);
            Turn(y.r2, y.i2, t2r, t2i);
            Turn(y.r3, y.i3, t3r, t3i);
          }
          Store4(yr + out + q, y.r0), Store4(yi + out + q, y.i0);
          Store4(yr + out + s + q, y.r1), Store4(yi + out + s + q, y.i1);
          Store4(yr + out + 2 * s + q, y.r2), Store4(yi + out + 2 * s + q, y.i2);
          Store4(yr + out + 3 * s + q, y.r3), Store4(yi + out + 3 * s + q, y.i3);
        }
      }
    }
    w += 6 * quarter;
    from = 1 - from;
  }
  result_ = from;
}

void RealFft::Bins(int first, int count, float* re, float* im) const {
  if (size_ == 0) return;
  const float* zr = re_[result_].data();
  const float* zi = im_[result_].data();
  // Bin k of the real input from bins k and half - k of the half-size
  // transform of its pairs: E = (Z[k] + Z*[half - k]) / 2 is the even
  // samples' transform, O = -i (Z[k] - Z*[half - k]) / 2 the odd ones', and
  // X[k] = E + e^(-2 pi i k / size) O.
  auto one = [&](int k) {
    const int k1 = k % half_, k2 = (half_ - k) % half_;
    const float er = 0.5f * (zr[k1] + zr[k2]), ei = 0.5f * (zi[k1] - zi[k2]);
    const float orr = 0.5f * (zi[k1] + zi[k2]), oi = -0.5f * (zr[k1] - zr[k2]);
    re[k - first] = er + splitRe_[k] * orr - splitIm_[k] * oi;
    im[k - first] = ei + splitRe_[k] * oi + splitIm_[k] * orr;
  };
  int k = first;
  const int end = first + count;
  for (; k < end && k < 1; k++) one(k);
  // Four at a time while half - k - 3 stays above 0: bins half - k down to
  // half - k - 3 are read as one piece and reversed.
  const Float4 halfway = Splat(0.5f);
  for (; k + 4 <= end && k + 3 < half_; k += 4) {
    const Float4 ar = Load4(zr + k), ai = Load4(zi + k);
    const Float4 br = Reversed(Load4(zr + half_ - k - 3)), bi = Reversed(Load4(zi + half_ - k - 3));
    const Float4 er = halfway * (ar + br), ei = halfway * (ai - bi);
    const Float4 orr = halfway * (ai + bi), oi = -halfway * (ar - br);
    const Float4 cr = Load4(splitRe_.data() + k), ci = Load4(splitIm_.data() + k);
    Store4(re + (k - first), er + cr * orr - ci * oi);
    Store4(im + (k - first), ei + cr * oi + ci * orr);
  }
  for (; k < end; k++) one(k);
}

}  // namespace audio
