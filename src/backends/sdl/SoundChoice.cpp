/*
 * Makes the sound backends on demand while ChooseServer asks its questions, then returns the one
 * chosen. The probes and the code after the choice share two pointers, so a backend made to answer
 * a question is the one handed back.
 */
#include "backends/sdl/SoundChoice.h"

#include <cstdio>
#include <cstdlib>

#include "backends/pipewire/PipeWireWaveAudio.h"
#include "backends/pulse/PulseWaveAudio.h"

namespace tv {

std::unique_ptr<IWaveAudio> ChooseWaveAudio(IMessageLoop& loop) {
  const char* env = std::getenv("TONVALE_AUDIO");
  std::string_view asked = env ? env : "";
  // An unknown value is reported and then handled as unset; an empty one counts as unset silently.
  if (!asked.empty() && asked != "pipewire" && asked != "pulse") {
    std::fprintf(stderr, "tonvale: TONVALE_AUDIO=%s is neither pipewire nor pulse; choosing "
                 "by the servers that answer\n", env);
    asked = {};
  }
  std::unique_ptr<TPipeWireWaveAudio> pw;
  std::unique_ptr<TPulseWaveAudio> pulse;
  // With TONVALE_AUDIO=pulse no probe runs, so no PipeWire backend is made.
  const auto pipewire = [&]() -> TPipeWireWaveAudio& {
    if (!pw) pw = std::make_unique<TPipeWireWaveAudio>(loop);
    return *pw;
  };
  const TServerChoice choice = ChooseServer(asked, {
      [&] { return pipewire().Connected(); },
      [&] { return pipewire().HasSoundDevice(); },
      [&] {
        // Reached only when PipeWire answered without a device, so both backends exist for a
        // while.
        pulse = std::make_unique<TPulseWaveAudio>(loop);
        return pulse->Connected();
      }});
  if (choice.server == TSoundServer::PipeWire) {
    // When asked for by name, the backend is first made here.
    TPipeWireWaveAudio& p = pipewire();
    p.Connected();   // also when asked for: the floor depends on the graph's rate
    std::fprintf(stderr, "tonvale: sound through PipeWire (%s), floor about %.2f ms "
                 "(two graph cycles of %s%s)\n",
                 choice.why, p.ExpectedFloorMs(), p.RequestedLatency().c_str(),
                 p.Converts() ? ", guard and rate conversion" : " and a guard, no rate conversion");
    return pw;
  }
  pw.reset();
  // Still null when pulse was asked for or no PipeWire daemon answered.
  if (!pulse) pulse = std::make_unique<TPulseWaveAudio>(loop);
  if (pulse->ThroughPipeWire())
    std::fprintf(stderr, "tonvale: sound through PipeWire's PulseAudio server (%s), floor about "
                 "31 ms (its playback queue and graph cycles)\n", choice.why);
  else
    std::fprintf(stderr, "tonvale: sound through PulseAudio (%s), floor about 14 ms "
                 "(the server's playback queue)\n", choice.why);
  return pulse;
}

}  // namespace tv
