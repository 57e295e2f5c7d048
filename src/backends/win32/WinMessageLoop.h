#pragma once
// The application's message queue is the UI thread's own Windows message queue. Post
// (from any thread) puts a heap record {target, message} on it through PostMessageW to a
// message-only window; timers are SetTimer on that window; ShowMessage is MessageBoxW
// owned by the main window, whose modal loop keeps dispatching the thread's messages;
// ProcessMessages is a PeekMessageW loop; Run is a GetMessageW loop. Construct and use it
// on the UI thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "toolkit/MessageLoop.h"

namespace tv::win {

class TWinMessageLoop final : public IMessageLoop {
 public:
  TWinMessageLoop();
  ~TWinMessageLoop() override;
  TWinMessageLoop(const TWinMessageLoop&) = delete;
  TWinMessageLoop& operator=(const TWinMessageLoop&) = delete;

  void Post(IMessageTarget* target, const TMessage& msg) override;
  void ProcessMessages() override;
  void Run() override;
  void Terminate() override;
  bool Terminated() const override { return FTerminated; }
  void ShowMessage(std::string_view text) override;
  TTimerId StartTimer(uint32_t intervalMs, std::function<void()> onTimer) override;
  void StopTimer(TTimerId id) override;

  // The window that owns message boxes (disabled while one is open) and the caption they
  // carry: the application's title.
  void SetOwner(uintptr_t hwnd) { FOwner = hwnd; }
  void SetCaption(std::string_view utf8);

  // The message-only window's handle (tests post to it directly).
  uintptr_t Handle() const { return FWindow; }

  // Called by the message-only window's procedure.
  intptr_t HandleMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam);

 private:
  bool DispatchOne(void* msg);   // false on WM_QUIT

  uintptr_t FWindow = 0;
  uintptr_t FOwner = 0;
  std::wstring FCaption;
  bool FTerminated = false;
  TTimerId FNextTimer = 1;
  std::map<TTimerId, std::shared_ptr<std::function<void()>>> FTimers;
};

}  // namespace tv::win
