// The VemoBrowser program: keeps to one instance per program file, flag and
// last parameter, and shows its one window.
#include "browser/uBrowserCommandLine.h"
#include "browser/uBrowserEvents.h"
#include "browser/ufmMain.h"

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QStringList>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace browser;

namespace {

int SignalPipe[2] = {-1, -1};

void OnEndSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(SignalPipe[1], &byte, 1);
}

// SIGTERM and SIGHUP end the program as its close does, so that the events
// and the block are released.
void EndOnSignals(QApplication& app) {
    if (::pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    struct sigaction sa {};
    sa.sa_handler = OnEndSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    TBrowserEvents events(InstanceEventName(args));
    if (events.SecondInstance())
        return 0;
    if (!events.Error().isEmpty())
        std::fprintf(stderr, "VemoBrowser: %s\n", events.Error().toLocal8Bit().constData());

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    EndOnSignals(app);
    QPointer<TfmMain> form = new TfmMain(args, &events);
    if (!form->FormCreate()) {
        delete form.data();
        return 0;
    }
    form->show();
    const int code = app.exec();
    delete form.data();
    // The page goes once its window has; the engine wants it gone before the profile.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return code;
}
