// The Credits view without a window: the game's own text under the CREDITS heading, or the line
// that the game gave none.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/shell/launcher_backend.h"
#include "tests/launcher/launcher_headless.h"

namespace {

TEST(LauncherCredits, TheViewShowsTheGamesTextOrSaysThereIsNone) {
    const struct {
        const char* credits;
        const char* shown;
    } cases[] = {
        {"Music by the harbour band.", "Music by the harbour band."},
        {"", "Credits have not been supplied for this title."},
        {nullptr, "Credits have not been supplied for this title."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.credits ? c.credits : "(null)");
        HeadlessFrame f;
        auto* m = static_cast<LauncherModel*>(std::calloc(1, sizeof(LauncherModel)));
        ASSERT_NE(m, nullptr);
        VantorLauncherCGameInfo game{};
        game.credits_text = c.credits;
        m->game = &game;
        std::string logged;
        ImGuiWindow* page = nullptr;
        f.frame([] { ImGui::SetWindowSize(ImVec2(800, 600)); });  // room for the heading's letters
        f.frame([&] {
            ImGui::LogToBuffer();
            launcher_draw_credits(m, f.theme);
            logged = GImGui->LogBuffer.c_str();
            ImGui::LogFinish();
            for (ImGuiWindow* w : GImGui->Windows)
                if (std::string(w->Name).find("credits_page") != std::string::npos) page = w;
        });
        EXPECT_NE(logged.find(c.shown), std::string::npos) << logged;
        // The heading is drawn letter by letter in the highlight colour, inside the view's child.
        ASSERT_NE(page, nullptr);
        const ImU32 heading = ImGui::GetColorU32(ImVec4(f.theme.highlight.r, f.theme.highlight.g,
                                                        f.theme.highlight.b, f.theme.highlight.a));
        int heading_vertices = 0;
        for (const ImDrawVert& v : page->DrawList->VtxBuffer) heading_vertices += v.col == heading;
        EXPECT_GE(heading_vertices, 7 * 4) << "a quad per letter of CREDITS";
        std::free(m);
    }
}

}  // namespace
