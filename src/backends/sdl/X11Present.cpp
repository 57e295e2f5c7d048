// XShmCreateImage + shmget/shmat, XShmAttach checked under an error handler with one
// XSync, then per present a copy of each rectangle into the image and XShmPutImage
// without a completion event, XEventsQueued(QueuedAfterFlush).
#include "backends/sdl/X11Present.h"

#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace tv {

#if defined(SDL_VIDEO_DRIVER_X11)

struct TX11Present::TImage {
  XImage* Image = nullptr;
  XShmSegmentInfo Segment{};
  bool Attached = false;
};

namespace {

constexpr TPixel kKey = 0xFF00FF;
constexpr uint32_t kOpaque = 0xFF000000u;

// Said once per process: every window of ours meets the same display.
void SayFallback(const char* why) {
  static bool said = false;
  if (said) return;
  said = true;
  std::fprintf(stderr, "tonvale: presenting through SDL (%s)\n", why);
}

bool gAttachFailed = false;
int TrapError(Display*, XErrorEvent*) {
  gAttachFailed = true;
  return 0;
}

// Another machine's server cannot see our segments (and one of its own with the same id
// could be shown instead): only a display on this machine.
bool LocalDisplay(Display* display) {
  const std::string_view name = DisplayString(display);
  return name.starts_with(':') || name.starts_with("unix:");
}

// `c`, already clipped, from the framebuffer into the image at `scale`: each pixel a
// scale x scale block, `alpha` added (a 32-bit visual's alpha is its top byte), the key
// colour shown black with `hideKey`.
void CopyRect(const TPixel* pixels, int width, const TRect& c, int scale, bool hideKey,
              uint32_t alpha, XImage* image) {
  const size_t shownWidth = static_cast<size_t>(c.Width()) * scale;
  for (int y = c.Top; y < c.Bottom; ++y) {
    const TPixel* src = pixels + static_cast<ptrdiff_t>(y) * width + c.Left;
    char* rowStart = image->data + static_cast<ptrdiff_t>(y) * scale * image->bytes_per_line;
    auto* first = reinterpret_cast<uint32_t*>(rowStart) + static_cast<ptrdiff_t>(c.Left) * scale;
    if (scale == 1 && !hideKey && alpha == 0) {
      std::memcpy(first, src, shownWidth * 4);
    } else {
      uint32_t* d = first;
      for (int x = 0; x < c.Width(); ++x) {
        uint32_t p = src[x];
        if (hideKey && (p & 0xFFFFFFu) == kKey) p = 0;
        d = std::fill_n(d, scale, p | alpha);
      }
    }
    for (int k = 1; k < scale; ++k)
      std::memcpy(rowStart + static_cast<ptrdiff_t>(k) * image->bytes_per_line +
                      static_cast<ptrdiff_t>(c.Left) * scale * 4,
                  first, shownWidth * 4);
  }
}

}  // namespace

std::unique_ptr<TX11Present> TX11Present::Make(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11 ||
      !info.info.x11.display)
    return nullptr;
  Display* display = info.info.x11.display;
  if (!LocalDisplay(display)) {
    SayFallback("the display is not on this machine");
    return nullptr;
  }
  if (!XShmQueryExtension(display)) {
    SayFallback("no MIT-SHM");
    return nullptr;
  }
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, info.info.x11.window, &attributes)) return nullptr;
  const Visual* v = attributes.visual;
  const bool littleEndian = SDL_BYTEORDER == SDL_LIL_ENDIAN;
  // SDL gives its windows a DirectColor visual where there is one, with a colour map of
  // identity ramps: the pixel values mean what they mean to SDL's own present.
  if (!v || (v->c_class != TrueColor && v->c_class != DirectColor) ||
      (attributes.depth != 24 && attributes.depth != 32) ||
      v->red_mask != 0xFF0000 || v->green_mask != 0xFF00 || v->blue_mask != 0xFF ||
      ImageByteOrder(display) != (littleEndian ? LSBFirst : MSBFirst)) {
    SayFallback("the window's visual is not 8 bits a channel in XRGB order");
    return nullptr;
  }
  std::unique_ptr<TX11Present> p(new TX11Present);
  p->FSdlWindow = window;
  p->FDisplay = display;
  p->FWindow = info.info.x11.window;
  p->FVisual = attributes.visual;
  p->FDepth = attributes.depth;
  XGCValues values{};
  values.graphics_exposures = False;
  p->FGc = XCreateGC(display, p->FWindow, GCGraphicsExposures, &values);
  return p;
}

TX11Present::~TX11Present() {
  FreeImages();
  if (FGc) XFreeGC(static_cast<Display*>(FDisplay), static_cast<GC>(FGc));
}

