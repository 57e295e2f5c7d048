// The main window's form data, its creation, close request and destruction.
//
// The form is built the way a stored form is read: every control is made and given its
// place and settings while the form is marked csLoading, and only then are the event
// handlers bound, so applying the form's values raises no handler (a new window's FStoped
// is still false at that point, and a handler run then would act on an engine that does
// not exist). Controls are made in the form's order, which is also their z-order: later
// ones lie above, so the hide button covers the column it shares with the close button.
//
// Settings (Settings.h) are read in FormCreate and written in FormCloseQuery, each
// through a store object of its own.
#include "ui/u_Main.h"

#include <utility>

#include "controls/PTrackBar.h"
#include "dsp/Equalizer.h"
#include "dsp/Filter.h"
#include "toolkit/StdCtrls.h"
#include "toolkit/Timer.h"
#include "ui/ResourceIds.h"
#include "ui/Settings.h"

#ifndef TONVALE_WEB_ADDRESS
#error "TONVALE_WEB_ADDRESS must be defined by the build"
#endif

namespace tv {

Tw_Main* w_Main = nullptr;

namespace {

constexpr TColor kPanelColor = RGB(55, 62, 66);
constexpr TColor kSliderShadow = RGB(72, 87, 81);
constexpr TColor kSliderPosHighlight = RGB(166, 199, 211);
constexpr TColor kVolumePosHighlight = RGB(255, 128, 64);
constexpr TColor kCheckBoxBackground = RGB(63, 71, 87);

// One slider of the form, its settings in the order a stored form applies them.
struct TSliderForm {
  const char* Name;
  const char* Hint;
  TPTrackBarOrientation Orientation;
  int Left, Top, Width, Height;
  int32_t Min, Max, Position, PageSize, LineSize, Thickness, Padding;
  TColor ShadowColor, PosHighlightColor;
  int32_t SelStart, SelEnd;
};

const TSliderForm kVolumeForm{"VolumeTrackBar", "Volume control", toVertical, 12, 73, 16, 88,
                              0, 65535, 16000, 6553, 655, 5, 4, kSliderShadow, kVolumePosHighlight, 0, 0};
const TSliderForm kDelayForm{"DelayTrackBar", "Sound delay", toHorizontal, 37, 44, 315, 20,
                             1, 880, 100, 44, 1, 6, 6, clGray, kSliderPosHighlight, 1, 1};
TSliderForm BandForm(int band) {
  static const char* const names[4] = {"Slider1F", "Slider2F", "Slider3F", "Slider4F"};
  return TSliderForm{names[band], kEqualizerBands[size_t(band)].Hint, toVertical, 356 + 16 * band, 73, 16, 88,
                     0, 80, 40, 2, 1, 5, 4, kSliderShadow, kSliderPosHighlight, 0, 0};
}

TPTrackBar* MakeSlider(Tw_Main* form, const TSliderForm& f) {
  auto* s = new TPTrackBar(form);
  // Read as from a stored form: the orientation write must not swap the size given here.
  s->IncludeState(csLoading);
  s->Name = f.Name;
  s->SetBounds(f.Left, f.Top, f.Width, f.Height);
  s->Hint = f.Hint;
  s->ShowHint = true;
  s->SetColor(kPanelColor);
  s->SetPageSize(f.PageSize);
  s->SetLineSize(f.LineSize);
  s->SetClickFocus(false);
  s->SetSliderVisible(true);
  s->SetShadowColor(f.ShadowColor);
  s->SetHighlightColor(clGray);
  s->SetTrackColor(clGray);
  s->SetSelectionColor(clGray);
  s->SetPosHighlight(true);
  s->SetPosHighlightColor(f.PosHighlightColor);
  s->SetMin(f.Min);
  s->SetMax(f.Max);
  s->SetPosition(f.Position);
  s->SetThickness(f.Thickness);
  s->SetPadding(f.Padding);
  s->SetFocusPadding(0);
  s->SetSelEnd(f.SelEnd);
  s->SetSelStart(f.SelStart);
  s->SetOrientation(f.Orientation);
  return s;
}

TLabel* MakeLabel(Tw_Main* form, const char* name, int left, int top, int width, int height) {
  auto* l = new TLabel(form);
  l->Name = name;
  l->SetBounds(left, top, width, height);
  return l;
}

TFont LabelFont(TColor color) {
  TFont f;
  f.Name = "MS Sans Serif";
  f.Height = 11;
  f.Color = color;
  return f;
}

// A scale label under the delay slider: opaque on the panel colour, silver text.
TLabel* MakeScaleLabel(Tw_Main* form, const char* name, int left, TAlignment alignment, const char* caption) {
  TLabel* l = MakeLabel(form, name, left, 68, 26, 13);
  l->SetAlignment(alignment);
  l->SetTransparent(false);
  l->SetColor(kPanelColor);
  l->SetFont(LabelFont(clSilver));
  l->SetCaption(caption);
  return l;
}

TImage* MakeImage(Tw_Main* form, const char* name, int left, int top, int width, int height) {
  auto* im = new TImage(form);
  im->Name = name;
  im->SetBounds(left, top, width, height);
  return im;
}

TImageList* MakeImageList(Tw_Main* form, const char* name, int width, int height, int resource) {
  auto* il = new TImageList(form);
  il->Name = name;
  il->Width = width;
  il->Height = height;
  TBitmap strip;
  if (strip.LoadFromResourceID(resource)) il->AddStrip(strip);
  return il;
}

TButton* MakeButton(Tw_Main* form, const char* name, int left, int top, int width, int height,
                    TImageList* images, const char* hint) {
  auto* b = new TButton(form);
  b->Name = name;
  b->SetBounds(left, top, width, height);
  b->SetImages(images);
  b->ImageIndex = 0;
  b->HotImageIndex = 1;
  b->Hint = hint;
  b->ShowHint = true;
  b->TabStop = false;
  return b;
}

}  // namespace

Tw_Main::Tw_Main(TApplication& app, TMainServices services) : TForm(app), FServices(std::move(services)) {
  if (FServices.WebAddress.empty()) FServices.WebAddress = TONVALE_WEB_ADDRESS;
  BuildForm();
}

Tw_Main::~Tw_Main() = default;

void Tw_Main::BuildForm() {
  IncludeState(csLoading);
  Name = "w_Main";
  Caption = "Brenix Murello v 1.78";
  SetClientSize(428, 186);
  SetColor(clBtnFace);
  Font = LabelFont(clWindowText);

  // The image lists come first so the buttons can take them; as components they have
  // no place in the z-order.
  il_CloseBtn = MakeImageList(this, "il_CloseBtn", 43, 18, kResCloseBtn);
  il_HideBtn = MakeImageList(this, "il_HideBtn", 26, 18, kResHideBtn);
  il_CheckBoxes = MakeImageList(this, "il_CheckBoxes", 58, 11, kResCheckBoxes);
  il_CheckBoxes->BkColor = kCheckBoxBackground;

  im_Screen = MakeImage(this, "im_Screen", 43, 81, 304, 77);

  lb_www = MakeLabel(this, "lb_www", 46, 161, 158, 13);
  lb_www->SetTransparent(true);
  lb_www->SetFont(LabelFont(clSilver));
  lb_www->SetCaption(FServices.WebAddress);
  lb_www->Cursor = crHandPoint;

  lb_1ms = MakeScaleLabel(this, "lb_1ms", 178, taCenter, "2 sec");
  lb_0ms = MakeScaleLabel(this, "lb_0ms", 42, taLeftJustify, "0 sec");
  lb_2ms = MakeScaleLabel(this, "lb_2ms", 320, taRightJustify, "4 sec");

  im_Delay = MakeImage(this, "im_Delay", 360, 34, 58, 11);
  im_Equalizer = MakeImage(this, "im_Equalizer", 360, 54, 58, 11);

  bt_Close = MakeButton(this, "bt_Close", 381, 4, 43, 18, il_CloseBtn, "Close");

  Slider1F = MakeSlider(this, BandForm(0));
  Slider2F = MakeSlider(this, BandForm(1));
  Slider3F = MakeSlider(this, BandForm(2));
  Slider4F = MakeSlider(this, BandForm(3));
  VolumeTrackBar = MakeSlider(this, kVolumeForm);
  DelayTrackBar = MakeSlider(this, kDelayForm);

  bt_Hide = MakeButton(this, "bt_Hide", 356, 4, 26, 18, il_HideBtn, "Hide");

  TrackTimer = new TTimer(this, &Application().Loop());
  TrackTimer->Name = "TrackTimer";
  TrackTimer->SetEnabled(false);
  TrackTimer->SetInterval(500);

  // The form's values are in place; now the handlers, as a stored form binds them.
  OnCreate = [this](TObject* s) { FormCreate(s); };
  OnCloseQuery = [this](TObject* s, bool& c) { FormCloseQuery(s, c); };
  OnDestroy = [this](TObject* s) { FormDestroy(s); };
  OnPaint = [this](TObject* s) { FormPaint(s); };
  OnBeforePaint = [this](TObject*) { FlushScreen(); };
  OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) { FormMouseDown(s, b, sh, x, y); };

