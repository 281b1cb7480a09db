#pragma once
// The main function of a Qt test that needs the platform's application object, as the program
// has one: QTEST_MAIN would make a plain QApplication.

#include <QTest>

#include "platform/ui/Application.h"

#define INSTALL_QTEST_MAIN(TestClass)                                                                                  \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        platform::TApplication app(argc, argv);                                                                        \
        TestClass test;                                                                                                \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
