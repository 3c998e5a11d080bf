// SPDX-License-Identifier: GPL-3.0-or-later
// An Xvfb of the test's own, started before the toolkit so that the toolkit connects to it.
#pragma once

#include <QGuiApplication>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

struct PrivateXvfb {
    pid_t pid = -1;
    std::string display;

    // Starts it with one 640x480 screen and waits until it listens.
    bool start() {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            // It reports each display number it finds taken on the way to a free one.
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0)
                dup2(null, STDERR_FILENO);
#ifdef __linux__
            prctl(PR_SET_PDEATHSIG, SIGTERM); // gone with the test, however it ends
#endif
            const std::string fd = std::to_string(fds[1]);
            execlp(TEVARO_XVFB_PATH, TEVARO_XVFB_PATH, "-displayfd", fd.c_str(), "-nolisten", "tcp",
                   "-screen", "0", "640x480x24", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // Xvfb writes its display number once it listens.
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (pid < 0 || number.empty())
            return false;
        display = ":" + number;
        return true;
    }

    ~PrivateXvfb() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// A test's main: starts server, then runs the slots of Test on the toolkit's X11 platform
// connected to it.
template <class Test> int exec_on(PrivateXvfb& server, int argc, char** argv) {
    if (!server.start()) {
        std::fprintf(stderr, "could not start %s\n", TEVARO_XVFB_PATH);
        return 1;
    }
    setenv("DISPLAY", server.display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QGuiApplication app(argc, argv);
    Test test;
    return QTest::qExec(&test, argc, argv);
}
