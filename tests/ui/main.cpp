// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <string>

// Window tests run the real widgets on Qt's offscreen platform unless a display is asked for. Its
// screen is 1920 x 1080 pixels, or KALVOR_TEST_SCREEN ("1366x768"), so that the window opens as
// it would on such a screen; there is no window manager, and so no frame.
int main(int argc, char** argv) {
    QTemporaryDir config_dir;
    if (!std::getenv("QT_QPA_PLATFORM")) {
        int width = 1920, height = 1080;
        if (const char* screen = std::getenv("KALVOR_TEST_SCREEN"))
            std::sscanf(screen, "%dx%d", &width, &height);
        const QString path = config_dir.filePath(QStringLiteral("offscreen.json"));
        QFile config(path);
        if (config.open(QIODevice::WriteOnly))
            config.write(QStringLiteral(R"({"windowFrameMargins": false, "screens": [{"name": "test", "x": 0,
                "y": 0, "width": %1, "height": %2, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                             .arg(width)
                             .arg(height)
                             .toUtf8());
        config.close();
        setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + path.toStdString()).c_str(), 1);
    }
    // A first start takes the system's language: the tests start from one that is none of ours,
    // whatever the machine's, and set their own where they need one.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", "C.UTF-8", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
