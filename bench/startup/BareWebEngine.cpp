// The yardstick of the start-up benchmark: one Qt WebEngine window that
// shows a page and does nothing else. Once the window is shown it prints
// "shown <ms>" and, when given one, sets the named event READY_EVENT as Kox
// sets its ReadyEvent; "loaded <ms> <ok>" follows when the page has loaded.
// Both times are counted from the start of main.
#include "platform/NamedEvent.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWebEngineView>
#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    QElapsedTimer clock;
    clock.start();
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench-bare-webengine URL [READY_EVENT]\n");
        return 2;
    }
    const QString readyEvent = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QWebEngineView view;
    view.resize(1000, 680);
    QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool ok) {
        std::printf("loaded %lld %d\n", static_cast<long long>(clock.elapsed()), ok ? 1 : 0);
        std::fflush(stdout);
    });
    view.setUrl(QUrl(QString::fromLocal8Bit(argv[1])));
    view.show();
    // After the window has been shown by the event loop, as Kox signals.
    QTimer::singleShot(0, [&] {
        std::printf("shown %lld\n", static_cast<long long>(clock.elapsed()));
        std::fflush(stdout);
        if (readyEvent.isEmpty())
            return;
        try {
            bool existed = false;
            if (auto event = platform::NamedEvent::Create(readyEvent, &existed))
                event->Set();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench-bare-webengine: %s\n", e.what());
        }
    });
    return app.exec();
}
