// A minimal winmm delay loop: sixteen capture buffers of N samples (22050 Hz, mono,
// 16-bit) posted to a window (CALLBACK_WINDOW), each full buffer copied into a new
// playback block that is written at once, back to back, and freed when played. Nothing
// is drawn. It is the yardstick for the Windows program's own CPU share.
//
//   tonvale-winmm-loop <samples> [seconds] [positions.tsv]
//
// Runs until the seconds have passed (0: until closed), then prints its CPU time. With a
// third argument it appends, for every captured block, the moment (QueryPerformanceCounter,
// ms), winmm's capture and playback positions (samples) and the samples written so far.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <mmsystem.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kBuffers = 16;
int gSamples = 1000;
HWAVEIN gIn = nullptr;
HWAVEOUT gOut = nullptr;
FILE* gLog = nullptr;
long long gWritten = 0;
double gTicksPerMs = 1;
bool gStopping = false;
int gInQueued = 0, gOutQueued = 0;

DWORD Position(bool input) {
  MMTIME t{};
  t.wType = TIME_SAMPLES;
  const MMRESULT r = input ? ::waveInGetPosition(gIn, &t, sizeof t)
                           : ::waveOutGetPosition(gOut, &t, sizeof t);
  return r == MMSYSERR_NOERROR && t.wType == TIME_SAMPLES ? t.u.sample : 0xFFFFFFFFu;
}

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == MM_WIM_DATA) {
    auto* h = reinterpret_cast<WAVEHDR*>(lParam);
    if (gStopping) {
      --gInQueued;
      return 0;
    }
    const DWORD recorded = h->dwBytesRecorded;
    auto* out = new WAVEHDR{};
    out->lpData = new char[h->dwBytesRecorded ? h->dwBytesRecorded : 2]{};
    out->dwBufferLength = h->dwBytesRecorded;
    std::memcpy(out->lpData, h->lpData, h->dwBytesRecorded);
    ::waveInAddBuffer(gIn, h, sizeof *h);
    ::waveOutPrepareHeader(gOut, out, sizeof *out);
    if (::waveOutWrite(gOut, out, sizeof *out) == MMSYSERR_NOERROR) {
      ++gOutQueued;
    } else {
      ::waveOutUnprepareHeader(gOut, out, sizeof *out);
      delete[] out->lpData;
      delete out;
    }
    if (gLog) {
      LARGE_INTEGER now;
      ::QueryPerformanceCounter(&now);
      std::fprintf(gLog, "%.3f\t%lu\t%lu\t%lld\n", double(now.QuadPart) / gTicksPerMs,
                   static_cast<unsigned long>(Position(true)),
                   static_cast<unsigned long>(Position(false)), gWritten);
    }
    gWritten += recorded / 2;
    return 0;
  }
  if (msg == MM_WOM_DONE) {
    auto* h = reinterpret_cast<WAVEHDR*>(lParam);
    ::waveOutUnprepareHeader(gOut, h, sizeof *h);
    delete[] h->lpData;
    delete h;
    --gOutQueued;
    return 0;
  }
  if (msg == WM_TIMER || msg == WM_CLOSE) {
    ::PostQuitMessage(0);
    return 0;
  }
  return ::DefWindowProcW(hwnd, msg, wParam, lParam);
}

double CpuSeconds() {
  FILETIME c, e, k, u;
  ::GetProcessTimes(::GetCurrentProcess(), &c, &e, &k, &u);
  auto v = [](FILETIME f) { return (double(f.dwHighDateTime) * 4294967296.0 + f.dwLowDateTime) / 1e7; };
  return v(k) + v(u);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tonvale-winmm-loop <samples> [seconds] [positions.tsv]\n");
    return 2;
  }
  gSamples = std::max(1, _wtoi(argv[1]));
  const int seconds = argc > 2 ? _wtoi(argv[2]) : 0;
  if (argc > 3) gLog = _wfopen(argv[3], L"a");
  LARGE_INTEGER f;
  ::QueryPerformanceFrequency(&f);
  gTicksPerMs = double(f.QuadPart) / 1000.0;

  WNDCLASSW wc{};
  wc.lpfnWndProc = Proc;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpszClassName = L"TonvaleWinmmLoop";
  ::RegisterClassW(&wc);
  HWND hwnd = ::CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              wc.hInstance, nullptr);
  const WAVEFORMATEX fmt{WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
  const DWORD_PTR cb = reinterpret_cast<DWORD_PTR>(hwnd);
  if (::waveOutOpen(&gOut, 0, &fmt, cb, 0, CALLBACK_WINDOW) != MMSYSERR_NOERROR ||
      ::waveInOpen(&gIn, 0, &fmt, cb, 0, CALLBACK_WINDOW) != MMSYSERR_NOERROR) {
    std::fprintf(stderr, "cannot open the wave devices\n");
    return 1;
  }
  std::vector<WAVEHDR> headers(kBuffers);
  std::vector<std::vector<char>> data(kBuffers, std::vector<char>(size_t(gSamples) * 2));
  for (int i = 0; i < kBuffers; ++i) {
    headers[size_t(i)].lpData = data[size_t(i)].data();
    headers[size_t(i)].dwBufferLength = DWORD(gSamples) * 2;
    ::waveInPrepareHeader(gIn, &headers[size_t(i)], sizeof(WAVEHDR));
    if (::waveInAddBuffer(gIn, &headers[size_t(i)], sizeof(WAVEHDR)) == MMSYSERR_NOERROR) ++gInQueued;
  }
  ::waveInStart(gIn);
  if (seconds > 0) ::SetTimer(hwnd, 1, UINT(seconds) * 1000, nullptr);

  MSG m;
  while (::GetMessageW(&m, nullptr, 0, 0) > 0) ::DispatchMessageW(&m);

  gStopping = true;
  ::waveInReset(gIn);
  while (gInQueued > 0 && ::GetMessageW(&m, nullptr, 0, 0) > 0) ::DispatchMessageW(&m);
  for (auto& h : headers) ::waveInUnprepareHeader(gIn, &h, sizeof h);
  ::waveInClose(gIn);
  ::waveOutReset(gOut);
  while (gOutQueued > 0 && ::GetMessageW(&m, nullptr, 0, 0) > 0) ::DispatchMessageW(&m);
  ::waveOutClose(gOut);
  if (gLog) std::fclose(gLog);
  std::printf("cpu %.3f s\n", CpuSeconds());
  return 0;
}
