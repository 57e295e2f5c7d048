// The Linux program's choice of sound server, from what the servers answer.
#include <gtest/gtest.h>

#include <string>

#include "backends/sdl/SoundChoice.h"

namespace tv {
namespace {

TEST(SoundChoice, PipeWireWithADeviceElsePulseAudioWhenItAnswers) {
  struct Case {
    const char* asked;
    bool pipewire, device, pulse;
    TSoundServer want;
    bool pulseAsked;   // whether the choice had to connect to PulseAudio
  };
  const Case cases[] = {
      {"", true, true, true, TSoundServer::PipeWire, false},
      {"", true, false, true, TSoundServer::Pulse, true},     // PipeWire serving only video
      {"", true, false, false, TSoundServer::PipeWire, true}, // its devices yet to come
      {"", false, false, true, TSoundServer::Pulse, false},
      {"", false, false, false, TSoundServer::Pulse, false},
      {"pipewire", false, false, true, TSoundServer::PipeWire, false},
      {"pulse", true, true, true, TSoundServer::Pulse, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("asked '") + c.asked + "', pipewire " + std::to_string(c.pipewire) +
                 ", device " + std::to_string(c.device) + ", pulse " + std::to_string(c.pulse));
    int pulseAsked = 0;
    const TServerChoice got = ChooseServer(c.asked, {[&] { return c.pipewire; },
                                                     [&] { return c.device; },
                                                     [&] {
                                                       ++pulseAsked;
                                                       return c.pulse;
                                                     }});
    EXPECT_EQ(got.server, c.want);
    EXPECT_EQ(pulseAsked, c.pulseAsked ? 1 : 0);
    EXPECT_NE(std::string(got.why), "");
  }
}

}  // namespace
}  // namespace tv
