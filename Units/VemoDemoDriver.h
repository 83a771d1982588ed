#pragma once
// For the demo: with KOX_DEMO_STEPS set to a folder, a program carries out
// the steps of "<folder>/<program>.steps" on its window thread, as a user
// would (clicks go to the window as the platform delivers them). One step a
// line; each is retried until it is done or its deadline has passed, and
// reports "demo: <program>: ok <step>" (with what it saw) or
// "demo: <program>: failed <step>: <why>" on standard output. A failed step
// ends the program with DemoFailedCode. Without the variable nothing runs.
//
// Steps ('#' starts a comment line):
//   deadline S             the deadline of the steps that follow (60)
//   wait-visible NAME      a widget of that object name is visible
//   wait-text NAME [TEXT]  its "text" contains TEXT (without TEXT: is not
//                          empty); the whole text is reported
//   click NAME             a visible, enabled widget of that name, at its centre
//   click-text TEXT        a visible, enabled widget whose "text", without the
//                          blanks around it, is TEXT
//   type NAME TEXT         the "text" of that widget becomes TEXT
//   shot FILE NAME         the visible widget of that name (a window with the smaller
//                          visible windows over it) as FILE.png in
//                          KOX_SCREENSHOT_DIR
//   close WINDOW           closes the top-level window of that name
// Programs add their own steps with AddStep.
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <map>

class QWidget;

namespace units {

inline constexpr int DemoFailedCode = 3;

class TDemoDriver : public QObject {
public:
    enum class TStepState { Pending, Done, Failed };
    struct TStepResult {
        TStepState State = TStepState::Pending;
        QString Detail;  // what was seen, or why it failed
    };
    // Called on every tick until it is no longer pending.
    using TStep = std::function<TStepResult(const QString& arg)>;

    // The driver of this program when the variable names a folder that
    // holds its steps; nullptr otherwise. Starts once the loop runs.
    static TDemoDriver* InstallFromEnvironment(const QString& program);
    TDemoDriver(QString program, QStringList lines, QObject* parent = nullptr);

    void AddStep(const QString& verb, TStep step);
    // Where the report lines go; standard output unless set.
    std::function<void(const QString& line)> Output;

    static TStepResult Pending(const QString& why = {}) { return {TStepState::Pending, why}; }
    static TStepResult Done(const QString& what = {}) { return {TStepState::Done, what}; }
    static TStepResult Failed(const QString& why) { return {TStepState::Failed, why}; }

    // The visible widget of that object name in any top-level window.
    static QWidget* FindVisible(const QString& name);
    // A left click at the widget's centre, posted to its window.
    static void PostClick(QWidget* widget);
    // The widget; a window with the smaller visible top-level windows over it.
    static bool SaveShot(QWidget* widget, const QString& file);

private:
    void Tick();
    void Report(const QString& line);

    QString FProgram;
    QStringList FLines;
    int FNext = 0;
    int FDeadlineMs = 60000;
    QElapsedTimer FStepClock;
    bool FStepStarted = false;
    std::map<QString, TStep> FSteps;
    QTimer FTimer;
};

}  // namespace units
