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

}  // namespace

void AddDemoWebSteps(TDemoDriver& driver) {
    driver.AddStep(QStringLiteral("wait-page"), [](const QString& title, QVariantMap&) {
        QStringList seen;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible())
                continue;
            for (QWebEngineView* view : top->findChildren<QWebEngineView*>()) {
                if (!view->isVisible())
                    continue;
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
        }
        return TDemoDriver::Pending(QStringLiteral("pages shown: ") + seen.join(QStringLiteral(", ")));
    });
}

}  // namespace units
