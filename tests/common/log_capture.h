// SPDX-License-Identifier: GPL-3.0-or-later
// What one log category says while a test runs, under the logging rules the test sets.
#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

namespace {

// What a category said while a test ran, one message a line.
QStringList logged;
QString logged_category;
QtMessageHandler earlier_handler = nullptr;

void keep_message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (context.category && logged_category == QLatin1String(context.category))
        logged << text;
    else if (earlier_handler)
        earlier_handler(type, context, text);
}

// Collects what category says from its creation to its end, under rules (QT_LOGGING_RULES'
// form; empty for the defaults).
class LogCapture {
public:
    LogCapture(const QString& category, const QString& rules) {
        logged.clear();
        logged_category = category;
        QLoggingCategory::setFilterRules(rules);
        earlier_handler = qInstallMessageHandler(keep_message);
    }
    ~LogCapture() {
        qInstallMessageHandler(earlier_handler);
        QLoggingCategory::setFilterRules(QString());
        logged_category.clear();
    }
};

} // namespace
