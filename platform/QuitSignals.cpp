/*
 * Turns termination signals into an orderly quit: a single TermSignal, parented to the
 * application, runs the stored hook and then quits the event loop, and later calls only swap the
 * hook.
 */
#include "platform/QuitSignals.h"

#include "platform/TermSignal.h"

#include <QCoreApplication>
#include <QPointer>

namespace platform {

namespace {

std::function<void()>& QuitHook() {
    static std::function<void()> hook;
    return hook;
}

}  // namespace

void QuitOnTermSignals(std::function<void()> onQuit) {
    QuitHook() = std::move(onQuit);
    static QPointer<TermSignal> term;
    if (term)
        return;
    term = new TermSignal(QCoreApplication::instance());
    QObject::connect(term, &TermSignal::Terminated, term, [](int) {
        if (const auto hook = QuitHook())
            hook();
        QCoreApplication::quit();
    });
}

}  // namespace platform
