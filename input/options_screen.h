// The options screen's event loop.
#pragma once

void RunOptionsScreen();
