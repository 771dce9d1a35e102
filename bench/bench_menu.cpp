// In-game menu costs: one software picture of the built-in menu (the presenters ask for one
// per present while it is open), and the per-frame pause service with a menu attached but closed.
#include <benchmark/benchmark.h>

#include "host/menu/menu_host.h"
#include "menu/psx_menu_provider.h"

namespace {

PsxMenuHost bench_host() {
    PsxMenuHost h{};
    h.version = 1;
    return h;
}

void BM_MenuSoftwarePicture(benchmark::State& state) {
    const PsxMenuProvider* p = vantor_ui_psx_menu_provider();
    static const PsxMenuHost host = bench_host();
    p->attach(p->user, nullptr, nullptr, &host);
    p->set_open(p->user, 1);
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    for (auto _ : state) {
        vantor_ui_psx_overlay_image(&px, &w, &h);
        benchmark::DoNotOptimize(px);
    }
    p->detach(p->user);
}
BENCHMARK(BM_MenuSoftwarePicture)->Unit(benchmark::kMicrosecond);

void BM_PauseServiceMenuClosed(benchmark::State& state) {
    const PsxMenuProvider* p = vantor_ui_psx_menu_provider();
    p->attach(p->user, nullptr, nullptr, menu_host_table());
    menu_host_set_attached(1);  // attached without a window, as far as the service can tell
    for (auto _ : state) host_pause_service();
    menu_host_set_attached(0);
    p->detach(p->user);
}
BENCHMARK(BM_PauseServiceMenuClosed);

}  // namespace
