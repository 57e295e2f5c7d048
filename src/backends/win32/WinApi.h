#pragma once
// The Windows headers, included one way for the whole backend. windows.h defines macros
// that collide with this program's own names (RGB, GetRValue, MM_WIM_DATA,
// MMSYSERR_NOERROR, WAVE_FORMAT_PCM, TextOut, ...), so every file of the backend includes
// its own headers and the toolkit's first and this one last, and after it uses the
// Windows spellings of those constants, never the tv:: ones.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>
#include <mmsystem.h>
#include <shellapi.h>
#include <commctrl.h>
