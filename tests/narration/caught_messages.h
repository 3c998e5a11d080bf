// SPDX-License-Identifier: GPL-3.0-or-later
// The messages a test's calls write, caught, with the narration log as it is by default or
// switched on by the rule a reader would give in QT_LOGGING_RULES.
#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Every message written while it lives, "category: text", in place of the test runner's own
// handler, which comes back at its end.
class CaughtMessages {
public:
    CaughtMessages() : previous_(qInstallMessageHandler(&CaughtMessages::take)) { list().clear(); }
    ~CaughtMessages() { qInstallMessageHandler(previous_); }
    CaughtMessages(const CaughtMessages&) = delete;
    CaughtMessages& operator=(const CaughtMessages&) = delete;

    const QStringList& messages() const { return list(); }

private:
    static QStringList& list() {
        static QStringList caught;
        return caught;
    }
    static void take(QtMsgType, const QMessageLogContext& context, const QString& text) {
        list() << QString::fromLatin1(context.category ? context.category : "") +
                      QStringLiteral(": ") + text;
    }
    QtMessageHandler previous_;
};

// The messages that call() writes.
template <typename Call> QStringList messages_of(Call&& call) {
    const CaughtMessages caught;
    call();
    return caught.messages();
}

// The narration log's info messages on for the life of the object, by the rule a reader sets.
class NarrationLogOn {
public:
    NarrationLogOn() {
        QLoggingCategory::setFilterRules(QStringLiteral("tevaro.narration.info=true"));
    }
    ~NarrationLogOn() { QLoggingCategory::setFilterRules(QString()); }
    NarrationLogOn(const NarrationLogOn&) = delete;
    NarrationLogOn& operator=(const NarrationLogOn&) = delete;
};
