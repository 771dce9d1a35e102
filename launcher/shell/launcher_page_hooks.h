// How the launcher shell reaches its pages (controllers, saves, mods, netplay and the lobby),
// which sit above it: one table the pages fill (launcher_pages_install, which the launcher's entry
// calls before the window opens). The frame loop hands it every event first and draws the views,
// footer pieces and dialogs it names; the panel registry and the game panel draw its cards. Every
// slot defaults to nothing: no capture, an empty view or card, a footer without the pages' pieces,
// a PLAY that does nothing, Back to the dashboard. Main thread.
#pragma once
#include "launcher/model/launcher_mod_provider.h"

union SDL_Event;
struct LauncherModel;
struct LauncherTheme;

enum { LAUNCHER_VIEW_SLOTS = 10 };

struct LauncherPageHooks {
    // Every SDL event, before Dear ImGui sees it: true when an armed capture took it.
    bool (*capture)(LauncherModel* m, const SDL_Event* e);
    // Once a frame before the window is drawn: the lobby room follows its client.
    void (*frame_begin)(LauncherModel* m);
    // The body of each view the pages own, by the model's view number (0 and 1 are the shell's).
    void (*view[LAUNCHER_VIEW_SLOTS])(LauncherModel* m, const LauncherTheme* t);
    // The pages' dialogs, drawn over any view after the shell's own.
    void (*dialogs)(LauncherModel* m, const LauncherTheme* t);
    // Header and footer pieces: the player-name button, the Mods and Assist Tools entries, the
    // view Back returns to, the lobby room's footer, the online view's actions and the NETPLAY
    // entry, and PLAY itself.
    bool (*name_button)(LauncherModel* m);
    bool (*mods_offered)(const LauncherModel* m);
    bool (*assist_offered)(const LauncherModel* m);
    int (*back_view)(int view);
    void (*lobby_footer)(LauncherModel* m, const LauncherTheme* t, float x, float y, float w);
    void (*online_footer)(LauncherModel* m, const LauncherTheme* t, float x, float y, float w);
    bool (*netplay_entry)(LauncherModel* m, float w, float h);
    bool (*play)(LauncherModel* m);
    // The cards of the panel registry that the pages draw.
    void (*controller_card)(LauncherModel* m, const LauncherTheme* t);
    void (*identity_card)(LauncherModel* m, const LauncherTheme* t);
    void (*save_card)(LauncherModel* m, const LauncherTheme* t);
    void (*tpak_card)(LauncherModel* m, const LauncherTheme* t);
    void (*solar_card)(LauncherModel* m, const LauncherTheme* t);
    void (*controller_config)(LauncherModel* m, const LauncherTheme* t);
    // The game panel's cartridge pieces: the battery-save row and the MSU-1 patch offer.
    void (*save_row)(LauncherModel* m, const LauncherTheme* t);
    void (*msu1_offer)(LauncherModel* m, const LauncherTheme* t);
    // The feature switch of the settings cards, the pages' (it asks for a feature's missing files).
    bool (*switch_feature)(LauncherModel* m, const VantorLauncherCModFeature& f, bool on);
    // PLAY's commit job: entered before the first frame and left after the loop; checked at the
    // top of each frame (true: leave the loop); a close while it runs is held (true); its window
    // replaces the views while it is active (true); observed and started once the frame's draw
    // lists are built.
    void (*launch_enter)(LauncherModel* m);
    bool (*launch_busy)(const LauncherModel* m);
    bool (*launch_check)(LauncherModel* m);
    bool (*launch_hold_close)(LauncherModel* m);
    bool (*launch_window)(LauncherModel* m, const LauncherTheme* t);
    void (*launch_frame_end)(LauncherModel* m);
    void (*launch_leave)(LauncherModel* m);
    // The window of a launcher opened over a running game was closed: the game resumes.
    void (*resume_close)(LauncherModel* m);
};

// Replaces the whole table (null: empty).
void launcher_page_hooks_set(const LauncherPageHooks* hooks);
