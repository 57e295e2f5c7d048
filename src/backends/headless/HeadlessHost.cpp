/*
 * Gives the form a window handle by exposing its address as a message target.
 */
#include "backends/headless/HeadlessHost.h"

#include "toolkit/Forms.h"

namespace tv {

THeadlessHost::THeadlessHost(TForm& form) : FForm(form) {}

uintptr_t THeadlessHost::Handle() const {
  // The static_cast comes first because the base part may sit at another address than the form.
  return reinterpret_cast<uintptr_t>(static_cast<IMessageTarget*>(&FForm));
}

}  // namespace tv
