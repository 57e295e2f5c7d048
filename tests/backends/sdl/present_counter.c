/* Preloaded into the program by measure-presents.sh: counts the window presents
 * (SDL_UpdateWindowSurfaceRects, or on X11 the shared-memory put that asks for a
 * completion: one per present) and prints their rate when the program ends. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

typedef struct SDL_Window SDL_Window;
typedef struct SDL_Rect SDL_Rect;
typedef int (*update_fn)(SDL_Window*, const SDL_Rect*, int);

static long presents;
static struct timespec started;

static void report(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const double s = (double)(now.tv_sec - started.tv_sec) + (now.tv_nsec - started.tv_nsec) / 1e9;
  fprintf(stderr, "presents: %ld in %.2f s = %.1f per second\n", presents, s, presents / s);
}

static void count_one(void) {
  if (presents++ == 0) {
    clock_gettime(CLOCK_MONOTONIC, &started);
    atexit(report);
  }
}

int SDL_UpdateWindowSurfaceRects(SDL_Window* window, const SDL_Rect* rects, int count) {
  static update_fn real;
  if (!real) real = (update_fn)dlsym(RTLD_NEXT, "SDL_UpdateWindowSurfaceRects");
  count_one();
  return real(window, rects, count);
}

typedef int (*shm_put_fn)(void*, unsigned long, void*, void*, int, int, int, int, unsigned,
                          unsigned, int);

int XShmPutImage(void* dpy, unsigned long d, void* gc, void* image, int sx, int sy, int dx, int dy,
                 unsigned w, unsigned h, int send_event) {
  static shm_put_fn real;
  if (!real) real = (shm_put_fn)dlsym(RTLD_NEXT, "XShmPutImage");
  if (send_event) count_one();
  return real(dpy, d, gc, image, sx, sy, dx, dy, w, h, send_event);
}
