#pragma once
// Keeps the lines that Qt's message handler receives while it lives, then
// puts back the handler that was there before. Lines may come from any
// thread (the web engine logs from its own).
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QtGlobal>


#include "TestApp.h"

namespace testsupport {

class LogCapture {
public:
    LogCapture() {
        QMutexLocker lock(&Mutex());
        Lines().clear();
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
    static void Keep(QtMsgType, const QMessageLogContext&, const QString& text) {
        QMutexLocker lock(&Mutex());
        Lines().append(text);
    }

    QtMessageHandler FPrevious = nullptr;
};

}  // namespace testsupport
