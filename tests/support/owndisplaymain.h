#pragma once

// The main of a widget test that runs on an X server of its own (1920 x 1080): windows of
// other tests on the shared display would stand over the ones it looks at or grabs. Needs
// ov::deskrectestenv and Qt Widgets.

#include "tests/deskrec/deskrectestenv.h"

#include <QApplication>
#include <QtTest>

#define OV_TEST_MAIN_ON_OWN_DISPLAY(TestClass)                                                   \
    int main(int argc, char **argv)                                                              \
    {                                                                                            \
        DeskRecTest::DisplayServer display;                                                      \
        if (!display.start(1920, 1080))                                                          \
            return 1;                                                                            \
        int result = 0;                                                                          \
        {                                                                                        \
            QApplication app(argc, argv);                                                        \
            TestClass test;                                                                      \
            result = QTest::qExec(&test, argc, argv);                                            \
        }                                                                                        \
        display.stop();                                                                          \
        return result;                                                                           \
    }
