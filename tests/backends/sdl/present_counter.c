/* Preloaded into the program by measure-presents.sh: counts the window presents
 * (SDL_UpdateWindowSurfaceRects, or XShmPutImage where the program presents to X11
 * itself: one put per rectangle, and the program presents one) and prints their rate
 * when the program ends. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

typedef struct SDL_Window SDL_Window;
typedef struct SDL_Rect SDL_Rect;
typedef int (*update_fn)(SDL_Window*, const SDL_Rect*, int);

static long presents;
static int inSdlPresent;   /* SDL's own present puts with XShmPutImage too */
static struct timespec started;

static void report(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const double s = (double)(now.tv_sec - started.tv_sec) + (now.tv_nsec - started.tv_nsec) / 1e9;
  fprintf(stderr, "presents: %ld in %.2f s = %.1f per second\n", presents, s, presents / s);
}

static void count(void) {
  if (presents++ == 0) {
    clock_gettime(CLOCK_MONOTONIC, &started);
    atexit(report);
  }
}

int SDL_UpdateWindowSurfaceRects(SDL_Window* window, const SDL_Rect* rects, int count_) {
  static update_fn real;
  if (!real) real = (update_fn)dlsym(RTLD_NEXT, "SDL_UpdateWindowSurfaceRects");
  count();
  inSdlPresent = 1;
  const int rc = real(window, rects, count_);
  inSdlPresent = 0;
  return rc;
}

typedef int (*put_fn)(void*, unsigned long, void*, void*, int, int, int, int, unsigned, unsigned, int);

int XShmPutImage(void* display, unsigned long drawable, void* gc, void* image, int srcX, int srcY,
                 int dstX, int dstY, unsigned width, unsigned height, int sendEvent) {
  static put_fn real;
  if (!real) real = (put_fn)dlsym(RTLD_NEXT, "XShmPutImage");
  if (!inSdlPresent) count();
  return real(display, drawable, gc, image, srcX, srcY, dstX, dstY, width, height, sendEvent);
}
