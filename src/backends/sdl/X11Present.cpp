// TX11Presenter: an XShm image (shmget, shmat, XShmAttach once), XShmPutImage per dirty
// rectangle with a completion event asked for on the last, readiness from Xlib's count of
// the requests the server has answered (LastKnownRequestProcessed).
#include "backends/sdl/X11Present.h"

#include <SDL_syswm.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "backends/sdl/SdlPixels.h"
#include "backends/sdl/SdlScale.h"

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#endif

namespace tv {

#if defined(SDL_VIDEO_DRIVER_X11)

namespace {

// Xlib's error handler gets no user pointer, so the result of the attach travels through this
// global: Create clears it before XShmAttach and reads it after the second XSync.
bool GAttachFailed = false;

int NoteAttachError(Display*, XErrorEvent*) {
  GAttachFailed = true;
  return 0;
}

// Shared memory only reaches a server on this machine.
bool LocalDisplay(Display* dpy) {
  // ":0" and "unix:0" pass; "host:0" does not, nor does "localhost:10.0".
  const char* name = DisplayString(dpy);
  return name && (name[0] == ':' || std::strncmp(name, "unix:", 5) == 0);
}

}  // namespace

struct TX11Presenter::TImpl {
  Display* Dpy = nullptr;
  Window Win = 0;
  GC Gc = nullptr;
  XImage* Image = nullptr;
  XShmSegmentInfo Shm{};
  bool Attached = false;
  int Width = 0, Height = 0;
  unsigned long LastPut = 0;   // sequence number of the put whose completion is awaited
  bool Pending = false;
  std::vector<TPixel> Scaled;

  // Create may stop half way, so each step is undone only if it was reached. The closing flush
  // sends the detach and free requests, which Xlib would otherwise keep in its buffer.
  ~TImpl() {
    if (Attached) XShmDetach(Dpy, &Shm);
    if (Image) {
      Image->data = nullptr;   // the shared segment, not Xlib's to free
      XDestroyImage(Image);
    }
    if (Shm.shmaddr && Shm.shmaddr != reinterpret_cast<char*>(-1)) shmdt(Shm.shmaddr);
    if (Gc) XFreeGC(Dpy, Gc);
    if (Dpy) XFlush(Dpy);
  }

  bool Create(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11 ||
        !info.info.x11.display)
      return false;
    Dpy = info.info.x11.display;
    Win = info.info.x11.window;
    if (!LocalDisplay(Dpy) || !XShmQueryExtension(Dpy)) return false;
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(Dpy, Win, &attrs) || !attrs.visual) return false;
    const Visual* v = attrs.visual;
    // Present copies TPixel values into the image without rearranging channels, so the visual must
    // have exactly this layout.
    if (v->red_mask != 0xFF0000 || v->green_mask != 0xFF00 || v->blue_mask != 0xFF) return false;
    Width = attrs.width;
    Height = attrs.height;
    Image = XShmCreateImage(Dpy, attrs.visual, static_cast<unsigned>(attrs.depth), ZPixmap,
                            nullptr, &Shm, static_cast<unsigned>(Width), static_cast<unsigned>(Height));
    if (!Image || Image->bits_per_pixel != 32 ||
        Image->byte_order != (std::endian::native == std::endian::little ? LSBFirst : MSBFirst))
      return false;
    Shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(Image->bytes_per_line) * Height, IPC_CREAT | 0600);
    if (Shm.shmid < 0) return false;
    // One address under two names: Present writes the rows through Image->data, and the server
    // reads the same segment. A failed shmat gives -1, not null.
    Shm.shmaddr = Image->data = static_cast<char*>(shmat(Shm.shmid, nullptr, 0));
    Shm.readOnly = False;
    if (Shm.shmaddr == reinterpret_cast<char*>(-1)) {
      shmctl(Shm.shmid, IPC_RMID, nullptr);
      return false;
    }
    // The one round trip: whether the server could map the segment.
    GAttachFailed = false;
    // Errors of earlier requests must arrive before the handler is swapped, or they would be taken
    // for a failed attach. The second XSync brings in the attach's own error while NoteAttachError
    // is still installed.
    XSync(Dpy, False);
    auto* previous = XSetErrorHandler(NoteAttachError);
    Attached = XShmAttach(Dpy, &Shm) != 0;
    XSync(Dpy, False);
    XSetErrorHandler(previous);
    // Marked for removal now: it goes with the last process that has it mapped.
    shmctl(Shm.shmid, IPC_RMID, nullptr);
    if (GAttachFailed) Attached = false;
    if (!Attached) return false;
    Gc = XCreateGC(Dpy, Win, 0, nullptr);
    return Gc != nullptr;
  }
};

