// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a QtTest object on the offscreen platform with screens of the test's own.
#pragma once

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// screens: the offscreen platform's screen list (its JSON form), which it reads from a file
// named in the platform's options. Returns QTest's status, or 2 when the file can't be made.
template <typename Test>
int exec_on_offscreen_screens(int argc, char** argv, const char* screens) {
    QTemporaryDir dir;
    if (!dir.isValid())
        return 2;
    QFile config(dir.filePath("screens.json"));
    if (!config.open(QIODevice::WriteOnly) || config.write(screens) < 0)
        return 2;
    config.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config.fileName()).toLocal8Bit());
    QApplication app(argc, argv);
    Test test;
    return QTest::qExec(&test, argc, argv);
}
