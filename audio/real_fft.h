// The discrete Fourier transform of a block of real samples, for the tone
// detector's spectrum: one size, set at the start, of twice a power of four
// (32, 128, 512, 2048, 8192 ...), in single precision.
//
// Written here rather than taken from FFTW: planning FFTW's one transform
// reads nearly all of its 2.6 MB of codelets into memory (a third of what
// decode --audio used in all), and KissFFT, the other FFT Debian ships,
// took five times as long a transform. The samples are taken as pairs, the
// even ones as the real part and the odd ones as the imaginary part of a
// complex transform of half the size (radix 4, Stockham's order, so no
// bits are reversed), which is then split into the real input's bins.
#pragma once

#include <vector>

namespace audio {

class RealFft {
 public:
  // size: 2 * 4^m with m from 2 on; anything else makes Size() 0.
  explicit RealFft(int size);
  int Size() const { return size_; }

  // Takes Size() samples to transform, each times the window's value at
  // its place (window: Size() values, or null for none).
  void Take(const float* samples, const float* window);
  // Transforms what was taken. Allocates nothing.
  void Transform();
  // Bins first .. first + count - 1 (each from 0 to Size() / 2) of the last
  // transform, as sum over n of x[n] e^(-2 pi i k n / Size()): their real
  // parts into re, imaginary parts into im.
  void Bins(int first, int count, float* re, float* im) const;

 private:
  int size_ = 0, half_ = 0;
  // The input and the stages' outputs, back and forth between the two;
  // the transform ends in result_.
  std::vector<float> re_[2], im_[2];
  int result_ = 0;
  // Each stage's twiddles, w^p, w^2p and w^3p for p in 0 .. n / 4 - 1,
  // stage after stage; and the split's, e^(-2 pi i k / Size()).
  std::vector<float> twiddle_;
  std::vector<float> splitRe_, splitIm_;
};

}  // namespace audio
