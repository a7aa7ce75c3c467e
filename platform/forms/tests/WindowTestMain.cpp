// The main of every window test: one application object, offscreen unless
// told otherwise.

#include "platform/forms/Forms.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    platform::TApplication application(argc, argv);
    application.Initialize();
    return RUN_ALL_TESTS();
}
