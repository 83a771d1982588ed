#pragma once
// Stand-in for the platform's main client: fills the user's shared block,
// starts a program of the system and talks to it as the main client does.
#include "Units/VemoMemory.h"
#include "platform/NamedEvent.h"
#include "platform/Window.h"
#include "shell/app/uAppParams.h"

#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace tools {

struct TSimOptions {
    int userId = 10001;
    QString userName = QStringLiteral("测试用户");
    QString password = QStringLiteral("secret");
    QString corp = QStringLiteral("NotDefined");
    QString flag = QStringLiteral("1");
    QString suffix = QStringLiteral("0");
    QString webHost = QStringLiteral("127.0.0.1");
    QString rightsFile;
    bool rightsHandOver = false;           // answer through the hand-over file
    bool control = false;                  // take commands from stdin
    QStringList sends;
    double quitAfter = -1;                 // seconds after the first "ready"
    std::optional<qint64> quitId;          // wParam of the quit broadcast; default Kox's slot
    double timeout = -1;                   // give up (and end the program) after this
    QString updateFiles;                   // folder of the descriptions to place for Update
    double closeBrowserAfter = -1;         // seconds after VemoBrowser's close event exists, set it
    QString program;
    QStringList programArgs;
    bool help = false;                     // --help: print the usage and do nothing else
};

// Parses the command line; on error returns nullopt and sets *error.
std::optional<TSimOptions> ParseSimOptions(const QStringList& args, QString* error);
QString SimUsage();

class TMainClientSim : public QObject {
    Q_OBJECT
public:
    explicit TMainClientSim(TSimOptions options);
    // Sets everything up and starts the program; false on failure.
    bool Start();

signals:
    void finished(int exitCode);

private:
    void FillBlock();
    bool PlaceUpdateFiles();
    void OnCommand(platform::Message& message);
    void OnReady();
    void SendCommands();
    void SendRights(const QString& fileName, bool handOver);
    void ReadControl();
    void RunQueuedControl();
    void RunControl(const QString& line);
    void BroadcastQuit();
    std::unique_ptr<platform::NamedEvent> OpenCloseEvent() const;
    // Calls then(true) once VemoBrowser's close event exists, then(false)
    // when the browser ended or the deadline passed first.
    void AwaitCloseEvent(std::function<void(bool exists)> then);
    bool CloseBrowser();
    void OnProgramFinished(int code, QProcess::ExitStatus status);
    void Print(const QString& line);
    void Finish(int code);
    QStringList KoxArguments() const;
    platform::WindowId TopicWindow() const;

    TSimOptions FOptions;
    shell::TAppParams FParams;
    QString FShareName;
    std::unique_ptr<units::TVemoMemory> FMemory;
    std::unique_ptr<platform::Receiver> FMainApp;
    std::unique_ptr<platform::NamedEvent> FReadyEvent;
    std::unique_ptr<QSocketNotifier> FReadyNotifier;
    std::unique_ptr<QSocketNotifier> FControlNotifier;
    QByteArray FControlInput;
    QStringList FControlLines;
    bool FControlWaiting = false;
    QProcess FProcess;
    QElapsedTimer FClock;
    bool FReadySeen = false;
    bool FFailed = false;
};

}  // namespace tools
