// The four mouse operations over the driver's interrupt 33h.
#pragma once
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
// Module variables back to zero, as at program load.
void ResetMouseModule();
