// The yardstick of the start-up benchmark: one Qt WebEngine window that
// shows a page and does nothing else. Prints "ready <ms>" once the window
// is shown and "loaded <ms> <ok>" when the page has loaded, both counted
// from the start of main.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWebEngineView>
#include <cstdio>

int main(int argc, char** argv) {
    QElapsedTimer clock;
    clock.start();
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench-bare-webengine URL\n");
        return 2;
    }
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
        std::printf("ready %lld\n", static_cast<long long>(clock.elapsed()));
        std::fflush(stdout);
    });
    return app.exec();
}
