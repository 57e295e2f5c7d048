#pragma once
// Tw_Main: the program's one window, all of it in src/ui (the engine in WaveEngine.cpp and
// DelayVolume.cpp); its sample path calls into src/dsp, its sound goes through IWaveAudio.
// Everything runs on the UI thread; handlers can nest through ProcessMessages and the
// modal ShowMessage, which is why the engine keeps its own re-entry guards.
//
// Choices of the window (u_Main.cpp, Skin.cpp, Settings.h):
// - A close request stops the engine whenever it is open, also while it is armed (started,
//   first block not yet back), so nothing is left open or allocated at exit.
// - Settings that cannot be had (no key, a value of another kind, lost writes) give the
//   defaults; the window starts and closes as usual.
// - The web address is the build setting TONVALE_WEB_ADDRESS unless the backend passes
//   another; the caption and the click use the same one.
// - Without a window handle (the platform could not make the window) the engine is not
//   started: its notices would have nowhere to go.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "audio/WaveAudio.h"
#include "toolkit/Forms.h"
#include "ui/EngineState.h"
#include "ui/Oscilloscope.h"
#include "ui/PlatformServices.h"

namespace tv {

class TFilter;
class TPTrackBar;
class TImage;
class TLabel;
class TButton;
class TImageList;
class TTimer;
class TBitmap;
class IFontEngine;

using TPointArr = TPoint[];
using PPointArr = TPoint*;

// What the window is given by the backend (or by a test).
struct TMainServices {
  IWaveAudio* Wave = nullptr;
  IFixedMemory* Memory = nullptr;
  // A new registry object for each read and each write of the settings.
  std::function<std::unique_ptr<ISettingsStore>()> OpenSettings;
  IShell* Shell = nullptr;
  // The link's address; empty means the build setting TONVALE_WEB_ADDRESS.
  std::string WebAddress;
};

class Tw_Main : public TForm {
 public:
  static constexpr int kBufferCount = 16;

  Tw_Main(TApplication& app, TMainServices services);
  ~Tw_Main() override;

  bool Stoped() const { return FStoped; }
  void SetStoped(bool v) { FStoped = v; }

  void StartWave();
  void StopWave();

  // Form events.
  void FormCreate(TObject* Sender);
  void FormCloseQuery(TObject* Sender, bool& CanClose);
  void FormDestroy(TObject* Sender);
  void FormPaint(TObject* Sender);
  void FormMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);

  // Control events.
  void bt_HideClick(TObject* Sender);
  void bt_CloseClick(TObject* Sender);
  void im_DelayClick(TObject* Sender);
  void im_EqualizerClick(TObject* Sender);
  void im_DelayMouseEnter(TObject* Sender);
  void im_DelayMouseLeave(TObject* Sender);
  void im_EqualizerMouseEnter(TObject* Sender);
  void im_EqualizerMouseLeave(TObject* Sender);
  void lb_wwwClick(TObject* Sender);
  void lb_wwwMouseEnter(TObject* Sender);
  void lb_wwwMouseLeave(TObject* Sender);
  void ChangeEqualizer(TObject* Sender);
  void DelayTrackBarChange(TObject* Sender);
  void VolumeTrackBarChange(TObject* Sender);
  void TrackTimerTimer(TObject* Sender);

  // Messages by number: MM_WIM_DATA, MM_WOM_DONE, MM_SOUND_LOST and MM_SOUND_BACK.
  void Dispatch(TMessage& Message) override;
  void MMWimData(TMessage& Message);
  void MMWomDone(TMessage& Message);
  // The sound server went away: the device error is shown, the engine stops, and the
  // devices are probed every TEngineState::kReprobeMs until they answer.
  void SoundLost();
  void ReprobeDevices();

  // The oscilloscope. A block's trace is drawn when the window is next painted
  // (ScreenChanged, drawn from OnBeforePaint), not once per block: at short blocks they
  // come several times as often as any screen shows a picture. Whatever changes what
  // DrawScreen reads outside a block (the stop, the device texts) calls FlushScreen
  // first, so every picture shown is the one drawing each block would have shown.
  // A block whose trace would draw the picture already drawn asks for no paint.
  void FillTrace(const int16_t* Samples);
  void DrawScreen();
  void ScreenChanged();
  void FlushScreen();
  TScreenInputs ScreenInputs() const;

  void SetEqualizer(bool Value);
  void SetX10Delay(bool Value);

  // --- sample path ---
  bool FEqualizer = false;
  std::unique_ptr<TFilter> Filt_1, Filt_2, Filt_3, Filt_4;

