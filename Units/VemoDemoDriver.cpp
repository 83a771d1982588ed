/*
 * Runs a scripted list of UI steps against the running Qt program, from "<program>.steps" in the
 * folder that KOX_DEMO_STEPS names. The constructor registers the built-in verbs in FSteps and
 * starts a 50 ms timer. Each Tick takes the line at FNext, splits it into verb and argument, and
 * calls that verb's TStep. A Pending result leaves FNext in place, so the same line is tried again
 * on the next tick, until FStepClock passes FDeadlineMs. A Done line is reported and FNext
 * advances; a Failed line stops the timer, is reported and ends the event loop with
 * DemoFailedCode.
 */
#include "Units/VemoDemoDriver.h"

#include "Units/VemoSignOn.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <cstdio>

namespace units {

namespace {

// A pending step is retried every 50 ms, so the default 60000 ms deadline allows about 1200 tries.
constexpr int TickMs = 50;
// A steps file over 65536 bytes is refused as a whole, and no driver is made.
constexpr qint64 MaxStepsFileBytes = 64 * 1024;

// Looks only at top-level windows, never their children, and returns the first visible one of that
// name; the close step uses it.
QWidget* TopLevel(const QString& name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible())
            return w;
    return nullptr;
}

// A null pointer counts as unusable, so callers can pass FindVisible's result straight in.
bool Usable(const QWidget* w) { return w && w->isVisible() && w->isEnabled(); }

// "verb rest": the verb and the rest after one blank.
std::pair<QString, QString> Split(const QString& text) {
    // Only the first blank splits: "wait-text status Ready now" gives ("wait-text", "status Ready
    // now"), and wait-text splits that again into "status" and "Ready now". A NAME can hold no
    // blank, but a TEXT can. Without a blank, the rest is empty.
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    return blank < 0 ? std::pair{text, QString()} : std::pair{text.left(blank), text.mid(blank + 1)};
}

}  // namespace

TDemoDriver* TDemoDriver::InstallFromEnvironment(const QString& program) {
    // An unset or empty variable means no driver at all.
    const QString folder = qEnvironmentVariable("KOX_DEMO_STEPS");
    if (folder.isEmpty())
        return nullptr;
    QFile file(QDir(folder).filePath(program + QStringLiteral(".steps")));
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxStepsFileBytes)
        return nullptr;
    QStringList lines;
    // trimmed() also drops the '\r' of CRLF files. Blank lines and '#' lines are left out, so
    // FLines holds only steps.
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QString step = line.trimmed();
        if (!step.isEmpty() && !step.startsWith(QLatin1Char('#')))
            lines << step;
    }
    return new TDemoDriver(program, lines, qApp);
}

TDemoDriver::TDemoDriver(QString program, QStringList lines, QObject* parent)
    : QObject(parent), FProgram(std::move(program)), FLines(std::move(lines)) {
    // Each verb only looks at the widgets and answers; Pending makes Tick call it again on the
    // next tick.
    AddStep(QStringLiteral("wait-visible"), [](const QString& name) {
        return FindVisible(name) ? Done() : Pending(QStringLiteral("not visible"));
    });
    AddStep(QStringLiteral("wait-text"), [](const QString& arg) {
        const auto [name, text] = Split(arg);
        QWidget* w = FindVisible(name);
        // A widget without a "text" property yields an empty string, so it never matches a TEXT
        // and never passes the empty-TEXT test.
        const QString seen = w ? w->property("text").toString() : QString();
        if (w && (text.isEmpty() ? !seen.isEmpty() : seen.contains(text)))
            return Done(seen);
        return Pending(w ? QStringLiteral("text is \"") + seen + QLatin1Char('"') : QStringLiteral("not visible"));
    });
    AddStep(QStringLiteral("click"), [](const QString& name) {
        QWidget* w = FindVisible(name);
        if (!Usable(w))
            return Pending(w ? QStringLiteral("disabled") : QStringLiteral("not visible"));
        PostClick(w);
        return Done();
    });
    // Only children of visible windows are tested, not the windows themselves. The first match in
    // topLevelWidgets and then findChildren order gets the click.
    AddStep(QStringLiteral("click-text"), [](const QString& text) {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible())
                continue;
            for (QWidget* w : top->findChildren<QWidget*>()) {
                if (Usable(w) && w->property("text").toString().trimmed() == text) {
                    PostClick(w);
                    return Done();
                }
            }
        }
        return Pending(QStringLiteral("no such widget"));
    });
    AddStep(QStringLiteral("type"), [](const QString& arg) {
        const auto [name, text] = Split(arg);
        QWidget* w = FindVisible(name);
        if (!Usable(w))
            return Pending(QStringLiteral("not there"));
        // setProperty returns false when "text" is not a declared property, so such a widget fails
        // at once instead of being retried.
        return w->setProperty("text", text) ? Done() : Failed(QStringLiteral("takes no text"));
    });
    // The file name comes first here, the widget name second. Without KOX_SCREENSHOT_DIR the step
    // still counts as done.
    AddStep(QStringLiteral("shot"), [](const QString& arg) {
        const auto [file, name] = Split(arg);
        QWidget* w = FindVisible(name);
        if (!w)
            return Pending(QStringLiteral("not visible"));
        const QString folder = qEnvironmentVariable("KOX_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return Done(QStringLiteral("no screenshot folder"));
        const QString path = QDir(folder).filePath(file + QStringLiteral(".png"));
        return SaveShot(w, path) ? Done(path) : Failed(QStringLiteral("cannot write ") + path);
    });
    AddStep(QStringLiteral("close"), [](const QString& window) {
        QWidget* w = TopLevel(window);
        if (!w)
            return Pending(QStringLiteral("no such window"));
        // Closed from the loop, not from inside this step.
        QMetaObject::invokeMethod(w, &QWidget::close, Qt::QueuedConnection);
        return Done();
    });
    // The timeouts arrive only once the event loop runs, so no step runs while the program is
    // still being set up.
    FTimer.setInterval(TickMs);
    connect(&FTimer, &QTimer::timeout, this, &TDemoDriver::Tick);
    FTimer.start();
}

