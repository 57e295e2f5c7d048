/* Preloaded into the program by measure-presents.sh: counts the window presents
 * (SDL_UpdateWindowSurfaceRects) and prints their rate when the program ends. */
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

int SDL_UpdateWindowSurfaceRects(SDL_Window* window, const SDL_Rect* rects, int count) {
  static update_fn real;
  if (!real) {
    real = (update_fn)dlsym(RTLD_NEXT, "SDL_UpdateWindowSurfaceRects");
    clock_gettime(CLOCK_MONOTONIC, &started);
    atexit(report);
  }
  ++presents;
  return real(window, rects, count);
}
