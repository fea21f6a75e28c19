#include "support/LsanDefaults.h"
#include "support/XvfbSession.h"

#include <QApplication>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

// GUI tests on a real X server: each run gets its own Xvfb and window manager before the
// QApplication connects. Listing the tests needs no display.
int main(int argc, char** argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    std::unique_ptr<vexa::test::XvfbSession> session;
    if (listing) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else {
        session = std::make_unique<vexa::test::XvfbSession>();
        if (session->available()) {
            qputenv("DISPLAY", session->display().toLocal8Bit());
            qputenv("QT_QPA_PLATFORM", "xcb");
        } else {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
    }
    int rc = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        rc = RUN_ALL_TESTS();
    }
    return rc;
}
