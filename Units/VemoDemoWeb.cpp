#include "Units/VemoDemoWeb.h"

#include <QApplication>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace units {

namespace {

// True once the document is complete and two frames have been drawn since.
const char PaintedScript[] =
    "(function () {"
    "  if (document.readyState !== 'complete') return false;"
    "  if (!window.koxDemoAsked) {"
    "    window.koxDemoAsked = true;"
    "    requestAnimationFrame(function () { requestAnimationFrame(function () { window.koxDemoPainted = true; }); });"
    "  }"
    "  return window.koxDemoPainted === true;"
    "})()";
// The address whose page was seen drawn, kept on the view.
const char PaintedUrlProperty[] = "koxDemoPaintedUrl";
// Clicks the page's button or link of that text, once a page, after the
// script has returned: a call of the page that waits (a modal pop-up) must
// not hold the answer up.
const char ClickScript[] =
    "(function (text) {"
    "  if (window.koxDemoClicked === text) return true;"
    "  var all = document.querySelectorAll('button, a, input[type=button]');"
    "  for (var i = 0; i < all.length; ++i) {"
    "    var e = all[i];"
    "    if ((e.textContent || e.value || '').trim() === text) {"
    "      window.koxDemoClicked = text;"
    "      setTimeout(function () { e.click(); }, 0);"
    "      return true;"
    "    }"
    "  }"
    "  return false;"
    "})(%1)";
// The text whose button a page has clicked, kept on the view.
const char ClickedProperty[] = "koxDemoClicked";

// The shown views, of one window when a name is given.
QList<QWebEngineView*> VisibleViews(const QString& window = QString()) {
    QList<QWebEngineView*> views;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && (window.isEmpty() || top->objectName() == window))
            for (QWebEngineView* view : top->findChildren<QWebEngineView*>())
                if (view->isVisible())
                    views << view;
    return views;
}

}  // namespace

void AddDemoWebSteps(TDemoDriver& driver) {
    const auto waitPage = [](const QString& window, const QString& title) {
        QStringList seen;
        for (QWebEngineView* view : VisibleViews(window)) {
            seen << view->title();
            if (view->title() != title)
                continue;
            const QString url = view->url().toString();
            if (view->property(PaintedUrlProperty).toString() == url)
                return TDemoDriver::Done(url);
            QPointer<QWebEngineView> alive(view);
            view->page()->runJavaScript(QString::fromLatin1(PaintedScript), [alive, url](const QVariant& v) {
                if (alive && v.toBool() && alive->url().toString() == url)
                    alive->setProperty(PaintedUrlProperty, url);
            });
            return TDemoDriver::Pending(QStringLiteral("drawing"));
        }
        return TDemoDriver::Pending(QStringLiteral("pages shown: ") + seen.join(QStringLiteral(", ")));
    };
    driver.AddStep(QStringLiteral("wait-page"),
                   [waitPage](const QString& title) { return waitPage(QString(), title); });
    // "WINDOW TITLE": a page of that window only (a pop-up may show the
    // title its main window shows).
    driver.AddStep(QStringLiteral("wait-page-in"), [waitPage](const QString& arg) {
        const qsizetype space = arg.indexOf(QLatin1Char(' '));
        return waitPage(arg.left(space), space < 0 ? QString() : arg.mid(space + 1));
    });
    driver.AddStep(QStringLiteral("click-page"), [](const QString& text) {
        const QList<QWebEngineView*> views = VisibleViews();
        for (QWebEngineView* view : views)
            if (view->property(ClickedProperty).toString() == text) {
                view->setProperty(ClickedProperty, QVariant());
                return TDemoDriver::Done(view->url().toString());
            }
        const QString quoted = QStringLiteral("'") + QString(text).replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
                                                          .replace(QLatin1Char('\''), QStringLiteral("\\'")) +
                               QStringLiteral("'");
        for (QWebEngineView* view : views) {
            QPointer<QWebEngineView> alive(view);
            view->page()->runJavaScript(QString::fromLatin1(ClickScript).arg(quoted), [alive, text](const QVariant& v) {
                if (alive && v.toBool())
                    alive->setProperty(ClickedProperty, text);
            });
        }
        return TDemoDriver::Pending(QStringLiteral("no page has a button ") + text);
    });
}

}  // namespace units
