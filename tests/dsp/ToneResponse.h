#pragma once
// Measuring a rate conversion with steady sines: the gain of a tone in the pass band, and
// what else comes out (aliases going down, images going up) relative to the tone put in.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <numbers>
#include <vector>

namespace tv::test {

// Converts a whole signal in one go.
using TConvert = std::function<std::vector<float>(const std::vector<float>&)>;

struct TToneFit {
  double amplitude = 0;   // of the tone at the frequency fitted
  double rest = 0;        // of everything else, as the amplitude of a sine of its power
};

// Least squares of a sine and a cosine at `hz` over `y` from `from` on.
inline TToneFit FitTone(const std::vector<float>& y, double hz, double rate, size_t from) {
  double ss = 0, cc = 0, sc = 0, sy = 0, cy = 0;
  for (size_t i = from; i < y.size(); ++i) {
    const double w = 2 * std::numbers::pi * hz * static_cast<double>(i) / rate;
    const double s = std::sin(w), c = std::cos(w);
    ss += s * s, cc += c * c, sc += s * c, sy += s * y[i], cy += c * y[i];
  }
  const double det = ss * cc - sc * sc;
  const double a = (sy * cc - cy * sc) / det, b = (cy * ss - sy * sc) / det;
  double e = 0;
  for (size_t i = from; i < y.size(); ++i) {
    const double w = 2 * std::numbers::pi * hz * static_cast<double>(i) / rate;
    const double r = y[i] - a * std::sin(w) - b * std::cos(w);
    e += r * r;
  }
  return {std::hypot(a, b), std::sqrt(2 * e / static_cast<double>(y.size() - from))};
}

// The amplitude of a sine of the power of `y` from `from` on.
inline double Level(const std::vector<float>& y, size_t from) {
  double e = 0;
  for (size_t i = from; i < y.size(); ++i) e += double{y[i]} * y[i];
  return std::sqrt(2 * e / static_cast<double>(y.size() - from));
}

inline double Db(double ratio) { return 20 * std::log10(std::max(ratio, 1e-12)); }

struct TResponse {
  double rippleDb = 0;     // the largest |gain| up to the pass edge
  double halfPowerHz = 0;  // the first tone more than 3 dB down
  double strayDb = -300;   // the loudest alias or image of tones meant to be stopped
};

// Tones every `stepHz` through the conversion from `inRate` to `outRate`. Going down,
// tones from `stopHz` to the input's half fold back and should be gone; going up, tones
// whose first image lies beyond `stopHz` should come out with no images.
inline TResponse MeasureTones(const TConvert& convert, double inRate, double outRate,
                              double passHz, double stopHz, double stepHz) {
  constexpr double kAmp = 0.5;
  const size_t n = static_cast<size_t>(inRate / 4);
  const size_t settle = static_cast<size_t>(outRate / 100);   // past the start's transient
  TResponse r;
  std::vector<float> x(n);
  for (double hz = stepHz; hz < inRate / 2; hz += stepHz) {
    for (size_t i = 0; i < n; ++i)
      x[i] = static_cast<float>(kAmp * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / inRate));
    const std::vector<float> y = convert(x);
    if (hz < outRate / 2) {
      const TToneFit fit = FitTone(y, hz, outRate, settle);
      const double gain = Db(fit.amplitude / kAmp);
      if (hz <= passHz) r.rippleDb = std::max(r.rippleDb, std::fabs(gain));
      if (r.halfPowerHz == 0 && gain < -3) r.halfPowerHz = hz;
      if (outRate > inRate && hz <= inRate - stopHz) r.strayDb = std::max(r.strayDb, Db(fit.rest / kAmp));
    } else if (hz >= stopHz) {
      r.strayDb = std::max(r.strayDb, Db(Level(y, settle) / kAmp));   // all of it folded
    }
  }
  return r;
}

}  // namespace tv::test