  lb_www->OnClick = [this](TObject* s) { lb_wwwClick(s); };
  lb_www->OnMouseEnter = [this](TObject* s) { lb_wwwMouseEnter(s); };
  lb_www->OnMouseLeave = [this](TObject* s) { lb_wwwMouseLeave(s); };
  im_Delay->OnClick = [this](TObject* s) { im_DelayClick(s); };
  im_Delay->OnMouseEnter = [this](TObject* s) { im_DelayMouseEnter(s); };
  im_Delay->OnMouseLeave = [this](TObject* s) { im_DelayMouseLeave(s); };
  im_Equalizer->OnClick = [this](TObject* s) { im_EqualizerClick(s); };
  im_Equalizer->OnMouseEnter = [this](TObject* s) { im_EqualizerMouseEnter(s); };
  im_Equalizer->OnMouseLeave = [this](TObject* s) { im_EqualizerMouseLeave(s); };
  bt_Close->OnClick = [this](TObject* s) { bt_CloseClick(s); };
  bt_Hide->OnClick = [this](TObject* s) { bt_HideClick(s); };
  for (TPTrackBar* band : {Slider1F, Slider2F, Slider3F, Slider4F})
    band->OnChange = [this](TObject* s) { ChangeEqualizer(s); };
  VolumeTrackBar->OnChange = [this](TObject* s) { VolumeTrackBarChange(s); };
  DelayTrackBar->OnChange = [this](TObject* s) { DelayTrackBarChange(s); };
  TrackTimer->SetOnTimer([this](TObject* s) { TrackTimerTimer(s); });

