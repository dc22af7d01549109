// The four mouse operations over the driver's interrupt 33h.
#pragma once
#include <vector>

#include "platform/console/mouse_driver.h"
#include "platform/runtime/checked.h"

// 1: callers give and take text cells; otherwise virtual pixels. Never set by the system.
extern Int16 MouseCellMode;
// 1 when the last reading found the pointer elsewhere than the one before it.
extern Int16 MouseMoved;
extern Int16 MouseLastX, MouseLastY;

void MouseShow();
void MouseHide();
void MouseGetState(Int16& x, Int16& y, Int16& buttons);
void MouseSetPosition(Int16 x, Int16 y);
// The fields of the wait about to poll, for Tab, Shift-Tab and Enter (the driver's rule in
// platform/mouse_driver.h); in cells whatever MouseCellMode is.
void MouseSetFields(const std::vector<platform::PointerField>& fields);
// Module variables back to zero, as at program load.
void ResetMouseModule();
