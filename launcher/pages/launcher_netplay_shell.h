// The launcher shell's netplay pieces (UI thread, once per frame; each does nothing unless netplay
// is offered and the host gave a client table): the sign-in page (view 9), the player-name
// button of the netplay headers (views 3 and 8), the footer's NETPLAY entry (views 0 to 2), the
// online view's footer actions (view 3) and the "Network Settings" and "Join Direct" dialogs.
#pragma once

struct LauncherModel;
struct LauncherTheme;

void draw_netplay_sign_in_page(LauncherModel* m, const LauncherTheme* t);
// True when the button was drawn at the cursor.
bool draw_netplay_name_button(LauncherModel* m);
bool draw_netplay_footer_entry(LauncherModel* m, float width, float height);
// The actions row at a screen position with the available width; below 708 pixels a menu.
void draw_netplay_footer_actions(LauncherModel* m, const LauncherTheme* t, float x, float y, float width);
void draw_netplay_network_settings_modal(LauncherModel* m, const LauncherTheme* t);
void draw_netplay_join_direct_modal(LauncherModel* m, const LauncherTheme* t);
// 1 for a decimal port 1..65535 (what "Join Direct" accepts).
int launcher_netplay_port_text_ok(const char* text);
