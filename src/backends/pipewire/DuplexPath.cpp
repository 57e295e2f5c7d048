// The PipeWire backend's sound path: capture buffers, placed playback blocks and the
// conversion between the graph's rate and the program's, one cycle at a time.
#include "backends/pipewire/DuplexPath.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cstring>

namespace tv {

namespace {

// Rounded to the nearest, ties to even, as nearbyint rounds in the default mode (the same
// for every float), without its call per sample: adding 1.5 * 2^23 leaves no bit below
// the unit.
int16_t ToSample(float v) {
  const float s = std::clamp(v * 32768.0f, -32768.0f, 32767.0f);
  return static_cast<int16_t>((s + 12582912.0f) - 12582912.0f);
}

}  // namespace

// The two conversions of one graph rate: microphone down to the program's rate, blocks up
// to the graph's. None when the rates are equal: the samples pass unchanged. A polyphase
// filter for the exact ratio where its table is small enough (any rate whose ratio to the
// program's reduces to a few hundred phases: 44100, 48000, 96000...), speexdsp otherwise.
class TResamplerPair {
 public:
  TResamplerPair(uint32_t graphRate, uint32_t rate, int quality)
      : FGraphRate(graphRate), FRate(rate), FEqual(graphRate == rate) {
    if (FEqual) return;
    const size_t most = size_t{TDuplexPath::kChunk} * std::max(rate, graphRate) / std::min(rate, graphRate) + 16;
    FOut.resize(most);
    FStage.resize(most + 16);
    FDownFir = TRationalResampler::Make(graphRate, rate, TDuplexPath::ConversionDesign(graphRate, rate),
                                        TDuplexPath::kChunk);
    FUpFir = TRationalResampler::Make(rate, graphRate, TDuplexPath::ConversionDesign(rate, graphRate),
                                      FStage.size());
    if (FDownFir && FUpFir) return;
    FDownFir.reset();
    FUpFir.reset();
    int err = 0;
    FDown = speex_resampler_init(1, graphRate, rate, quality, &err);
    FUp = speex_resampler_init(1, rate, graphRate, quality, &err);
  }
  ~TResamplerPair() {
    if (FDown) speex_resampler_destroy(FDown);
    if (FUp) speex_resampler_destroy(FUp);
  }
  TResamplerPair(const TResamplerPair&) = delete;
  TResamplerPair& operator=(const TResamplerPair&) = delete;

  bool Ok(uint32_t graphRate) const {
    return graphRate == FGraphRate && (FEqual || (FDownFir && FUpFir) || (FDown && FUp));
  }
  bool Passthrough() const { return FEqual; }
  uint32_t GraphRate() const { return FGraphRate; }
  // The delay both conversions add, in graph frames.
  double LatencyGraphFrames() const {
    if (FDownFir && FUpFir)
      return FDownFir->DelayInput() + FUpFir->DelayInput() * FGraphRate / FRate;
    if (FEqual || !FDown || !FUp) return 0;
    return speex_resampler_get_input_latency(FDown) + speex_resampler_get_output_latency(FUp);
  }
  // Both as speexdsp's: `inLen` and `outLen` give what there is and room for, and come back
  // as what was taken and made. Down takes all it is given.
  void Down(const float* in, uint32_t& inLen, uint32_t& outLen) {
    if (FDownFir) {
      outLen = static_cast<uint32_t>(FDownFir->Process(in, inLen, FOut.data(), outLen));
      return;
    }
    speex_resampler_process_float(FDown, 0, in, &inLen, FOut.data(), &outLen);
  }
  // Up takes no more of the stage than the outputs asked for need.
  void Up(uint32_t& inLen, float* out, uint32_t& outLen) {
    if (FUpFir) {
      inLen = std::min<uint32_t>(inLen, static_cast<uint32_t>(FUpFir->InputFor(outLen)));
      outLen = static_cast<uint32_t>(FUpFir->Process(FStage.data(), inLen, out, outLen));
      return;
    }
    speex_resampler_process_float(FUp, 0, FStage.data(), &inLen, out, &outLen);
  }

