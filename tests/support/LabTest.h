#pragma once
// The mains of tests that open sockets: inside the network lab they run, outside
// it they say so and exit 77, which ctest reports as skipped.

#include "LabCheck.h"
#include "TestedSystem.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTest>
#include <cstdio>

inline bool SkipOutsideNetworkLab(const char* Program) {
    const lab::TLabCheck Lab = lab::CheckLab();
    if (Lab.Inside)
        return false;
    std::fprintf(stderr, "%s: SKIPPED: %s (ctest does)\n", Program, Lab.Problem.c_str());
    return true;
}

// Tests that rearrange the lab run ip(8), a Linux program out of a Windows
// program's reach: under wine they are skipped.
#define SKIP_WITHOUT_LAB_IP() SKIP_ON_WINDOWS("rearranges the lab with ip(8), a Linux program")

#define LANFINDER_LAB_TEST_MAIN(TestClass)                                                         \
    int main(int argc, char* argv[]) {                                                             \
        if (SkipOutsideNetworkLab(argv[0]))                                                        \
            return 77;                                                                             \
        QCoreApplication App(argc, argv);                                                          \
        TestClass Test;                                                                            \
        return QTest::qExec(&Test, argc, argv);                                                    \
    }

// The same for a test of widgets.
#define LANFINDER_LAB_WIDGETS_TEST_MAIN(TestClass)                                                 \
    int main(int argc, char* argv[]) {                                                             \
        if (SkipOutsideNetworkLab(argv[0]))                                                        \
            return 77;                                                                             \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                        \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                               \
        QApplication App(argc, argv);                                                              \
        TestClass Test;                                                                            \
        return QTest::qExec(&Test, argc, argv);                                                    \
    }
