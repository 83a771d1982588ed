// bench-external [--calls N] [--rounds N]: one synchronous window.external
// call from a page (GetKeyValue, which answers at once), against the same
// loop calling a plain script function instead, and against the engine's
// cheapest synchronous round trip from a page to the program: prompt() on a
// page of the same origin whose handler answers at once with a fixed text.
// Each loop runs N times, in turn, timed in the page with performance.now();
// the best of the rounds of each is kept. Prints ours and the floors a
// call, the ratio, what one call costs above each floor, and the peak memory
// of this process and its web engine helpers (but the bare page's own).
// A synchronous request to a scheme of the program's, the other way a
// page's script can wait for the program, costs more than ten times the
// prompt's round trip.
#include "ProcessTree.h"

#include "Units/uExternalContainer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <algorithm>
#include <memory>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

constexpr int DeadlineMs = 60000;
// A page of a trusted origin; nothing is fetched from it.
constexpr char PageOrigin[] = "http://127.0.0.1:1/";

const char PageHtml[] =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><script>\n"
    "function plain(key) { return ''; }\n"
    "function loop(n, kind) {\n"
    "  var got = 0, t = performance.now();\n"
    "  if (kind === 'external') { for (var i = 0; i < n; i++) got += window.external.GetKeyValue('bench').length; }\n"
    "  else if (kind === 'prompt') { for (var k = 0; k < n; k++) got += prompt('bench', 'bench').length; }\n"
    "  else { for (var j = 0; j < n; j++) got += plain('bench').length; }\n"
    "  return [performance.now() - t, got];\n"
    "}\n"
    "</script></head><body>bench</body></html>\n";

// The engine's own round trip: nothing of ours between the page's prompt()
// and its answer.
class TBarePromptPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString* result) override {
        result->clear();
        return true;
    }
};

bool Load(QWebEnginePage* page) {
    QEventLoop loading;
    bool loaded = false;
    QObject::connect(page, &QWebEnginePage::loadFinished, &loading, [&](bool ok) {
        loaded = ok;
        loading.quit();
    });
    QTimer::singleShot(DeadlineMs, &loading, &QEventLoop::quit);
    page->setHtml(QString::fromUtf8(PageHtml), QUrl(QLatin1String(PageOrigin)));
    loading.exec();
    return loaded;
}

std::optional<QVariant> RunJs(QWebEnginePage* page, const QString& script) {
    std::optional<QVariant> result;
    QEventLoop loop;
    page->runJavaScript(script, [&](const QVariant& v) {
        result = v;
        loop.quit();
    });
    QTimer::singleShot(DeadlineMs, &loop, &QEventLoop::quit);
    if (!result)
        loop.exec();
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    int calls = 2000, rounds = 7;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (QByteArray(argv[i]) == "--calls")
            calls = std::atoi(argv[i + 1]);
        else if (QByteArray(argv[i]) == "--rounds")
            rounds = std::atoi(argv[i + 1]);
    }
    if (calls <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: bench-external [--calls N] [--rounds N]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The web engine's sandbox does not run as root.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    units::SetTrustedHosts({QStringLiteral("127.0.0.1:1")});
    auto viewOwner = std::make_unique<QWebEngineView>();
    QWebEngineView& view = *viewOwner;
    auto site = std::make_unique<units::TExternalContainer>(&view, false, nullptr);
    view.resize(400, 300);
    view.show();
    auto bareOwner = std::make_unique<QWebEngineView>();
    bareOwner->setPage(new TBarePromptPage(bareOwner.get()));
    bareOwner->resize(400, 300);
    bareOwner->show();

    if (!Load(view.page()) || !Load(bareOwner->page())) {
        std::fprintf(stderr, "bench-external: the page did not load\n");
        return 1;
    }
    // The object answers this page: a call that did nothing would leave no trace.
    const auto probe = RunJs(view.page(), QStringLiteral("window.external.SetKeyValue('probe', 'x'), "
                                                         "window.external.GetKeyValue('probe')"));
    if (!probe || probe->toString() != QLatin1String("x")) {
        std::fprintf(stderr, "bench-external: window.external does not answer the page\n");
        return 1;
    }

    double ours = 1e18, floor = 1e18, engine = 1e18;
    long peakKiB = 0;
    struct TLoop {
        QWebEnginePage* page;
        const char* kind;
        double* best;
    };
    const TLoop loops[] = {{view.page(), "external", &ours}, {bareOwner->page(), "prompt", &engine},
                           {view.page(), "plain", &floor}};
    for (int round = 0; round < rounds; ++round) {
        for (const TLoop& l : loops) {
            const auto v = RunJs(l.page, QStringLiteral("loop(%1, '%2')").arg(calls).arg(QLatin1String(l.kind)));
            const QVariantList r = v ? v->toList() : QVariantList();
            if (r.size() != 2) {
                std::fprintf(stderr, "bench-external: the %s loop did not answer\n", l.kind);
                return 1;
            }
            *l.best = std::min(*l.best, r[0].toDouble() / calls);
        }
        // The bare page's own renderer, where it has one, is no part of ours.
        const qint64 barePid = bareOwner->page()->renderProcessPid();
        const long bareKiB = barePid > 0 && barePid != view.page()->renderProcessPid() ? bench::ResidentKiB(pid_t(barePid)) : 0;
        peakKiB = std::max(peakKiB, bench::TreeResidentKiB(::getpid()) - bareKiB);
    }
    // The page's clock ticks in steps of up to 0.1 ms: a loop that takes
    // less shows as 0.
    std::printf("window.external.GetKeyValue from a page, %d calls a loop, best of %d rounds:\n", calls, rounds);
    std::printf("ours  (the loop with the call):          %8.2f ms a loop, %.4f ms a call\n", ours * calls, ours);
    std::printf("floor (the same loop, a plain function): %8.2f ms a loop, %.4f ms a call\n", floor * calls, floor);
    if (floor > 0)
        std::printf("ratio %.0f, ", ours / floor);
    else
        std::printf("ratio (floor below the page clock's step), ");
    std::printf("one call %.4f ms (goal 0.1 ms)\n", ours - floor);
    std::printf("engine floor (prompt() answered at once, the engine's cheapest synchronous round trip\n"
                "from a page to the program):          %8.2f ms a loop, %.4f ms a call\n",
                engine * calls, engine);
    std::printf("ours above the engine floor: %.4f ms a call (ratio %.2f)\n", ours - engine,
                engine > 0 ? ours / engine : 0.0);
    std::printf("peak memory (resident, this process and its web engine helpers): %.1f MiB\n", peakKiB / 1024.0);
    // The page goes before the web engine's profile does.
    site.reset();
    viewOwner.reset();
    bareOwner.reset();
    units::DeleteReleasedPages();
    return 0;
}
