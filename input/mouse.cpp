#include "control/not_built.h"
#include "input/mouse.h"

Int16 MouseCellMode = 0, MouseMoved = 0, MouseLastX = 0, MouseLastY = 0;
void MouseShow() { NotBuilt("MouseShow"); }
void MouseHide() { NotBuilt("MouseHide"); }
void MouseGetState(Int16&, Int16&, Int16&) { NotBuilt("MouseGetState"); }
void MouseSetPosition(Int16, Int16) { NotBuilt("MouseSetPosition"); }
void ResetMouseModule() { MouseCellMode = MouseMoved = MouseLastX = MouseLastY = 0; }
