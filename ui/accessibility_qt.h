#pragma once

namespace ui {
// What screen readers and other accessibility tools learn about the launcher's own controls:
// the picture buttons are push buttons with a press action, the news area is a named pane.
// Qt's stock interfaces would call a picture button and the news area mere client areas,
// which readers pass over.
//
// Installs the interfaces once per process; later calls do nothing.
void InstallAccessibility();

}  // namespace ui
