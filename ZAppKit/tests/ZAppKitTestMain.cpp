// GoogleTest entry of the toolkit's tests: an offscreen ZApplication (the
// application object must be the toolkit's own), so tests and test discovery
// need no display.
#include "ZAppKit/application/ZApplication.h"

#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    ZApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
