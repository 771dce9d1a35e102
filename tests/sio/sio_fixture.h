// The port suites' common start: the bus reset with no ACK model forced from outside, and the
// port put back to power-on afterwards so the next suite finds no device state of these tests.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>

#include "sio/sio.h"
#include "tests/support/sio_bus.h"

namespace sio_test {

class SioBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("PSX_INPUT_ROUTE_PAD_ACK_MODEL");
        sio_bus::reset();
    }
    void TearDown() override {
        unsetenv("PSX_INPUT_ROUTE_PAD_ACK_MODEL");
        sio_init();
    }
};

}  // namespace sio_test
