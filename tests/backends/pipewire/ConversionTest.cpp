// The node's rate conversion at the graph's usual 48000 Hz against speexdsp's quality 2,
// measured the same way: a pass band as flat and as wide, aliases and images as far down,
// and the same delay.
#include <gtest/gtest.h>
#include <speex/speex_resampler.h>

#include <vector>

#include "ToneResponse.h"
#include "backends/pipewire/DuplexPath.h"

namespace tv {
namespace {

constexpr uint32_t kGraph = 48000, kRate = 22050;

// Each call of the returned function builds and destroys its own one-channel resampler, so no
// filter history carries over from one measured signal to the next.
test::TConvert Speex(uint32_t in, uint32_t out) {
  return [in, out](const std::vector<float>& x) {
    int err = 0;
    SpeexResamplerState* st = speex_resampler_init(1, in, out, 2, &err);
    // Multiplying before dividing keeps the integer ratio from truncating to 0 on the way down:
    // 48000 samples at 48000 Hz give 22050, plus 64 spare places.
    std::vector<float> y(x.size() * out / in + 64);
    // Both lengths go in as the room available and come back as samples consumed and written,
    // which is why y is cut to outLen afterwards.
    spx_uint32_t inLen = static_cast<spx_uint32_t>(x.size()), outLen = static_cast<spx_uint32_t>(y.size());
    speex_resampler_process_float(st, 0, x.data(), &inLen, y.data(), &outLen);
    speex_resampler_destroy(st);
    y.resize(outLen);
    return y;
  };
}

test::TConvert Ours(uint32_t in, uint32_t out) {
  return [in, out](const std::vector<float>& x) {
    // The whole signal passes in a single Process call, so its full length is given here.
    auto c = TRationalResampler::Make(in, out, TDuplexPath::ConversionDesign(in, out), x.size());
    std::vector<float> y(c->OutputFor(x.size()));
    y.resize(c->Process(x.data(), x.size(), y.data(), y.size()));
    return y;
  };
}

TEST(Conversion, AtLeastAsGoodAsSpeexQuality2BothWays) {
  struct TCase {
    const char* what;
    uint32_t in, out;
    double stopHz;   // where speexdsp's aliases or images are first held down
  };
  // Both stop edges lie just above 11025 Hz, half the lower rate, where aliases and images begin.
  const TCase cases[] = {{"microphone, down", kGraph, kRate, 11200}, {"blocks, up", kRate, kGraph, 11356}};
  constexpr double kFlatHz = 8450;   // speexdsp's pass band within 0.02 dB
  for (const TCase& c : cases) {
    // Asserted first because Ours dereferences what Make returns without a check.
    auto made = TRationalResampler::Make(c.in, c.out, TDuplexPath::ConversionDesign(c.in, c.out), 1024);
    ASSERT_TRUE(made) << c.what;
    const test::TResponse speex = test::MeasureTones(Speex(c.in, c.out), c.in, c.out, kFlatHz, c.stopHz, 50);
    const test::TResponse ours = test::MeasureTones(Ours(c.in, c.out), c.in, c.out, kFlatHz, c.stopHz, 50);
    // Less ripple, a higher half-power point and lower stray level are each better, so equality
    // passes.
    EXPECT_LE(ours.rippleDb, speex.rippleDb) << c.what;
    EXPECT_GE(ours.halfPowerHz, speex.halfPowerHz) << c.what;
    EXPECT_LE(ours.strayDb, speex.strayDb) << c.what;
  }
}

TEST(Conversion, SameDelayAsSpeexQuality2) {
  auto down = TRationalResampler::Make(kGraph, kRate, TDuplexPath::ConversionDesign(kGraph, kRate), 1024);
  auto up = TRationalResampler::Make(kRate, kGraph, TDuplexPath::ConversionDesign(kRate, kGraph), 1024);
  ASSERT_TRUE(down && up);
  int err = 0;
  SpeexResamplerState* sd = speex_resampler_init(1, kGraph, kRate, 2, &err);
  SpeexResamplerState* su = speex_resampler_init(1, kRate, kGraph, 2, &err);
  EXPECT_EQ(down->DelayInput(), speex_resampler_get_input_latency(sd));
  EXPECT_EQ(up->DelayInput(), speex_resampler_get_input_latency(su));
  speex_resampler_destroy(sd);
  speex_resampler_destroy(su);
  // Each delay counts samples at its own converter's input rate, so each is divided by that rate
  // before they are added: 48 samples going down would be 1 ms.
  EXPECT_DOUBLE_EQ(TDuplexPath::ConversionDelayMs(kGraph, kRate, 2),
                   1000.0 * (down->DelayInput() / kGraph + up->DelayInput() / kRate));
}

}  // namespace
}  // namespace tv
