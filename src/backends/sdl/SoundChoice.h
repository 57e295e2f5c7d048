#pragma once
// Which sound server the Linux program talks to: PipeWire itself when its daemon answers
// with a sound device, else PulseAudio (or any server speaking its protocol);
// TONVALE_AUDIO=pipewire|pulse decides instead. The choice and the floor it gives go to
// stderr in one line.
#include <functional>
#include <memory>
#include <string_view>

#include "audio/WaveAudio.h"
#include "toolkit/MessageLoop.h"

namespace tv {

std::unique_ptr<IWaveAudio> ChooseWaveAudio(IMessageLoop& loop);

enum class TSoundServer { PipeWire, Pulse };

struct TServerChoice {
  TSoundServer server;
  const char* why;   // for the start-up line
};

// The questions the choice may ask, each only when the answer matters (a connection to a
// server costs the start its round trips).
struct TServerProbe {
  std::function<bool()> pipewireAnswers, pipewireHasDevice, pulseAnswers;
};

// A PipeWire daemon with no source or sink at all is one that serves only video beside a
// PulseAudio desktop (PulseAudio holds the cards): a PulseAudio server that answers then
// plays the sound. Where none answers, PipeWire's backend waits for a device to come.
// Neither answering leaves PulseAudio's backend, which waits for a server.
inline TServerChoice ChooseServer(std::string_view asked, const TServerProbe& probe) {
  if (asked == "pipewire") return {TSoundServer::PipeWire, "asked for"};
  if (asked == "pulse") return {TSoundServer::Pulse, "asked for"};
  if (!probe.pipewireAnswers()) return {TSoundServer::Pulse, "no PipeWire daemon answered"};
  if (probe.pipewireHasDevice()) return {TSoundServer::PipeWire, "its daemon answered"};
  if (probe.pulseAnswers()) return {TSoundServer::Pulse, "PipeWire's daemon has no sound device"};
  return {TSoundServer::PipeWire, "its daemon answered, with no sound device yet"};
}

}  // namespace tv
