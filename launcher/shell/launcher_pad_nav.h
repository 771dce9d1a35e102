// Gamepad navigation of the launcher: SDL game-controller events move Dear ImGui's focus and press
// its buttons. Navigation stays off until a pad button goes down while the launcher runs, so a
// button held when the window opens never acts. Main thread, one launcher run at a time.
#pragma once

union SDL_Event;

void launcher_pad_nav_reset();
// Opens pads as they are attached and records their buttons and left stick.
void launcher_pad_nav_event(const SDL_Event* e);
// After the SDL backend's frame start and before ImGui::NewFrame: fills the navigation inputs
// (cleared while `enabled` is false, e.g. during a binding capture).
void launcher_pad_nav_apply(bool enabled);
// Closes the pads this module opened.
void launcher_pad_nav_shutdown();
