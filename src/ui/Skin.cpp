// The skinned window's own handlers: the skin painting, the drag by the surface, the
// hide and close buttons, the two toggles with their hover images, the equalizer's
// switch and band sliders, and the web link.
#include <utility>

#include "controls/PTrackBar.h"
#include "dsp/Equalizer.h"
#include "dsp/Filter.h"
#include "toolkit/StdCtrls.h"
#include "ui/u_Main.h"

namespace tv {

void Tw_Main::FormPaint(TObject* /*Sender*/) {
  if (FBM) Canvas().Draw(0, 0, *FBM);
}

void Tw_Main::FormMouseDown(TObject* /*Sender*/, TMouseButton Button, TShiftState /*Shift*/, int /*X*/,
                            int /*Y*/) {
  // The form only hears presses on its bare surface (a press on a control goes to the
  // control), so any left press here is a drag of the window as if by its title bar.
  if (Button != mbLeft) return;
  SetCaptureControl(nullptr);
  if (Host()) {
    Host()->SetMouseCapture(false);
    Host()->BeginSystemMove();
  }
}

void Tw_Main::bt_HideClick(TObject* /*Sender*/) {
  // The button never holds the focus, so there is nothing to hand back to the window.
  Minimize();
}

void Tw_Main::bt_CloseClick(TObject* /*Sender*/) { Close(); }

void Tw_Main::RefreshToggle(TImage* image, int base, bool state, bool hover, TToggleRefresh how) {
  if (!image || !il_CheckBoxes) return;
  il_CheckBoxes->GetBitmap(base + 2 * int(state) + int(hover), image->Picture());
  switch (how) {
    case TToggleRefresh::Picture: break;
    case TToggleRefresh::Invalidate: image->Invalidate(); break;
    case TToggleRefresh::Repaint: image->Repaint(); break;
  }
}

void Tw_Main::RefreshDelayToggle() {
  RefreshToggle(im_Delay, 0, FX10Delay, FX10DelayMouse,
                FX10DelayMouse ? TToggleRefresh::Repaint : TToggleRefresh::Picture);
}

void Tw_Main::RefreshEqualizerToggle() {
  RefreshToggle(im_Equalizer, 4, FEqualizer, FEqualizerMouse,
                FEqualizerMouse ? TToggleRefresh::Repaint : TToggleRefresh::Picture);
}

void Tw_Main::im_DelayClick(TObject* /*Sender*/) { SetX10Delay(!FX10Delay); }

void Tw_Main::im_EqualizerClick(TObject* /*Sender*/) { SetEqualizer(!FEqualizer); }

void Tw_Main::im_DelayMouseEnter(TObject* /*Sender*/) {
  FX10DelayMouse = true;
  RefreshToggle(im_Delay, 0, FX10Delay, FX10DelayMouse, TToggleRefresh::Invalidate);
}

void Tw_Main::im_DelayMouseLeave(TObject* /*Sender*/) {
  FX10DelayMouse = false;
  RefreshToggle(im_Delay, 0, FX10Delay, FX10DelayMouse, TToggleRefresh::Invalidate);
}

void Tw_Main::im_EqualizerMouseEnter(TObject* /*Sender*/) {
  FEqualizerMouse = true;
  RefreshToggle(im_Equalizer, 4, FEqualizer, FEqualizerMouse, TToggleRefresh::Invalidate);
}

void Tw_Main::im_EqualizerMouseLeave(TObject* /*Sender*/) {
  FEqualizerMouse = false;
  RefreshToggle(im_Equalizer, 4, FEqualizer, FEqualizerMouse, TToggleRefresh::Invalidate);
}

void Tw_Main::SetEqualizer(bool Value) {
  FEqualizer = Value;
  RefreshEqualizerToggle();
}

void Tw_Main::ChangeEqualizer(TObject* Sender) {
  // Acts whenever the engine is open, also in the one block after a start before the
  // first block is back, so a band moved then is heard; during creation and after a
  // device error the engine is not open and the filters are left alone.
  if (!EngineOpen()) return;
  TPTrackBar* const sliders[4] = {Slider1F, Slider2F, Slider3F, Slider4F};
  TFilter* const filters[4] = {Filt_1.get(), Filt_2.get(), Filt_3.get(), Filt_4.get()};
  for (int band = 0; band < 4; ++band)
    if (Sender == sliders[band]) {
      if (filters[band]) InitEqualizerBand(*filters[band], band, sliders[band]->Position());
      return;
    }
}

void Tw_Main::lb_wwwClick(TObject* /*Sender*/) {
  if (FServices.Shell) FServices.Shell->OpenUrl(FServices.WebAddress);
}

void Tw_Main::lb_wwwMouseEnter(TObject* /*Sender*/) {
  lb_www->SetFontColor(clWhite);
  lb_www->SetFontStyle(TFontStyles{fsUnderline});
}

void Tw_Main::lb_wwwMouseLeave(TObject* /*Sender*/) {
  lb_www->SetFontColor(clSilver);
  lb_www->SetFontStyle(TFontStyles{});
}

}  // namespace tv
