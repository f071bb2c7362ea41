#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

// Window tests run the real widgets on Qt's offscreen platform unless a display is asked for.
int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // A first start takes the system's language: the tests start from one that is none of ours,
    // whatever the machine's, and set their own where they need one.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", "C.UTF-8", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