  for (TComponent* c : Components()) c->ExcludeState(csLoading);
  ExcludeState(csLoading);
}

void Tw_Main::FormCreate(TObject* /*Sender*/) {
  FStoped = true;
  FDeviceErrStr.clear();
  InitWaveFormat();

  FBM = std::make_unique<TBitmap>();
  FBM->LoadFromResourceID(kResSkin);
  FBMStopSign = std::make_unique<TBitmap>();
  FBMStopSign->LoadFromResourceID(kResStopSign);
  FBMStopSign->Transparent = true;

  ProbeDevices();
  BeginServerWatch();

  FX10DelayMouse = false;
  FEqualizerMouse = false;

  std::unique_ptr<ISettingsStore> store = FServices.OpenSettings ? FServices.OpenSettings() : nullptr;
  ReadSettings(store.get(), [this](TSettingIndex i, int32_t v) { ApplySetting(i, v); });
  store.reset();

  FBufSize = ComputeBufSize(false);

  Filt_1 = std::make_unique<TFilter>();
  Filt_2 = std::make_unique<TFilter>();
  Filt_3 = std::make_unique<TFilter>();
  Filt_4 = std::make_unique<TFilter>();
  InitEqualizerBand(*Filt_1, 0, Slider1F->Position());
  InitEqualizerBand(*Filt_2, 1, Slider2F->Position());
  InitEqualizerBand(*Filt_3, 2, Slider3F->Position());
  InitEqualizerBand(*Filt_4, 3, Slider4F->Position());

  DrawScreen();
  // The engine's notices travel to the window; a window the platform could not make has
  // no handle to receive them, so the engine is not started (the program entry then ends).
  if (Handle() != 0) StartWave();
}

void Tw_Main::ApplySetting(int index, int32_t value) {
  switch (index) {
    case siVolume: VolumeTrackBar->SetPosition(value); break;
    case siDelay: DelayTrackBar->SetPosition(value); break;
    case siEqualizer: SetEqualizer(value != 0); break;
    case siEqualizer1k: Slider1F->SetPosition(value); break;
    case siEqualizer2k: Slider2F->SetPosition(value); break;
    case siEqualizer3k: Slider3F->SetPosition(value); break;
    case siEqualizer4k: Slider4F->SetPosition(value); break;
    case siX10: SetX10Delay(value != 0); break;
    default: break;
  }
}

void Tw_Main::FormCloseQuery(TObject* /*Sender*/, bool& CanClose) {
  // The engine is stopped when it is open, armed (started, first block not yet back) as
  // well as running, so nothing is left open or allocated when the program ends. While
  // an engine step is under way further up the stack the close is put off, not refused:
  // the engine issues it again as soon as that step has returned.
  if (!CloseEngine()) {
    CanClose = false;
    return;
  }
  std::unique_ptr<ISettingsStore> store = FServices.OpenSettings ? FServices.OpenSettings() : nullptr;
  WriteSettings(store.get(), TSettingValues{VolumeTrackBar->Position(), DelayTrackBar->Position(),
                                            FEqualizer ? 1 : 0, Slider1F->Position(), Slider2F->Position(),
                                            Slider3F->Position(), Slider4F->Position(), FX10Delay ? 1 : 0});
}

void Tw_Main::FormDestroy(TObject* /*Sender*/) {
  // Each field is cleared before its object goes, so nothing reached from the object's
  // destructor can find it half gone.
  ReleaseEngineAtExit();
  auto release = [](auto& field) {
    auto owned = std::move(field);   // leaves the field empty, then frees
  };
  release(Filt_1);
  release(Filt_2);
  release(Filt_3);
  release(Filt_4);
  release(FBM);
  release(FBMStopSign);
}

}  // namespace tv
