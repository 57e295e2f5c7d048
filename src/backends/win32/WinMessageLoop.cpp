// IMessageLoop over user32's queue: PostMessageW, PeekMessageW/GetMessageW with
// DispatchMessageW, SetTimer/KillTimer and MessageBoxW, with a message-only window
// (HWND_MESSAGE) receiving the posted records and the timer ticks.
#include "backends/win32/WinMessageLoop.h"

#include "backends/win32/WinText.h"
#include "backends/win32/WinApi.h"

namespace tv::win {
namespace {

constexpr UINT kPostedRecord = WM_APP + 0x101;
constexpr wchar_t kClassName[] = L"TonvaleMessageWindow";

struct TPostedRecord {
  IMessageTarget* Target;
  TMessage Msg;
};

LRESULT CALLBACK MessageWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* loop = reinterpret_cast<TWinMessageLoop*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (loop && (msg == kPostedRecord || msg == WM_TIMER))
    return loop->HandleMessage(msg, wParam, lParam);
  return ::DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

TWinMessageLoop::TWinMessageLoop() {
  HINSTANCE inst = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = MessageWindowProc;
  wc.hInstance = inst;
  wc.lpszClassName = kClassName;
  ::RegisterClassExW(&wc);   // fails harmlessly when already registered
  HWND hwnd = ::CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, inst,
                                this);
  FWindow = reinterpret_cast<uintptr_t>(hwnd);
}

TWinMessageLoop::~TWinMessageLoop() {
  HWND hwnd = reinterpret_cast<HWND>(FWindow);
  for (auto& [id, fn] : FTimers) ::KillTimer(hwnd, id);
  FTimers.clear();
  // Records still queued would leak: take them off and free them undelivered.
  MSG m;
  while (::PeekMessageW(&m, hwnd, kPostedRecord, kPostedRecord, PM_REMOVE))
    delete reinterpret_cast<TPostedRecord*>(m.lParam);
  if (hwnd) ::DestroyWindow(hwnd);
}

void TWinMessageLoop::Post(IMessageTarget* target, const TMessage& msg) {
  auto* rec = new TPostedRecord{target, msg};
  if (!::PostMessageW(reinterpret_cast<HWND>(FWindow), kPostedRecord, 0,
                      reinterpret_cast<LPARAM>(rec)))
    delete rec;   // the queue is full or gone: the message is lost, the memory is not
}

intptr_t TWinMessageLoop::HandleMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (msg == kPostedRecord) {
    std::unique_ptr<TPostedRecord> rec(reinterpret_cast<TPostedRecord*>(lParam));
    if (rec && rec->Target) rec->Target->Dispatch(rec->Msg);
    return 0;
  }
  if (msg == WM_TIMER) {
    auto it = FTimers.find(TTimerId(wParam));
    if (it == FTimers.end()) return 0;
    // Held here so a handler that stops its own timer does not destroy itself mid-call.
    std::shared_ptr<std::function<void()>> fn = it->second;
    if (*fn) (*fn)();
    return 0;
  }
  return 0;
}

bool TWinMessageLoop::DispatchOne(void* p) {
  MSG& m = *static_cast<MSG*>(p);
  if (m.message == WM_QUIT) {
    FTerminated = true;
    return false;
  }
  ::TranslateMessage(&m);
  ::DispatchMessageW(&m);
  return true;
}

void TWinMessageLoop::ProcessMessages() {
  MSG m;
  while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (!DispatchOne(&m)) break;
  }
}

void TWinMessageLoop::Run() {
  MSG m;
  while (!FTerminated) {
    const BOOL got = ::GetMessageW(&m, nullptr, 0, 0);
    if (got == 0 || got == -1) {
      FTerminated = true;
      break;
    }
    DispatchOne(&m);
  }
}

void TWinMessageLoop::Terminate() {
  FTerminated = true;
  // Wake a GetMessageW that may be waiting so Run sees the flag.
  ::PostMessageW(reinterpret_cast<HWND>(FWindow), WM_NULL, 0, 0);
}

void TWinMessageLoop::SetCaption(std::string_view utf8) { FCaption = Widen(utf8); }

void TWinMessageLoop::ShowMessage(std::string_view text) {
  const std::wstring body = Widen(text);
  HWND owner = reinterpret_cast<HWND>(FOwner);
  if (owner && !::IsWindow(owner)) owner = nullptr;
  ::MessageBoxW(owner, body.c_str(), FCaption.c_str(), MB_OK);
}

TTimerId TWinMessageLoop::StartTimer(uint32_t intervalMs, std::function<void()> onTimer) {
  TTimerId id = FNextTimer++;
  if (FNextTimer == 0) FNextTimer = 1;
  if (!::SetTimer(reinterpret_cast<HWND>(FWindow), id, intervalMs, nullptr)) return 0;
  FTimers[id] = std::make_shared<std::function<void()>>(std::move(onTimer));
  return id;
}

void TWinMessageLoop::StopTimer(TTimerId id) {
  if (FTimers.erase(id)) ::KillTimer(reinterpret_cast<HWND>(FWindow), id);
}

}  // namespace tv::win
