#pragma once
// The launcher's general error handler. Every entry point of the window (start-up, events,
// timer ticks, worker notifications) runs its body through Guarded: an error that escapes
// the body is shown in the error box and the launcher goes on, with the rest of that body
// skipped. Nothing is thrown back into the event loop.
#include <exception>
#include <string>

#include "platform/log/log.h"
#include "platform/window/message_box.h"

template <typename Body>
void Guarded(Body&& body) noexcept {
  try {
    body();
  } catch (const std::exception& error) {
    platform::LogError(std::string("error: ") + error.what());
    platform::ShowErrorMessage(error.what());
  } catch (...) {
    platform::LogError("error: unknown");
    platform::ShowErrorMessage("Unknown error");
  }
}
