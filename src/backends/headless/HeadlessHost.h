#pragma once
// The test backend's window: IWindowHost that records what the form asked of the
// platform. Handle() is the address of the form as an IMessageTarget, as on every
// platform but Windows.
#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/WindowHost.h"

namespace tv {

class TForm;

class THeadlessHost : public IWindowHost {
 public:
  explicit THeadlessHost(TForm& form);

  uintptr_t Handle() const override;
  void SetTitle(std::string_view utf8) override { Title = std::string(utf8); }
  void Show() override { FVisible = true; ++ShowCount; }
  bool Visible() const override { return FVisible; }
  void Minimize() override { ++MinimizeCount; Minimized = true; }
  void Close() override { ++CloseCount; }
  void InvalidateRect(const TRect& r) override { Invalidated.push_back(r); }
  void BeginSystemMove() override { ++SystemMoveCount; }
  void SetMouseCapture(bool captured) override { Captured = captured; }
  void SetCursor(TCursor cursor) override { Cursor = cursor; }
  void ShowHint(std::string_view utf8, TPoint clientPos) override {
    HintText = std::string(utf8);
    HintPos = clientPos;
  }
  void Hide() { FVisible = false; }

  // What the form asked for.
  std::string Title;
  int ShowCount = 0;
  int MinimizeCount = 0;
  bool Minimized = false;
  int CloseCount = 0;
  int SystemMoveCount = 0;
  bool Captured = false;
  TCursor Cursor = TCursor::Default;
  std::string HintText;
  TPoint HintPos;
  std::vector<TRect> Invalidated;

 private:
  TForm& FForm;
  bool FVisible = false;
};

}  // namespace tv
