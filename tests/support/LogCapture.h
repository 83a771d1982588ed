#pragma once
// Keeps the lines that Qt's message handler receives while it lives, then
// puts back the handler that was there before. Lines may come from any
// thread (the web engine logs from its own).
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QtGlobal>

#include <cstdio>
#include <optional>

#include "TestApp.h"

namespace testsupport {

class LogCapture {
public:
    // `only`: keep lines of that kind alone; `echo`: also write every line
    // to standard error, as the default handler would.
    explicit LogCapture(std::optional<QtMsgType> only = std::nullopt, bool echo = false) {
        QMutexLocker lock(&Mutex());
        Lines().clear();
        Only() = only;
        Echo() = echo;
        FPrevious = qInstallMessageHandler(&Keep);
    }
    ~LogCapture() { qInstallMessageHandler(FPrevious); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList Taken() const {
        QMutexLocker lock(&Mutex());
        return Lines();
    }
    bool Contains(const QString& part) const { return Taken().join(QLatin1Char('\n')).contains(part); }
    // Waits until a line holds `part`.
    bool Wait(const QString& part, int timeoutMs) const {
        return WaitUntil([&] { return Contains(part); }, timeoutMs);
    }

private:
    static QMutex& Mutex() {
        static QMutex mutex;
        return mutex;
    }
    static QStringList& Lines() {
        static QStringList lines;
        return lines;
    }
    static std::optional<QtMsgType>& Only() {
        static std::optional<QtMsgType> only;
        return only;
    }
    static bool& Echo() {
        static bool echo = false;
        return echo;
    }
    static void Keep(QtMsgType type, const QMessageLogContext&, const QString& text) {
        QMutexLocker lock(&Mutex());
        if (!Only() || *Only() == type)
            Lines().append(text);
        if (Echo())
            std::fprintf(stderr, "%s\n", qPrintable(text));
    }

    QtMessageHandler FPrevious = nullptr;
};

}  // namespace testsupport
