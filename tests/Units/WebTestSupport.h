#pragma once
// Shared by the tests that run pages in Qt WebEngine (offscreen): the
// application object, loading a page, running a script and answering the
// message box that a page's call opens. Every wait has a deadline.
#include "TestApp.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>

// Readable QString values in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace webtest {

inline constexpr int LoadTimeoutMs = 30000;
inline constexpr int ScriptTimeoutMs = 20000;

inline QApplication* EnsureWebApp() {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return app;
    // The web engine wants shared contexts before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    static int argc = 1;
    static char name[] = "kox-web-test";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
}

// Text of a file of the source tree.
inline QString SourceText(const QString& relativePath) {
    QFile f(QStringLiteral(KOX_SOURCE_DIR "/") + relativePath);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// Waits for the next loadFinished of the page after start() ran.
inline bool WaitLoad(QWebEnginePage* page, const std::function<void()>& start, int timeoutMs = LoadTimeoutMs) {
    auto finished = std::make_shared<std::optional<bool>>();
    const auto c = QObject::connect(page, &QWebEnginePage::loadFinished, page, [finished](bool ok) { *finished = ok; });
    start();
    const bool done = testsupport::WaitUntil([&] { return finished->has_value(); }, timeoutMs);
    QObject::disconnect(c);
    return done && **finished;
}

inline bool LoadHtml(QWebEnginePage* page, const QString& html, const QUrl& baseUrl) {
    return WaitLoad(page, [&] { page->setHtml(html, baseUrl); });
}

inline bool LoadUrl(QWebEnginePage* page, const QUrl& url) {
    return WaitLoad(page, [&] { page->load(url); });
}

// Runs a script in the page and waits for its value; nullopt on timeout.
inline std::optional<QVariant> RunJs(QWebEnginePage* page, const QString& script, int timeoutMs = ScriptTimeoutMs) {
    auto value = std::make_shared<std::optional<QVariant>>();
    QPointer<QWebEnginePage> guard(page);
    page->runJavaScript(script, [value](const QVariant& v) { *value = v; });
    testsupport::WaitUntil([&] { return value->has_value() || !guard; }, timeoutMs);
    return *value;
}

// Polls until the script gives true.
inline bool WaitJsTrue(QWebEnginePage* page, const QString& script, int timeoutMs = ScriptTimeoutMs) {
    return testsupport::WaitUntil(
        [&] {
            const auto v = RunJs(page, script, timeoutMs);
            return v && v->toBool();
        },
        timeoutMs);
}

inline QMessageBox* OpenMessageBox() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            return box;
    }
    return nullptr;
}

// Watches for a message box (a page's call waits on it while the test's
// own wait spins the event loop) and hands it to answer once. Seen() tells
// whether one came.
class BoxAnswerer {
public:
    explicit BoxAnswerer(std::function<void(QMessageBox*)> answer, int timeoutMs = ScriptTimeoutMs)
        : FAnswer(std::move(answer)), FTimer(std::make_unique<QTimer>()) {
        FDeadline.start();
        FTimer->setInterval(10);
        QObject::connect(FTimer.get(), &QTimer::timeout, [this, timeoutMs] {
            if (QMessageBox* box = OpenMessageBox()) {
                FTimer->stop();
                FSeen = true;
                FTitle = box->windowTitle();
                FText = box->text();
                for (QAbstractButton* b : box->buttons())
                    FButtons << b->text();
                FAnswer(box);
            } else if (FDeadline.hasExpired(timeoutMs)) {
                FTimer->stop();
            }
        });
        FTimer->start();
    }
    bool Seen() const { return FSeen; }
    QString Title() const { return FTitle; }
    QString Text() const { return FText; }
    QStringList Buttons() const { return FButtons; }

private:
    std::function<void(QMessageBox*)> FAnswer;
    std::unique_ptr<QTimer> FTimer;
    QElapsedTimer FDeadline;
    bool FSeen = false;
    QString FTitle, FText;
    QStringList FButtons;
};

// Clicks the button of a box with that text.
inline void ClickButton(QMessageBox* box, const QString& text) {
    for (QAbstractButton* b : box->buttons()) {
        if (b->text() == text) {
            b->click();
            return;
        }
    }
}

}  // namespace webtest