bool TX11Present::MakeImages(int width, int height) {
  auto* display = static_cast<Display*>(FDisplay);
  for (int i = 0; i < 2; ++i) {
    auto image = std::make_unique<TImage>();
    image->Image = XShmCreateImage(display, static_cast<Visual*>(FVisual), static_cast<unsigned>(FDepth),
                                   ZPixmap, nullptr, &image->Segment, static_cast<unsigned>(width),
                                   static_cast<unsigned>(height));
    if (!image->Image) return false;
    TImage& m = *image;
    FImages.push_back(std::move(image));
    if (m.Image->bits_per_pixel != 32) return false;
    m.Segment.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(m.Image->bytes_per_line) * height,
                             IPC_CREAT | 0600);
    if (m.Segment.shmid < 0) return false;
    void* at = shmat(m.Segment.shmid, nullptr, 0);
    // Marked for removal at once: the segment goes when both sides have let it go, even
    // if this process ends without a word.
    shmctl(m.Segment.shmid, IPC_RMID, nullptr);
    if (at == reinterpret_cast<void*>(-1)) return false;
    m.Segment.shmaddr = m.Image->data = static_cast<char*>(at);
    m.Segment.readOnly = True;
  }
  // The attach is the one request whose failure (a server that cannot map our segment)
  // would otherwise come later as an error for SDL's handler: checked here, once per size.
  gAttachFailed = false;
  XErrorHandler previous = XSetErrorHandler(TrapError);
  for (auto& m : FImages) m->Attached = XShmAttach(display, &m->Segment) != 0;
  XSync(display, False);
  const bool failed = gAttachFailed;
  if (failed) {
    for (auto& m : FImages) XShmDetach(display, &m->Segment);
    XSync(display, False);
  }
  XSetErrorHandler(previous);
  if (failed) {
    for (auto& m : FImages) m->Attached = false;
    return false;
  }
  FWidth = width;
  FHeight = height;
  FNext = 0;
  return true;
}

void TX11Present::FreeImages() {
  auto* display = static_cast<Display*>(FDisplay);
  bool detached = false;
  for (auto& m : FImages) {
    if (m->Attached) {
      XShmDetach(display, &m->Segment);
      detached = true;
    }
  }
  // The server must have let go of the memory before it is unmapped here; only on a
  // size change or when the window goes, so the round trip is rare.
  if (detached) XSync(display, False);
  for (auto& m : FImages) {
    if (m->Segment.shmaddr) shmdt(m->Segment.shmaddr);
    if (m->Image) {
      m->Image->data = nullptr;
      XDestroyImage(m->Image);
    }
  }
  FImages.clear();
  FWidth = FHeight = 0;
}

bool TX11Present::Present(const TPixel* pixels, int width, int height, const std::vector<TRect>& rects,
                          bool hideKey, int scale, unsigned long& firstRequest,
                          unsigned long& endRequest) {
  auto* display = static_cast<Display*>(FDisplay);
  int shownW = 0, shownH = 0;
  SDL_GetWindowSize(FSdlWindow, &shownW, &shownH);
  if (shownW <= 0 || shownH <= 0) return true;
  if (shownW != FWidth || shownH != FHeight) {
    FreeImages();
    if (!MakeImages(shownW, shownH)) {
      FreeImages();
      SayFallback("the shared-memory image could not be made or attached");
      return false;
    }
  }
  scale = std::max(scale, 1);
  const TRect all = Rect(0, 0, std::min(width, shownW / scale), std::min(height, shownH / scale));
  const uint32_t alpha = FDepth == 32 ? kOpaque : 0;
  TImage& m = *FImages[FNext];
  firstRequest = NextRequest(display);
  bool any = false;
  for (const TRect& r : rects) {
    const TRect c = IntersectRect(r, all);
    if (IsRectEmpty(c)) continue;
    CopyRect(pixels, width, c, scale, hideKey, alpha, m.Image);
    const int x = c.Left * scale, y = c.Top * scale;
    XShmPutImage(display, FWindow, static_cast<GC>(FGc), m.Image, x, y, x, y,
                 static_cast<unsigned>(c.Width() * scale), static_cast<unsigned>(c.Height() * scale),
                 False);
    any = true;
  }
  if (any) {
    FNext = (FNext + 1) % static_cast<int>(FImages.size());
    // Flushes and reads: XCB reads the connection while it writes, and what it read must
    // be in Xlib's queue, where the waiter looks, not in XCB's, where nothing does. (Xlib
    // on XCB does the same read in XFlush; this call is the one documented to.)
    XEventsQueued(display, QueuedAfterFlush);
  }
  endRequest = NextRequest(display);
  return true;
}

#else

struct TX11Present::TImage {};
std::unique_ptr<TX11Present> TX11Present::Make(SDL_Window*) { return nullptr; }
TX11Present::~TX11Present() = default;
bool TX11Present::MakeImages(int, int) { return false; }
void TX11Present::FreeImages() {}
bool TX11Present::Present(const TPixel*, int, int, const std::vector<TRect>&, bool, int,
                          unsigned long&, unsigned long&) {
  return false;
}

#endif

}  // namespace tv
