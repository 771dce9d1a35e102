// The smaller cards of the Controller view, each drawn only where it applies: MOTION (player 1's
// gyro sensitivity with a live meter, for a host that offers the gyro), MOUSE (the console mouse
// of a keyboard player), 3D CAMERA (keys of twelve camera actions, while an enabled mod feature
// takes camera input) and CONTROLLER PAK (the pak of the player's port, with the pak-kind picker
// the dashboard uses too). They act through the model and the binding stores; the camera key
// capture is completed by launcher_capture. Main thread, inside the launcher frame.
#pragma once
#include "launcher/model/launcher_mod_provider.h"
#include "launcher/services/launcher_bindings.h"

struct LauncherModel;
struct LauncherTheme;

// Each card returns whether it drew.
bool cfg_card_motion(LauncherModel* m, const LauncherTheme* t, int player);
bool cfg_card_mouse(LauncherModel* m, const LauncherTheme* t, int player);
bool cfg_card_camera(LauncherModel* m, const LauncherTheme* t, int player);
bool cfg_card_pak(LauncherModel* m, const LauncherTheme* t, int player);
// The combo choosing the port's pak kind; choosing the other kind toggles the port's pak.
void pak_kind_picker(LauncherModel* m, int port, float width);
// Some enabled mod feature takes live 3D-camera input.
bool enabled_camera_controls(const LauncherModel* m);

// What the MOTION card shows for player 1's pad among `pads`: the line of text, the sensor's
// rate, the output (-1536..1536) and its share of the meter's half width.
struct MotionReading {
    const char* line;
    float sensor;
    float output;
    float fraction;
    bool has_gyro;
};
MotionReading motion_reading(const LauncherModel* m, const LauncherPadInfo* pads, int count);
// Inputs the MOUSE card offers (the profile's), and their labels.
int controller_card_input_count(const LauncherModel* m);
const char* controller_card_input_label(const LauncherModel* m, int input);