  std::vector<float> FOut;     // converted microphone samples
  std::vector<float> FStage;   // program-rate samples not yet taken by the up-conversion
  size_t FStaged = 0;

 private:
  uint32_t FGraphRate;
  uint32_t FRate;
  bool FEqual;
  std::unique_ptr<TRationalResampler> FDownFir;
  std::unique_ptr<TRationalResampler> FUpFir;
  SpeexResamplerState* FDown = nullptr;
  SpeexResamplerState* FUp = nullptr;
};

// Edges as fractions of the lower rate's half: toward it the aliases that fold back into
// the pass band, from it the images, are held at least as far down as speexdsp's quality 2
// holds them, with a flatter and wider pass band. At 48000 Hz the taps come out at 73 down
// and 33 up: the same delay as speexdsp's there (36 graph frames, 16 program frames).
TResamplerDesign TDuplexPath::ConversionDesign(uint32_t fromRate, uint32_t toRate) {
  const double half = 0.5 * std::min(fromRate, toRate);
  if (toRate < fromRate) return {0.771 * half, 1.016 * half, 65};
  return {0.785 * half, 1.030 * half, 64};
}

TDuplexPath::TDuplexPath(const TPathFormat& format, int64_t guardFrames, int quality)
    : FFormat(format), FGuard(guardFrames), FQuality(quality), FDiscard(kChunk) {
  FStats.events.reserve(TPathStats::kMaxEvents);
}

TDuplexPath::~TDuplexPath() = default;

void TConversionDeleter::operator()(TResamplerPair* p) const { delete p; }

TConversion TDuplexPath::MakeConversion(uint32_t graphRate) const {
  return TConversion(new TResamplerPair(graphRate, FFormat.rate, FQuality));
}

double TDuplexPath::ConversionDelayMs(uint32_t graphRate, uint32_t rate, int quality) {
  const TResamplerPair pair(graphRate, rate, quality);
  return 1000.0 * pair.LatencyGraphFrames() / graphRate;
}

TConversion TDuplexPath::Install(TConversion conversion) {
  std::swap(FConv, conversion);
  FStats.latencyFrames =
      FConv ? FConv->LatencyGraphFrames() * FFormat.rate / FConv->GraphRate() : 0;
  return conversion;
}

void TDuplexPath::SetCapturing(bool on) { FCapturing = on; }

void TDuplexPath::SetCaptureOpen(bool open) {
  FCaptureOpen = open;
  if (!open) {
    FCapturing = false;
    FFull.Clear();
  }
}

void TDuplexPath::SetPlaybackOpen(bool open) {
  FPlaybackOpen = open;
  FNextStart = -1;
}

bool TDuplexPath::AddBuffer(WAVEHDR* h) {
  h->dwBytesRecorded = 0;
  return FBuffers.Push(h);
}

bool TDuplexPath::Write(WAVEHDR* h, double now) {
  if (FBlocks.Full()) return false;
  TBlock b;
  b.hdr = h;
  b.frames = static_cast<int64_t>(h->dwBufferLength / FFormat.FrameBytes());
  // The block carries the capture buffer that was filled first and not yet written back.
  if (FCaptureOpen && !FFull.Empty()) {
    b.start = FFull.Front().start;
    const double ms = (now - FFull.Front().at) * 1000.0;
    FStats.handoverMaxMs = std::max(FStats.handoverMaxMs, ms);
    const double allowedMs = FStats.graphRate
        ? 1000.0 * static_cast<double>(FFloor) / FFormat.rate : 0;
    if (allowedMs > 0 && ms > allowedMs) Log(TPathEvent::LateHandover, now, ms);
    FFull.Pop();
  } else {
    b.start = FCaptureOpen ? FNextStart : -1;
  }
  FNextStart = b.start >= 0 ? b.start + b.frames : -1;
  FBlocks.Push(b);
  FWaiting += b.frames;
  DropStale();
  FStats.mostWaiting = std::max(FStats.mostWaiting, FWaiting);
  return true;
}

// Blocks none of whose frames can be heard at their moment any more (written back after
// a stall, the engine's whole backlog at once) go back at once, oldest first, instead of
// waiting to be cut when their turn comes: what waits is only sound still due.
void TDuplexPath::DropStale() {
  while (!FBlocks.Empty()) {
    TBlock& b = FBlocks.Front();
    if (b.placed || b.start < 0 || FPlayed < b.start + 2 * b.frames + FFloor) return;
    const int64_t cut = b.frames - b.offset;
    FWaiting -= cut;
    FStats.droppedFrames += cut;
    ++FStats.lateBlocks;
    Log(TPathEvent::Cut, FLastCycle, static_cast<double>(cut));
    Notice(false, b.hdr);
    FBlocks.Pop();
  }
}

void TDuplexPath::ReturnBuffers() {
  while (!FBuffers.Empty()) {
    Notice(true, FBuffers.Front());
    FBuffers.Pop();
  }
  FFull.Clear();
}

void TDuplexPath::ReturnBlocks() {
  while (!FBlocks.Empty()) {
    Notice(false, FBlocks.Front().hdr);
    FBlocks.Pop();
  }
  FPendingSilence = 0;
  FNextStart = -1;
  FWaiting = 0;
}

size_t TDuplexPath::TakeNotices(TPathNotice* dst, size_t max) {
  FWoken = false;
  size_t n = 0;
  while (n < max && !FNotices.Empty()) {
    dst[n] = FNotices.Front();
    if (dst[n++].input) --FInputNotices;
    FNotices.Pop();
  }
  return n;
}

bool TDuplexPath::NoticesDue(double now) const {
  if (FNotices.Empty()) return false;
  return FInputNotices > 0 || !FCapturing || now - FNoticeSince >= kNoticeHold;
}

void TDuplexPath::Notice(bool input, WAVEHDR* h) {
  h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
  if (FNotices.Empty()) FNoticeSince = FLastCycle;
  // Every header is in one queue at a time, so the ring holds them all.
  FNotices.Push({input, h});
  if (input) ++FInputNotices;
}

void TDuplexPath::Log(TPathEvent::TKind kind, double at, double value) {
  // The cuts of one late burst are one moment.
  auto& ev = FStats.events;
  if (kind == TPathEvent::Cut && !ev.empty() && ev.back().kind == TPathEvent::Cut &&
      at - ev.back().at < 0.005) {
    ev.back().value += value;
    return;
  }
  if (ev.size() < TPathStats::kMaxEvents) ev.push_back({kind, at, value});
}

void TDuplexPath::Place(uint32_t n, uint32_t graphRate) {
  if (n == FQuantum && graphRate == FStats.graphRate) return;
  if (FQuantum != 0) ++FStats.replacements;
  FQuantum = n;
  FStats.graphRate = graphRate;
  FStats.quantum = n;
  FFloor = FloorFrames(n, graphRate, FFormat.rate, FGuard);
  FStats.floorFrames = FFloor;
}

int64_t TDuplexPath::FloorFrames(uint32_t quantum, uint32_t graphRate, uint32_t rate,
                                 int64_t guardFrames) {
  const int64_t cycle = (int64_t{quantum} * rate + graphRate - 1) / graphRate;
  return cycle + (graphRate != rate ? 3 : 0) + guardFrames;
}

// ---- capture

// The graph hands the node its microphone samples in a buffer a peer fills in the same
// cycle; a peer that had not run yet leaves the cycle before's there. A noisy microphone
// never repeats a cycle's head to the bit, so a repeat is that, logged for telling damaged
// sound apart (the sound of the cycle is gone either way); silence is not counted.
void TDuplexPath::NoteRepeat(const float* in, uint32_t n, double now) {
  const uint32_t head = in ? std::min(n, kRepeatHead) : 0;
  const bool heard = std::any_of(in, in + head, [](float v) { return v != 0.0f; });
  if (heard && head == FLastHeadLength && std::equal(in, in + head, FLastHead.begin())) {
    ++FStats.repeatedCycles;
    Log(TPathEvent::RepeatedInput, now, n);
  }
  FLastHeadLength = heard ? head : 0;
  if (heard) std::copy(in, in + head, FLastHead.begin());
}

// `n` samples at the program's rate (null: silence) into the queued buffers, a buffer's
// worth at a time.
void TDuplexPath::Emit(const float* v, size_t n) {
  if (!FCapturing) {
    FCaptured += static_cast<int64_t>(n);
    return;
  }
  const size_t fb = FFormat.FrameBytes();
  while (n > 0) {
    if (FBuffers.Empty()) {
      FStats.lostFrames += static_cast<int64_t>(n);   // nobody to take it: lost, as with winmm
      FCaptured += static_cast<int64_t>(n);
      return;
    }
    WAVEHDR* h = FBuffers.Front();
    if (h->dwBytesRecorded == 0) h->reserved = static_cast<uintptr_t>(FCaptured);
    const size_t take = std::min(n, (h->dwBufferLength - h->dwBytesRecorded) / fb);
    char* p = h->lpData + h->dwBytesRecorded;
    if (FFormat.bits == 16 && FFormat.channels == 1) {
      for (size_t i = 0; i < take; ++i) {
        const int16_t s = v ? ToSample(v[i]) : 0;
        std::memcpy(p + 2 * i, &s, 2);
      }
    } else {
      for (size_t i = 0; i < take; ++i, p += fb) {
        const int16_t s = v ? ToSample(v[i]) : 0;
        if (FFormat.bits == 16) {
          for (uint16_t c = 0; c < FFormat.channels; ++c) std::memcpy(p + 2 * c, &s, 2);
        } else {
          std::memset(p, static_cast<uint8_t>((s >> 8) + 128), FFormat.channels);
        }
      }
    }
    h->dwBytesRecorded += static_cast<uint32_t>(take * fb);
    FCaptured += static_cast<int64_t>(take);
    if (v) v += take;
    n -= take;
    if (h->dwBytesRecorded + fb > h->dwBufferLength) {
      FBuffers.Pop();
      if (FFull.Full()) FFull.Pop();   // an engine that writes nothing back
      FFull.Push({static_cast<int64_t>(h->reserved), FLastCycle});
      Notice(true, h);
    }
  }
}

void TDuplexPath::Capture(const float* in, uint32_t n) {
  if (!FConv || FConv->Passthrough()) {
    Emit(in, n);
    return;
  }
  static const float kSilence[kChunk] = {};
  for (uint32_t done = 0; done < n;) {
    uint32_t inLen = std::min(kChunk, n - done);
    uint32_t outLen = static_cast<uint32_t>(FConv->FOut.size());
    FConv->Down(in ? in + done : kSilence, inLen, outLen);
    Emit(FConv->FOut.data(), outLen);
    if (inLen == 0) break;
    done += inLen;
  }
}

// ---- playback

float TDuplexPath::Sample(const TBlock& b, int64_t frame) const {
  const uint32_t levels[2] = {FVolume & 0xFFFF, FVolume >> 16};
  const char* p = b.hdr->lpData + static_cast<size_t>(frame) * FFormat.FrameBytes();
  int64_t sum = 0;
  for (uint16_t c = 0; c < FFormat.channels; ++c) {
    int64_t s;
    if (FFormat.bits == 16) {
      int16_t v;
      std::memcpy(&v, p + 2 * c, 2);
      s = v;
    } else {
      s = (static_cast<int64_t>(static_cast<uint8_t>(p[c])) - 128) * 256;
    }
    sum += levels[c & 1] == 0xFFFF ? s : s * levels[c & 1] / 0xFFFF;
  }
  return static_cast<float>(sum / FFormat.channels) / 32768.0f;
}

// `k` of a block's frames from `from` on, as Sample gives them; the program's own format
// (16-bit mono) without Sample's division by the channels and choice of level per frame.
void TDuplexPath::Fill(const TBlock& b, int64_t from, int64_t k, float* dst) const {
  if (FFormat.bits != 16 || FFormat.channels != 1) {
    for (int64_t i = 0; i < k; ++i) dst[i] = Sample(b, from + i);
    return;
  }
  const int64_t level = FVolume & 0xFFFF;
  const char* p = b.hdr->lpData + static_cast<size_t>(from) * 2;
  for (int64_t i = 0; i < k; ++i) {
    int16_t v;
    std::memcpy(&v, p + 2 * i, 2);
    const int64_t s = level == 0xFFFF ? v : v * level / 0xFFFF;
    dst[i] = static_cast<float>(s) / 32768.0f;
  }
}

// The speaker's `frames` samples at the program's rate, a stretch of silence or of one
// block at a time.
void TDuplexPath::Generate(float* dst, size_t frames) {
  float* const end = dst + frames;
  while (dst < end) {
    const auto left = end - dst;
    if (FPendingSilence > 0 || FBlocks.Empty()) {
      const auto k = FPendingSilence > 0 ? std::min<int64_t>(FPendingSilence, left) : left;
      if (FPendingSilence > 0) FPendingSilence -= k; else FStats.dryFrames += k;
      std::fill(dst, dst + k, 0.0f);
      dst += k;
      FPlayed += k;
      continue;
    }
    TBlock& b = FBlocks.Front();
    if (!b.placed) {
      b.placed = true;
      if (b.start >= 0) {
        // Late: the head is cut, so the rest is heard at its own moment. Early: silence
        // until the head is due.
        const int64_t late = FPlayed - (b.start + b.frames + FFloor);
        if (late > 0) {
          const int64_t cut = std::min(late, b.frames - b.offset);
          b.offset += cut;
          FWaiting -= cut;
          FStats.droppedFrames += cut;
          ++FStats.lateBlocks;
          Log(TPathEvent::Cut, FLastCycle, static_cast<double>(cut));
        } else {
          FPendingSilence = -late;
        }
      }
    } else {
      const int64_t k = std::min<int64_t>(b.frames - b.offset, left);
      Fill(b, b.offset, k, dst);
      b.offset += k;
      FWaiting -= k;
      dst += k;
      FPlayed += k;
    }
    if (b.offset >= b.frames) {
      Notice(false, b.hdr);
      FBlocks.Pop();
    }
  }
}

// The graph ran without this node for `missed` frames: the microphone's sound of that
// time is gone, and so is the time the speaker would have played. The path runs those
// cycles as if the microphone had been silent and the speaker's samples went nowhere, so
// both counts and both conversions stay on the graph's time line: every later block is
// heard at its own moment, and the blocks in flight keep theirs instead of coming a gap
// (or with a conversion, a fraction of a sample) late. Past a second only the counts
// move, the partly filled buffer completed with silence; blocks due meanwhile are then
// cut as late ones.
void TDuplexPath::Skip(uint64_t missed, uint32_t graphRate) {
  const uint64_t worked = std::min<uint64_t>(missed, graphRate);
  for (uint64_t done = 0; done < worked;) {
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(worked - done, kChunk));
    Capture(nullptr, n);
    Discard(n, graphRate);
    done += n;
  }
  if (missed == worked) return;
  FSkipRemainder += (missed - worked) * FFormat.rate;
  const auto frames = static_cast<int64_t>(FSkipRemainder / graphRate);
  FSkipRemainder %= graphRate;
  if (FCapturing && !FBuffers.Empty()) {
    const WAVEHDR* h = FBuffers.Front();
    const auto fb = static_cast<uint32_t>(FFormat.FrameBytes());
    Emit(nullptr, (h->dwBufferLength - h->dwBytesRecorded) / fb);
  }
  FCaptured += frames;
  FPlayed += frames;
  FPendingSilence = std::max<int64_t>(0, FPendingSilence - frames);
}

