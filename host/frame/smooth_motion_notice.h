// Tells the player, once per reason, why smooth motion shows no in-between frames although it is
// on (the display refreshes no faster than the game draws, no time to spare, ...). The host frame
// calls the step at every VBlank while frame generation runs; main thread only.
#pragma once

// One step: `display_hz` is the rate frame generation plans for, `guest_hz` the game's field rate.
void host_frame_smooth_motion_notice_step(double display_hz, double guest_hz);
