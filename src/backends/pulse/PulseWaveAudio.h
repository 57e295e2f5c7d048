#pragma once
// Waveform audio on Linux: IWaveAudio over a libpulse client (PulseAudio, or PipeWire's
// PulseAudio server) with a threaded main loop. "Device 0" is the desktop's default
// capture and playback device (PULSE_SOURCE and PULSE_SINK are honoured). Every call is
// made on the UI thread and takes the main loop's lock; the sound server's callbacks run
// on the main loop's thread and hand notices to the UI thread through IMessageLoop::Post,
// one per capture buffer and playback block, in the order they finish.
//
// Latency: a record stream with a fragment of about 64 samples fills the queued capture
// buffers in order; written blocks go into a queue of our own that the playback stream's
// write requests drain, keeping the server-side queue at about 12 ms (prebuffer off, no
// latency adjustment, so the sink's chunks stay small) and writing silence when our queue
// is empty. The sound thread asks for real-time scheduling at a low priority and goes on
// without it when that is not permitted. Each block head is placed on a timeline by
// exact frame counting (PlaybackClock.h): a head that reaches us after its moment is
// written over the silence that stood in for it while that silence is still in the
// server's queue (a relative seek back), and only the part that has gone to the sink is
// cut; an early head is padded. The timeline follows the counted offset between the two
// streams (less the capture the server holds back) by single-frame steps only when it
// moves past 8 ms, above a server's chunk (clock drift), so the heard
// delay is the block length plus a fixed floor (14.0 ms on a private test server) at
// every block length and for the whole run. The floor and the volume are kept in this
// object, so both hold across restarts.
//
// Choices where the platform leaves room:
// - A playback block counts as done (MM_WOM_DONE) once its last sample has been handed to
//   the server; the data is copied there, so the engine may free the block.
// - A default capture device that is the monitor of an output is not a microphone: the
//   input probe fails on it.
// - The volume is applied by scaling the samples (the level is linear, 0xFFFF passes the
//   samples through unchanged). A new object starts at full level, as the system would.
// - A device whose stream or server connection fails (unplugged) turns dead: notices stop,
//   waveInStart and waveOutSetVolume return MMSYSERR_NODRIVER, but headers handed over
//   are still taken into the queue and every queued header comes back at the reset, so
//   an engine that counts what it handed over never waits for a header forever.
// - waveInClose and waveOutClose with headers still queued return WAVERR_STILLPLAYING.
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/WaveAudio.h"
#include "toolkit/MessageLoop.h"

namespace tv {

// A moment where the sound path was held up, for telling dropouts apart by their cause:
// the server's (it found the playback queue empty, or sent no capture data for longer
// than a fragment allows) or the program's (the UI thread wrote a block back late).
struct TPulseEvent {
  // Replaced: the timeline was placed again (a device suspended or resumed, a stream moved,
  // the offset jumped); Stale: samples of blocks dropped unplayed because the playback
  // device had not asked for them in time; ServerLost: the server connection died;
  // DeviceLost: the server ended a stream (its device went with no other to move it to).
  enum TKind { Underrun, CaptureGap, LateHandover, Cut, Replaced, Stale, ServerLost, DeviceLost };
  TKind kind = Underrun;
  double at = 0;      // seconds on the steady clock (CLOCK_MONOTONIC on Linux)
  double value = 0;   // ms for gaps and handovers, samples for cuts
};

// What the backend did to hold the delay; for the measuring harness and the tests.
struct TPulseStats {
  int64_t droppedSamples = 0;    // cut from block heads: gone to the sink before they came
  int64_t insertedSamples = 0;   // silence put before block heads (early blocks, drift)
  int64_t rewrittenSamples = 0;  // late block heads written over silence not yet played
  int64_t drySamples = 0;        // silence written while no block was queued
  int64_t corrections = 0;       // blocks whose head was not where the timeline wanted it
  int64_t driftSteps = 0;        // moves of the timeline after the first placement
  int64_t floorSamples = 0;      // the floor in force
  int64_t queueSamples = 0;      // the server's target length of the playback queue
  int64_t underruns = 0;         // times the server found the playback queue empty
  int64_t lastLateness = 0;      // last measured lateness of a block head before correction
  int64_t replacements = 0;      // times the timeline was placed again after an event
  int64_t staleSamples = 0;      // samples of blocks dropped unplayed from a backlog
  int64_t mostWaiting = 0;       // the most samples of written blocks waiting, new block included
  bool realtime = false;         // the sound thread runs with real-time scheduling
  // Timing of the path, in histograms over kTimingBuckets (upper bounds in ms, the last
  // open): from a capture buffer filling to its block's waveOutWrite (the UI thread's
  // share), and the longest gaps between two write requests and between two reads of the
  // server (the sound thread's share).
  static constexpr int kTimingBuckets = 7;
  static constexpr double kTimingBounds[kTimingBuckets - 1] = {1, 2, 4, 6, 8, 12};
  int64_t handoverMs[kTimingBuckets] = {};
  double handoverMaxMs = 0;
  double writeGapMaxMs = 0;
  double readGapMaxMs = 0;
  // The first kMaxEvents moments the path was held up.
  static constexpr size_t kMaxEvents = 512;
  std::vector<TPulseEvent> events;
};

class TPulseWaveAudio final : public IWaveAudio {
 public:
  explicit TPulseWaveAudio(IMessageLoop& loop);
  ~TPulseWaveAudio() override;
  TPulseWaveAudio(const TPulseWaveAudio&) = delete;
  TPulseWaveAudio& operator=(const TPulseWaveAudio&) = delete;

  // Whether a server answered (waits for the connection under way, or makes one).
  bool Connected();
  // Whether the server that answered is PipeWire's PulseAudio server, whose floor is longer.
  bool ThroughPipeWire();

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

  TPulseStats Stats() const;

  struct TImpl;

 private:
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace tv