void TDuplexPath::Discard(uint64_t frames, uint32_t graphRate) {
  for (uint64_t done = 0; done < frames;) {
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(frames - done, kChunk));
    Render(FDiscard.data(), n, graphRate);
    done += n;
  }
}

// Cycles the graph ran without this node, from the position read in this call: its
// driver ticked while the node, or the whole graph, was held up (a call woken after the
// next cycle began reads that cycle's position, sometimes twice).
// Measured on the graph, after most such jumps nothing was lost: the microphone's sound
// went on without a gap from call to call and the output was heard a cycle sooner after
// the call, the links having kept both; after the others the input skipped the cycle and
// the speaker had played silence in its place. This node cannot tell which, so every call
// serves the next cycle of sound on both sides: exact for the first kind, and for the
// second the sound then in flight comes late by the lost cycle, never early (counting the
// jump as lost cycles played all of it early for the first kind). A jump longer than
// links hold is a real gap (a stall, a suspended device), all of whose cycles are lost:
// they are skipped.
void TDuplexPath::Settle(uint64_t position, uint32_t graphRate, double now) {
  if (position <= FNextPosition) return;
  const uint64_t missed = position - FNextPosition;
  FStats.missedFrames += static_cast<int64_t>(missed);
  Log(TPathEvent::MissedCycles, now, 1000.0 * static_cast<double>(missed) / graphRate);
  if (missed * 1000 > uint64_t{kHeldByLinksMs} * graphRate) Skip(missed, graphRate);
}

