// The quben runs until order 28, after the 3d_net, the magnet and the hypervoxel have
// initialised on the test pack.
#include <gtest/gtest.h>

#include "parts/net_internal.h"
#include "tests/parts/net_fixture.h"

namespace {

using namespace net_test;

TEST_F(NetSequenceTest, QubenRunsUntilOrder28) {
    for (uint32_t order : {25u, 26u, 27u}) {
        stage_.set(2.0f, order, 100);
        EXPECT_EQ(quben_frame(), 1) << order;
    }
    stage_.set(2.0f, 28, 0);
    EXPECT_EQ(quben_frame(), 0);
    stage_.set(2.0f, 29, 0);
    EXPECT_EQ(quben_frame(), 0);
}

}  // namespace
