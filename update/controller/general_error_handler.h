#pragma once
// The launcher's general error handler. Every entry point of the controller (start-up, the
// view's events, the download's work events, the workers' notifications) runs its body through
// Guarded: an error that escapes the body is shown in the view's general error box and the
// launcher goes on, with the rest of that body skipped. Nothing is thrown back to the view, and
// so nothing into the event loop.
#include <exception>
#include <string>

#include "platform/log/log.h"
#include "platform/text/error_type_name.h"
#include "update/controller/launcher_view.h"

namespace update {

template <typename Body>
void Guarded(LauncherView& view, Body&& body) noexcept {
  try {
    body();
  } catch (const std::exception& error) {
    platform::LogError(std::string("error: ") + error.what());
    view.ShowGeneralError(platform::ErrorMessageText(error.what()));
  } catch (...) {
    platform::LogError("error: unknown");
    view.ShowGeneralError(platform::ErrorMessageText("Unknown error"));
  }
}

}  // namespace update