  // --- wave engine ---
  HWAVEIN* HwaveIn = nullptr;
  HWAVEOUT* HWaveOut = nullptr;
  WAVEFORMATEX FWaveFormat{};
  std::array<WAVEHDR*, kBufferCount> pWaveHeader{};
  std::array<HGLOBAL, kBufferCount> hWaveHeader{};
  std::array<HGLOBAL, kBufferCount> hWaveBuffer{};
  std::array<void*, kBufferCount> pWaveBuffer{};
  bool FStopInvoked = false;
  bool FStoped = false;
  std::string FDeviceErrStr;
  int32_t FInCount = 0;
  int32_t FOutCount = 0;
  PPointArr PA = nullptr;
  bool FScreenPending = false;   // a block's trace waits for the next paint
  TScreenDrawn FScreenDrawn;      // what the oscilloscope's picture was last drawn from
  // The engine's own guards, deferred requests and message latches (ui/EngineState.h).
  TEngineState FEngine;

  // Window creation: fills FWaveFormat; then, after the bitmaps, probes both devices
  // (FDeviceErrStr, no message box).
  void InitWaveFormat();
  void ProbeDevices();
  // Started and not yet closed by a stop (armed, running or stopping). The controls'
  // change handlers act while this holds; FStoped keeps its own meaning (a block of the
  // current size has been handled), which the oscilloscope relies on.
  bool EngineOpen() const { return FEngine.Open; }
  // An engine step (start, stop, a notice handler or a volume change) is under way further
  // up the stack; a stop or start must not run now.
  bool EngineBusy() const { return FEngine.Depth > 0; }
  // The close request's part of the engine, for FormCloseQuery:
  //   if (!CloseEngine()) { CanClose = false; return; }   // deferred, not refused
  //   ...write the settings...
  // Returns false while an engine step is under way: the close is then remembered and
  // issued again (Close()) as soon as that step has returned. Otherwise it stops the
  // engine when it is open (running or armed), makes sure it is never started again,
  // and returns true.
  bool CloseEngine();
  // Runs what was deferred while an engine step was under way; called when the outermost
  // step returns.
  void RunDeferredEngineRequests();
  // Window creation, after the probe: asks the backend to report a lost sound server.
  // The close ends the watch; the window's destruction releases what devices kept.
  void BeginServerWatch();
  void EndServerWatch();
  void ReleaseEngineAtExit();

  // --- delay and volume ---
  int32_t FBufSize = 0;
  bool FX10Delay = false;
  TPTrackBar* DelayTrackBar = nullptr;
  TPTrackBar* VolumeTrackBar = nullptr;
  TTimer* TrackTimer = nullptr;
  TLabel* lb_0ms = nullptr;
  TLabel* lb_1ms = nullptr;
  TLabel* lb_2ms = nullptr;
  // The block size rule: the delay position x 100 in the ten-fold range, x 10 otherwise;
  // at least 64 samples when `restart` (window creation uses the rule alone).
  int32_t ComputeBufSize(bool restart) const;

  // --- window ---
  std::unique_ptr<TBitmap> FBM;
  std::unique_ptr<TBitmap> FBMStopSign;
  TImage* im_Screen = nullptr;
  bool FX10DelayMouse = false;
  bool FEqualizerMouse = false;
  TLabel* lb_www = nullptr;
  TImage* im_Delay = nullptr;
  TImage* im_Equalizer = nullptr;
  TButton* bt_Close = nullptr;
  TButton* bt_Hide = nullptr;
  TPTrackBar* Slider1F = nullptr;
  TPTrackBar* Slider2F = nullptr;
  TPTrackBar* Slider3F = nullptr;
  TPTrackBar* Slider4F = nullptr;
  TImageList* il_CloseBtn = nullptr;
  TImageList* il_HideBtn = nullptr;
  TImageList* il_CheckBoxes = nullptr;

  // The toggle rule: image base + 2 x state + hover of il_CheckBoxes, copied into the
  // toggle's picture. SetX10Delay and SetEqualizer call these after changing the state;
  // while the pointer is over the toggle (the click path) it is repainted at once,
  // otherwise it shows at the next paint.
  void RefreshDelayToggle();
  void RefreshEqualizerToggle();
  // The address the link shows and opens.
  const std::string& WebAddress() const { return FServices.WebAddress; }

 private:
  enum class TToggleRefresh { Picture, Invalidate, Repaint };
  void BuildForm();
  void RefreshToggle(TImage* image, int base, bool state, bool hover, TToggleRefresh how);
  void ApplySetting(int index, int32_t value);
  // The engine's own helpers (WaveEngine.cpp).
  void ShowOnce(bool& shown, std::string_view text);
  void WaitForDevice(const int32_t& count);
  void ParkOrFree(TParkedDevice&& kept, MMRESULT closed);
  void FreeParked(TParkedDevice& device);
  // Tries to close each of `parked` (taken off the engine's list); keeps those that refuse.
  void RetryParked(std::vector<TParkedDevice>& parked, bool dispatch);
  void SetReprobe(bool on);
  void EnterServerLost();
  TMainServices FServices;
  // The engine's own private state (re-entry guards, once-per-start message latches)
  // is declared by the engine in ui/EngineState.h.
};

// The one main window of the running program (set by RunProgram, null outside it).
extern Tw_Main* w_Main;

}  // namespace tv