TX11Presenter::TX11Presenter(std::unique_ptr<TImpl> impl) : FImpl(std::move(impl)) {}
TX11Presenter::~TX11Presenter() = default;

std::unique_ptr<TX11Presenter> TX11Presenter::Make(SDL_Window* window) {
  if (!window) return nullptr;
  auto impl = std::make_unique<TImpl>();
  if (!impl->Create(window)) return nullptr;
  return std::unique_ptr<TX11Presenter>(new TX11Presenter(std::move(impl)));
}

bool TX11Presenter::Ready() const {
  // With LastPut 120, a last processed request of 119 means the image is still in use, and 120 or
  // more means it is free. This reads a number Xlib already holds and sends nothing.
  return !FImpl->Pending || LastKnownRequestProcessed(FImpl->Dpy) >= FImpl->LastPut;
}

void TX11Presenter::Finish() {
  // The reply to XSync comes after the put in request order, so once it is here the image can be
  // written again.
  if (!Ready()) XSync(FImpl->Dpy, False);
  FImpl->Pending = false;
}

void TX11Presenter::Present(const TPixel* pixels, int width, int height,
                            const std::vector<TRect>& rects, bool hideKey, int scale) {
  TImpl& m = *FImpl;
  scale = std::max(scale, 1);
  std::vector<XRectangle> puts;
  // Every rectangle is copied into the image before the first put is sent, because from then on
  // the server may read the image at any moment.
  for (const TRect& r : rects) {
    const TRect c = ShownPart(r, width, height, m.Width, m.Height, scale);
    if (IsRectEmpty(c)) continue;
    // A clipped part at (10, 5) of 30 x 20 at scale 2 becomes 60 x 40 window pixels at (20, 10).
    const int w = c.Width() * scale, h = c.Height() * scale;
    const TPixel* src = pixels + static_cast<ptrdiff_t>(c.Top) * width + c.Left;
    ptrdiff_t stride = width;
    if (scale > 1) {
      m.Scaled.resize(static_cast<size_t>(w) * h);
      ScalePixels(pixels, width, c, scale, m.Scaled.data());
      src = m.Scaled.data();
      // Scaled holds just this rectangle, packed from its own top left, so a row is w pixels long
      // instead of the picture's width.
      stride = w;
    }
    for (int y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<TPixel*>(m.Image->data +
                                            static_cast<ptrdiff_t>(c.Top * scale + y) * m.Image->bytes_per_line) +
                  c.Left * scale;
      CopyShownRow(src + y * stride, w, row, hideKey);
    }
    puts.push_back({static_cast<short>(c.Left * scale), static_cast<short>(c.Top * scale),
                    static_cast<unsigned short>(w), static_cast<unsigned short>(h)});
  }
  // Nothing visible to put: Pending stays as it was, since no completion would follow.
  if (puts.empty()) return;
  for (size_t i = 0; i < puts.size(); ++i) {
    const XRectangle& p = puts[i];
    const bool last = i + 1 == puts.size();
    // Read directly before the put, this is the number that put will carry. Requests are handled
    // in order, so the last one done means the earlier ones are done too.
    if (last) m.LastPut = NextRequest(m.Dpy);
    XShmPutImage(m.Dpy, m.Win, m.Gc, m.Image, p.x, p.y, p.x, p.y, p.width, p.height, last ? True : False);
  }
  m.Pending = true;
  // Sends the buffered puts now without waiting for an answer.
  XFlush(m.Dpy);
}

#else

// Without SDL's X11 driver Make returns null, so callers get no presenter. The empty struct
// completes the type that the unique_ptr member has to destroy.
struct TX11Presenter::TImpl {};
TX11Presenter::TX11Presenter(std::unique_ptr<TImpl> impl) : FImpl(std::move(impl)) {}
TX11Presenter::~TX11Presenter() = default;
std::unique_ptr<TX11Presenter> TX11Presenter::Make(SDL_Window*) { return nullptr; }
bool TX11Presenter::Ready() const { return true; }
void TX11Presenter::Finish() {}
void TX11Presenter::Present(const TPixel*, int, int, const std::vector<TRect>&, bool, int) {}

#endif

}  // namespace tv
