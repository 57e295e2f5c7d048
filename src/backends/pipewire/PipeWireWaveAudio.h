#pragma once
// Waveform audio on Linux through PipeWire itself: IWaveAudio over libpipewire-0.3, as
// one node with a microphone input port and a speaker output port, so capture and
// playback run in the same graph cycle on the same clock. "Device 0" is the desktop's
// default source and sink (PIPEWIRE_NODE naming a source or a sink, PULSE_SOURCE and
// PULSE_SINK choose others); the node follows changes of the defaults and devices that
// come and go, linking its ports itself (the session manager links streams, not a node
// with both directions). The node is named for the program (application.name, icon,
// media.role) so the desktop's tools list it.
//
// Timing (DuplexPath.h): a captured buffer goes to the window as soon as the cycle that
// filled it ends; its processed block is played so that its first sample is heard exactly
// the block length plus a fixed floor after it was spoken: one graph cycle for the block
// to come back from the window, a small guard, and the rate conversion's own constant
// delay (speexdsp; none when the graph runs at the program's rate, where the path is
// bit-exact). The node asks for a short cycle (node.latency, PIPEWIRE_LATENCY overrides)
// and follows the one the graph runs.
//
// Threads: every IWaveAudio call on the UI thread; the graph calls the node on the
// server's real-time thread, which only converts and copies under one short lock and
// wakes the window's thread (or, where the UI loop offers no wake source, the backend's
// own thread); that thread posts the notices through IMessageLoop::Post, one per buffer
// and block, in the order they finished.
//
// Choices, as in the PulseAudio backend: a block is done once it has been played; volume
// scales the samples; a lost server turns the devices dead (waveInStart and
// waveOutSetVolume give MMSYSERR_NODRIVER) while every header handed over still comes
// back at the resets, and is told to the watching window (MM_SOUND_LOST); once the
// devices are closed, the next open or query connects again and says so
// (MM_SOUND_BACK); closing with headers queued gives WAVERR_STILLPLAYING. A side of the
// node left with no device to link to (every sink or every source gone) for a second is
// told the same way, and MM_SOUND_BACK follows once both sides have a device again.
#include <memory>
#include <string>

#include "audio/WaveAudio.h"
#include "backends/pipewire/DuplexPath.h"
#include "toolkit/MessageLoop.h"

namespace tv {

class TPipeWireWaveAudio final : public IWaveAudio {
 public:
  explicit TPipeWireWaveAudio(IMessageLoop& loop);
  ~TPipeWireWaveAudio() override;
  TPipeWireWaveAudio(const TPipeWireWaveAudio&) = delete;
  TPipeWireWaveAudio& operator=(const TPipeWireWaveAudio&) = delete;

  // Whether the PipeWire daemon answered (connects when not connected yet).
  bool Connected();
  // Whether the daemon has any source or sink: one that serves only video (beside a
  // PulseAudio desktop) has none.
  bool HasSoundDevice();
  // The floor expected at the cycle the node asks for, in ms, for the start-up line; at
  // the graph's rate once connected (before, the usual 48 kHz is assumed).
  double ExpectedFloorMs() const;
  // node.latency as asked of the graph: from the graph's rate, or PIPEWIRE_LATENCY.
  std::string RequestedLatency() const;
  // Whether the graph's rate (as known now) asks for a rate conversion.
  bool Converts() const;

  MMRESULT waveInOpen(HWAVEIN* phwi, uint32_t uDeviceID, const WAVEFORMATEX* pwfx,
                      uintptr_t dwCallback, uintptr_t dwInstance, uint32_t fdwOpen) override;
  MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, uint32_t cbwh) override;
  MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, uint32_t cbwh) override;
  MMRESULT waveInStart(HWAVEIN hwi) override;
  MMRESULT waveInReset(HWAVEIN hwi) override;
  MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, uint32_t cbwh) override;
  MMRESULT waveInClose(HWAVEIN hwi) override;

  MMRESULT waveOutOpen(HWAVEOUT* phwo, uint32_t uDeviceID, const WAVEFORMATEX* pwfx,
                       uintptr_t dwCallback, uintptr_t dwInstance, uint32_t fdwOpen) override;
  MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, uint32_t cbwh) override;
  MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, uint32_t cbwh) override;
  MMRESULT waveOutReset(HWAVEOUT hwo) override;
  MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, uint32_t cbwh) override;
  MMRESULT waveOutClose(HWAVEOUT hwo) override;
  MMRESULT waveOutSetVolume(HWAVEOUT hwo, uint32_t dwVolume) override;
  MMRESULT WatchServer(uintptr_t dwCallback) override;

  TPathStats Stats() const;

  struct TImpl;

 private:
  bool LatencyAsked(unsigned& q, unsigned& rate) const;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace tv
