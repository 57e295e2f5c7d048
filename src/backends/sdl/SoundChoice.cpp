/*
 * Builds the PipeWire object first unless PulseAudio was asked for, keeps it if it is connected,
 * and otherwise lets it go before making the PulseAudio one. An unknown setting only adds a
 * warning line and then counts as unset.
 */
#include "backends/sdl/SoundChoice.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "backends/pipewire/PipeWireWaveAudio.h"
#include "backends/pulse/PulseWaveAudio.h"

namespace tv {

std::unique_ptr<IWaveAudio> ChooseWaveAudio(IMessageLoop& loop) {
  const char* env = std::getenv("TONVALE_AUDIO");
  const std::string_view asked = env ? env : "";
  if (!asked.empty() && asked != "pipewire" && asked != "pulse") {
    std::fprintf(stderr, "tonvale: TONVALE_AUDIO=%s is neither pipewire nor pulse; choosing "
                 "by the servers that answer\n", env);
  }
  if (asked != "pulse") {
    auto pw = std::make_unique<TPipeWireWaveAudio>(loop);
    // Asking by name skips the connection test: with "pipewire" the object is returned even if no
    // daemon answered, and PulseAudio is not tried.
    if (asked == "pipewire" || pw->Connected()) {
      std::fprintf(stderr, "tonvale: sound through PipeWire (%s), floor about %.1f ms "
                   "(two graph cycles of %s, guard and rate conversion)\n",
                   asked == "pipewire" ? "asked for" : "its daemon answered",
                   pw->ExpectedFloorMs(), pw->RequestedLatency().c_str());
      return pw;
    }
  }
  std::fprintf(stderr, "tonvale: sound through PulseAudio (%s), floor about 14 ms "
               "(the server's playback queue)\n",
               asked == "pulse" ? "asked for" : "no PipeWire daemon answered");
  return std::make_unique<TPulseWaveAudio>(loop);
}

}  // namespace tv
