// Dear ImGui frames without a window for the launcher's page tests: fonts built, the PlayStation
// theme current, nothing rendered.
#pragma once
#include <imgui.h>

#include "launcher/shell/launcher_backend.h"
#include "launcher/shell/launcher_widgets.h"

// One frame of Dear ImGui without a window: fonts built, nothing rendered.
struct HeadlessFrame {
    LauncherTheme theme{};
    HeadlessFrame() {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1100, 880);
        io.DeltaTime = 1.0f / 60;
        io.IniFilename = nullptr;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        launcher_theme_for_platform("psx", &theme);
        launcher_running_theme_set(&theme);
    }
    ~HeadlessFrame() {
        launcher_running_theme_set(nullptr);
        ImGui::DestroyContext();
    }
    template <typename Draw>
    void frame(Draw draw) {
        ImGui::NewFrame();
        ImGui::Begin("page");
        draw();
        ImGui::End();
        ImGui::Render();
    }
};