bool TDuplexPath::Process(const float* in, float* out, uint32_t n, uint32_t graphRate,
                          uint64_t position, uint32_t clockId, double now) {
  if (!FConv || !FConv->Ok(graphRate)) {
    FWantedRate = graphRate;
    std::fill(out, out + n, 0.0f);
    return false;
  }
  FWantedRate = 0;
  // Moments the graph held the path up, for telling dropouts apart: a cycle that came
  // late by more than half its length, and cycles this node was left out of on the same
  // clock (a driver of another device counts from elsewhere).
  const bool running = FLastCycle > 0 && FStats.graphRate;
  if (running) {
    const double periodMs = 1000.0 * n / graphRate;
    const double gapMs = (now - FLastCycle) * 1000.0 - periodMs;
    FStats.cycleGapMaxMs = std::max(FStats.cycleGapMaxMs, gapMs);
    if (gapMs > periodMs / 2 + 0.5) Log(TPathEvent::CycleGap, now, gapMs);
  }
  if (running && clockId == FClockId && graphRate == FStats.graphRate)
    Settle(position, graphRate, now);
  FClockId = clockId;
  FNextPosition = position + n;
  FLastCycle = now;
  ++FStats.cycles;
  Place(n, graphRate);
  NoteRepeat(in, n, now);
  Capture(in, n);
  Render(out, n, graphRate);
  return true;
}

