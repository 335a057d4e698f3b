#include "profile_client/parser_lock.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // As the service does at start-up, before any query.
    parser_lock_init();
    return RUN_ALL_TESTS();
}
