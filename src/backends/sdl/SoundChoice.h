#pragma once
// Which sound server the Linux program talks to: PipeWire itself when its daemon answers,
// else PulseAudio (or any server speaking its protocol); TONVALE_AUDIO=pipewire|pulse
// decides instead. The choice and the floor it gives go to stderr in one line.
#include <memory>

#include "audio/WaveAudio.h"
#include "toolkit/MessageLoop.h"

namespace tv {

std::unique_ptr<IWaveAudio> ChooseWaveAudio(IMessageLoop& loop);

}  // namespace tv