void TDemoDriver::AddStep(const QString& verb, TStep step) { FSteps[verb] = std::move(step); }

// A visible top-level window is matched by its own name first, and then its descendants are
// searched. Hidden windows are skipped together with all their children.
QWidget* TDemoDriver::FindVisible(const QString& name) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        if (top->objectName() == name)
            return top;
        for (QWidget* w : top->findChildren<QWidget*>(name))
            if (w->isVisible())
                return w;
    }
    return nullptr;
}

void TDemoDriver::PostClick(QWidget* widget) {
    QWidget* top = widget->window();
    QWindow* window = top->windowHandle();
    // Without a native window the click is dropped quietly, and the click steps still report Done.
    if (!window)
        return;
    // The centre of an 80x24 widget is (40,12). It is mapped to global coordinates and then into
    // the top-level window's coordinates, because the events go to the QWindow.
    const QPointF global = widget->mapToGlobal(QPointF(widget->width() / 2.0, widget->height() / 2.0));
    const QPointF local = top->mapFromGlobal(global);
    // Posted, so that a modal box the click opens runs in the loop, where
    // the following steps can still answer it.
    QCoreApplication::postEvent(window, new QEnterEvent(local, local, global));
    const auto post = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held) {
        QCoreApplication::postEvent(window,
                                    new QMouseEvent(type, local, local, global, button, held, Qt::NoModifier));
    };
    // Move, press and release, in that order. The held buttons show the left button down during
    // the press and no button after the release.
    post(QEvent::MouseMove, Qt::NoButton, Qt::NoButton);
    post(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
    post(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
    // The pointer goes away again, so that nothing stays lit.
    QCoreApplication::postEvent(window, new QEvent(QEvent::Leave));
}

// Other windows are drawn over the shot only when the widget is itself a window. A 200x300 pop-up
// (area 60000) that overlaps an 800x600 window (area 480000) is drawn at its offset from the
// window; the qint64 products keep large areas from overflowing.
bool TDemoDriver::SaveShot(QWidget* widget, const QString& file) {
    QImage image = widget->grab().toImage();
    QPainter p(&image);
    for (QWidget* other : QApplication::topLevelWidgets()) {
        // Only the smaller ones (lists, boxes, pop-ups) lie over it: the
        // window a pop-up belongs to lies under the pop-up.
        const QSize size = other->size(), own = widget->size();
        if (widget->isWindow() && other != widget && other->isVisible() &&
            other->frameGeometry().intersects(widget->frameGeometry()) &&
            qint64(size.width()) * size.height() < qint64(own.width()) * own.height())
            p.drawImage(other->geometry().topLeft() - widget->geometry().topLeft(), other->grab().toImage());
    }
    p.end();
    // Returns false if either the folder cannot be made or the image cannot be saved.
    return QDir().mkpath(QFileInfo(file).absolutePath()) && image.save(file);
}

// When Output is set it receives every line instead of standard output. The fflush makes each line
// appear at once, even when the output is piped.
void TDemoDriver::Report(const QString& line) {
    // Steps report addresses, signed ones too; they go where logs go.
    const QString text = MaskSignOnValues(QStringLiteral("demo: ") + FProgram + QStringLiteral(": ") + line);
    if (Output) {
        Output(text);
        return;
    }
    std::fputs((text + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

void TDemoDriver::Tick() {
    if (FNext >= FLines.size())
        return;
    const QString line = FLines[FNext];
    const auto [verb, arg] = Split(line);
    // The clock starts on a step's first try, so its deadline counts from then and not from
    // program start.
    if (!FStepStarted) {
        FStepStarted = true;
        FStepClock.start();
    }
    TStepResult result;
    // "deadline" is handled here because it changes the driver itself: "deadline 2.5" sets 2500 ms
    // for the steps that follow. Zero, a negative number or text fails the run.
    if (verb == QLatin1String("deadline")) {
        bool ok = false;
        const double seconds = arg.toDouble(&ok);
        result = ok && seconds > 0 ? Done() : Failed(QStringLiteral("not a number of seconds"));
        if (ok && seconds > 0)
            FDeadlineMs = int(seconds * 1000);
    } else if (const auto it = FSteps.find(verb); it != FSteps.end()) {
        result = it->second(arg);
    } else {
        result = Failed(QStringLiteral("unknown step"));
    }
    // Only a step still pending can time out. With 60000 ms the failure reads "not done after 60
    // s: " followed by the step's last reason.
    if (result.State == TStepState::Pending && FStepClock.elapsed() > FDeadlineMs)
        result = Failed(QStringLiteral("not done after ") + QString::number(FDeadlineMs / 1000.0) +
                        QStringLiteral(" s: ") + result.Detail);
    if (result.State == TStepState::Pending)
        return;
    // Cleared so that the next line starts a fresh clock.
    FStepStarted = false;
    if (result.State == TStepState::Failed) {
        FTimer.stop();
        Report(QStringLiteral("failed ") + line + QStringLiteral(": ") + result.Detail);
        QCoreApplication::exit(DemoFailedCode);
        return;
    }
    Report(QStringLiteral("ok ") + line + (result.Detail.isEmpty() ? QString() : QStringLiteral(" -> ") + result.Detail));
    // Said at once: a last step may end the program.
    if (++FNext == FLines.size()) {
        FTimer.stop();
        Report(QStringLiteral("all steps done"));
    }
}

}  // namespace units
