#pragma once
// Resource numbers of the program's pictures. The same numbers name the bitmaps in the
// Windows resource script (which includes this file, hence plain macros when the
// resource compiler reads it) and in the byte arrays embedded on the other platforms.
// Every picture is a 24-bit BMP drawn by tools/skingen; the files are under resources/.
#define TV_RES_STOPSIGN 101    // stopsign.bmp, 32 x 32, black keyed out
#define TV_RES_SKIN 104        // skin.bmp, 428 x 186, the window's picture
#define TV_RES_CLOSEBTN 105    // closebtn.bmp, two images of 43 x 18 side by side
#define TV_RES_HIDEBTN 106     // hidebtn.bmp, two images of 26 x 18
#define TV_RES_CHECKBOXES 107  // checkboxes.bmp, eight images of 58 x 11
#define TV_RES_ICON 108        // icon.bmp, 16 x 16, the icon of the title bar; tonvale.ico on Windows

#ifndef RC_INVOKED
namespace tv {
constexpr int kResStopSign = TV_RES_STOPSIGN;
constexpr int kResSkin = TV_RES_SKIN;
constexpr int kResCloseBtn = TV_RES_CLOSEBTN;
constexpr int kResHideBtn = TV_RES_HIDEBTN;
constexpr int kResCheckBoxes = TV_RES_CHECKBOXES;
constexpr int kResIcon = TV_RES_ICON;
}  // namespace tv
#endif
