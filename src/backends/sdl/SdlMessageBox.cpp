// The modal box on an SDL window of its own: SDL_CreateWindow (hidden, no task-bar entry),
// SDL_SetWindowModalFor the main window, our own painting through the font engine, and
// keys and clicks from the events the loop routes to it.
#include "backends/sdl/SdlMessageBox.h"

#include <algorithm>

#include "backends/sdl/SdlScale.h"

namespace tv {

namespace {

// Sizes a one-button modal box from its text and draws it into a pixel buffer of its own. The
// constructor lays out text and button in unscaled pixels, creates the window at the desktop's
// scale, paints and then shows it. After that the message loop drives it: HandleEvent changes the
// pressed and hot flags or ends the box, Paint redraws the buffer and marks it dirty, and
// PresentDue brings a dirty buffer to the window. Dismiss only sets a flag, which ShowMessage's
// loop tests before the box is destroyed.
constexpr int kMinWidth = 300;
constexpr int kMinHeight = 110;
constexpr int kMargin = 24;
constexpr int kTextTop = 22;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kButtonBottom = 14;

constexpr TPixel kFace = PixelRGB(240, 240, 240);
constexpr TPixel kText = PixelRGB(0, 0, 0);
constexpr TPixel kLight = PixelRGB(255, 255, 255);
constexpr TPixel kShadow = PixelRGB(160, 160, 160);
constexpr TPixel kDark = PixelRGB(64, 64, 64);
constexpr TPixel kHotFace = PixelRGB(229, 241, 251);

// Measuring in the constructor and drawing in Paint must use the same font, or the text would not
// fit the box.
const TFontSpec kFont{};

// "a\r\nb" gives "a" and "b". Empty text gives one empty line, and a final '\n' adds an empty
// line, so the result is never empty.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    std::string line(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace

TSdlMessageBox::TSdlMessageBox(IFontEngine& fonts, std::string_view text, SDL_Window* parent)
    : FFonts(fonts), FLines(SplitLines(text)) {
  const int lineHeight = std::max(FFonts.TextHeight(kFont), 1);
  int textWidth = 0;
  for (const std::string& line : FLines) textWidth = std::max(textWidth, FFonts.TextWidth(kFont, line));
  const int width = std::max(kMinWidth, textWidth + 2 * kMargin);
  const int textBottom = kTextTop + lineHeight * static_cast<int>(FLines.size());
  // With a line height of 16, one line needs 22 + 16 + 18 + 23 + 14 = 93 and gets the minimum of
  // 110; three lines need 125 and get it.
  const int height = std::max(kMinHeight, textBottom + 18 + kButtonHeight + kButtonBottom);
  FButton = Bounds((width - kButtonWidth) / 2, height - kButtonBottom - kButtonHeight,
                   kButtonWidth, kButtonHeight);

  const char* title = parent ? SDL_GetWindowTitle(parent) : "";
  // Drawn at the desktop's scale, as the main window is.
  FScale = DesktopScaleFor(parent, width, height);
  const int shownWidth = width * FScale, shownHeight = height * FScale;
  int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
  // A hidden or minimized parent has no useful place on the screen, so the box keeps SDL's
  // centring.
  if (parent && !(SDL_GetWindowFlags(parent) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED))) {
    int px, py, pw, ph;
    SDL_GetWindowPosition(parent, &px, &py);
    SDL_GetWindowSize(parent, &pw, &ph);
    // A parent at 100 that is 800 wide puts a box shown 300 wide at 100 + 250 = 350.
    x = px + (pw - shownWidth) / 2;
    y = py + (ph - shownHeight) / 2;
  }
  FWindow = SDL_CreateWindow(title, x, y, shownWidth, shownHeight,
                             SDL_WINDOW_HIDDEN | SDL_WINDOW_SKIP_TASKBAR);
  // Created() is then false, and ShowMessage writes the text to stderr instead.
  if (!FWindow) return;
  // The buffer keeps the unscaled size; FScale is applied only when it is presented.
  FBuffer.Resize(width, height, kFace);
  if (parent) SDL_SetWindowModalFor(FWindow, parent);   // refused by some drivers: harmless
  Paint();
  SDL_ShowWindow(FWindow);
  SDL_RaiseWindow(FWindow);
}

TSdlMessageBox::~TSdlMessageBox() {
  // Must come before the window is destroyed: the presenter holds state made for it, and its own
  // destructor would run only after this body.
  FPresenter.Release();
  if (FWindow) SDL_DestroyWindow(FWindow);
}

// Events arrive in scaled window coordinates, while FButton is laid out in unscaled ones; hit
// tests need this conversion.
TPoint TSdlMessageBox::ClientPoint(int x, int y) const {
  return TPoint{WindowToClient(x, FScale), WindowToClient(y, FScale)};
}

uint32_t TSdlMessageBox::SdlWindowId() const { return FWindow ? SDL_GetWindowID(FWindow) : 0; }

void TSdlMessageBox::Paint() {
  FBuffer.Fill(Rect(0, 0, FBuffer.Width, FBuffer.Height), kFace);
  const int lineHeight = FFonts.TextHeight(kFont);
  int y = kTextTop;
  for (const std::string& line : FLines) {
    FBuffer.DrawText(FFonts.Render(kFont, line), kMargin, y, kText);
    y += lineHeight;
  }
  // The default button: a dark outline, then a raised (or, while held, sunken) bevel.
  const bool sunken = FPressed && FHot;
  TRect r = FButton;
  FBuffer.Frame(r, kDark, kDark);
  // One pixel in, so that face and bevel leave the dark outline standing.
  InflateRect(r, -1, -1);
  FBuffer.Fill(r, FHot ? kHotFace : kFace);
  FBuffer.Frame(r, sunken ? kShadow : kLight, sunken ? kShadow : kShadow);
  const char* caption = "OK";
  const TGlyphRun run = FFonts.Render(kFont, caption);
  // The caption moves one pixel right and down with the sunken face.
  const int shift = sunken ? 1 : 0;
  FBuffer.DrawText(run, FButton.Left + (FButton.Width() - run.Width) / 2 + shift,
                   FButton.Top + (FButton.Height() - run.Height) / 2 + shift, kText);
  // The focus frame: the box's only control always has the focus.
  TRect focus = FButton;
  InflateRect(focus, -4, -4);
  // Every second pixel is set, which makes the frame dotted.
  for (int x = focus.Left; x < focus.Right; x += 2) {
    FBuffer.Fill(Bounds(x, focus.Top, 1, 1), kText);
    FBuffer.Fill(Bounds(x, focus.Bottom - 1, 1, 1), kText);
  }
  for (int yy = focus.Top; yy < focus.Bottom; yy += 2) {
    FBuffer.Fill(Bounds(focus.Left, yy, 1, 1), kText);
    FBuffer.Fill(Bounds(focus.Right - 1, yy, 1, 1), kText);
  }
  FDirty = true;
}

void TSdlMessageBox::HandleEvent(const SDL_Event& e) {
  switch (e.type) {
    case SDL_KEYDOWN:
      switch (e.key.keysym.sym) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
        case SDLK_ESCAPE:
        case SDLK_SPACE:
          Dismiss();
          break;
        default:
          break;
      }
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (e.button.button == SDL_BUTTON_LEFT && PtInRect(FButton, ClientPoint(e.button.x, e.button.y))) {
        // FPressed stays set until the button is released, while FHot follows the pointer:
        // dragging off OK raises it, dragging back sinks it again.
        FPressed = FHot = true;
        // With the mouse captured, the release reaches the box even outside its window; otherwise
        // FPressed could stay set.
        SDL_CaptureMouse(SDL_TRUE);
        Paint();
      }
      break;
    case SDL_MOUSEMOTION: {
      const bool hot = PtInRect(FButton, ClientPoint(e.motion.x, e.motion.y));
      // Repaints only when the pointer crosses the button's edge, not on each motion event.
      if (hot != FHot) {
        FHot = hot;
        Paint();
      }
      break;
    }
    case SDL_MOUSEBUTTONUP:
      if (e.button.button == SDL_BUTTON_LEFT && FPressed) {
        FPressed = false;
        SDL_CaptureMouse(SDL_FALSE);
        // Releasing away from OK cancels the click and leaves the box open.
        if (PtInRect(FButton, ClientPoint(e.button.x, e.button.y))) Dismiss();
        Paint();
      }
      break;
    case SDL_WINDOWEVENT:
      // The buffer still holds the right picture, so it is only presented again, not repainted.
      if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
          e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_SHOWN)
        FDirty = true;
      else if (e.window.event == SDL_WINDOWEVENT_LEAVE && FHot && !FPressed) {
        // Without this the button would stay lit, as no motion event tells that the pointer left
        // the window.
        FHot = false;
        Paint();
      }
      break;
    default:
      break;
  }
}

int TSdlMessageBox::PresentDue(uint64_t) {
  if (FDirty && FWindow) {
    FDirty = false;
    FPresenter.Present(FWindow, FBuffer.Pixels.data(), FBuffer.Width, FBuffer.Height,
                  {Rect(0, 0, FBuffer.Width, FBuffer.Height)}, false, FScale);
  }
  // Tells PresentAll that the box needs no timed wake-up; the next event brings the next round.
  return -1;
}

}  // namespace tv
