// UDP port probe of the netplay views: whether a UDP port can be bound on this PC (a socket is
// bound to every local address and closed at once), a free port near a start, the guest's bind
// address, and the port of an endpoint text ("address:port"). UI thread.
#pragma once
#include <stddef.h>

// Socket start-up of the platform; nothing to do on POSIX, kept for its callers.
void viz_net_startup(void);
int launcher_udp_port_available(int port);
// The first bindable port from `start` upwards (at most `span` ports, never past 65,535), or -1.
int launcher_udp_find_free_port(int start, int span);
// 0 with "0.0.0.0:%d" of the first bindable port of 7778..7809; -1 otherwise.
int launcher_udp_prepare_guest_bind(char* buf, size_t size);
// The port after the last ':' when it is 1..65,535, else 7777.
int launcher_endpoint_port(const char* endpoint);
// Rewrites the endpoint in place as "host:port" (empty host "0.0.0.0"); 0 when it fits.
int launcher_endpoint_set_port(char* endpoint, size_t size, int port);
