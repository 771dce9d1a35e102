// The debug server's route player reads route files and reports deliveries through this layer:
// input_route_debug_install hands it the route-file reader and the route observer. Called once
// by start-up, before the first frame.
#pragma once

void input_route_debug_install(void);
