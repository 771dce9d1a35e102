// Pieces of the scripts the launcher window tests give VIZ_SCRIPT: an environment variable set
// for one scope, the footer's places in the 1100 x 880 window, and a tab click.
#pragma once
#include <stdlib.h>

#include <cstdlib>
#include <string>

// The variable's earlier value comes back at the end of the scope (PATH, for one, must).
struct ScopedEnv {
    std::string name, before;
    bool had = false;
    ScopedEnv(const char* n, const std::string& v) : name(n) {
        if (const char* old = std::getenv(n)) had = true, before = old;
        ::setenv(n, v.c_str(), 1);
    }
    ~ScopedEnv() {
        if (had)
            ::setenv(name.c_str(), before.c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
};

inline constexpr const char* kPlay = "click:965,838";
inline constexpr const char* kSettings = "click:94,838";

// A tab takes a click only with the pointer already on it: clicked twice, then given time to draw.
inline std::string tab(const char* at) { return std::string("click:") + at + ";wait:1;click:" + at + ";wait:4;"; }