// The speaker's `n` samples at the graph's rate.
void TDuplexPath::Render(float* out, uint32_t n, uint32_t graphRate) {
  if (FConv->Passthrough()) {
    Generate(out, n);
    return;
  }
  // Program-rate samples are made as the up-conversion asks for them; the few it has not
  // taken yet wait in the stage and are counted as played already.
  auto& stage = FConv->FStage;
  size_t produced = 0;
  while (produced < n) {
    const size_t want = std::min<size_t>(n - produced, kChunk);
    const size_t need = (want * FFormat.rate + graphRate - 1) / graphRate + 2;
    if (FConv->FStaged < need) {
      const size_t more = std::min(need - FConv->FStaged, stage.size() - FConv->FStaged);
      Generate(stage.data() + FConv->FStaged, more);
      FConv->FStaged += more;
    }
    uint32_t inLen = static_cast<uint32_t>(FConv->FStaged);
    uint32_t outLen = static_cast<uint32_t>(want);
    FConv->Up(inLen, out + produced, outLen);
    std::memmove(stage.data(), stage.data() + inLen, (FConv->FStaged - inLen) * sizeof(float));
    FConv->FStaged -= inLen;
    produced += outLen;
    if (outLen == 0 && inLen == 0) {
      std::fill(out + produced, out + n, 0.0f);   // cannot happen with a sane conversion
      break;
    }
  }
}

}  // namespace tv
