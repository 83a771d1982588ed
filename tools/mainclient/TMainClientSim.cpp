/*
 * Stands in for the main client while a program is under test. ParseSimOptions turns the command
 * line into TSimOptions. Start then creates and fills the user's shared block, opens the MainApp
 * receiver, creates and watches the ready event, and starts the program. Kox's messages come back
 * through OnCommand, which answers the products request with rights, and through OnReady, whose
 * first call sends the --send texts and schedules the quit. Lines from --control are buffered by
 * ReadControl and run in order by RunQueuedControl; a close-browser line holds back the rest until
 * AwaitCloseEvent reports. FFailed gathers failures, and OnProgramFinished turns the program's
 * exit into the code of the finished signal.
 */
#include "TMainClientSim.h"

#include "browser/uBrowserCommandLine.h"
#include "platform/Ansi.h"
#include "shell/app/uAppParams.h"
#include "shell/app/uKoxUtils.h"
#include "shell/app/uMemoryCopy.h"
#include "shell/app/uCommands.h"
#include "tools/CommandLine.h"
#include "updater/uUpdateStart.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTimer>
#include <QUuid>
#include <QDir>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace tools {

namespace {

// The class name of the receiver that Kox looks up as the main client's window.
constexpr const char* MainAppClassName = "TMainAppReceiver";
// Used only to warn about long user names; SetShareText does the cutting.
constexpr int ShareTextLimit = units::ShareTextUnits;
// Where the main client leaves a rights document for an empty "CHANGEKOX:".
constexpr const char* HandOverFile = "Users/KOXSet.log";
// Rights files above 4 MiB are refused by SendRights and fail the run.
constexpr qint64 MaxRightsFileBytes = 4 * 1024 * 1024;
// What the main client passes to the updater it starts.
constexpr const char* UpdateCalledByClient = "0";
// How long VemoBrowser may take to make its close event, and how often we look.
constexpr int CloseEventDeadlineMs = 120000;
// At most about 120000 / 20 = 6000 looks for the close event before AwaitCloseEvent gives up.
constexpr int CloseEventPollMs = 20;

}  // namespace

QString SimUsage() {
    return QStringLiteral(
        "usage: mainclient-sim [options] start PROGRAM [ARGS...]\n"
        "\n"
        "Stands in for the main client: creates and fills the user's shared block,\n"
        "keeps the \"MainApp\" + user id + suffix receiver and the ready event, starts\n"
        "PROGRAM (Kox gets its five parameters from the options unless ARGS are given)\n"
        "and answers its commands.\n"
        "\n"
        "  --user-id N        user id (10001)\n"
        "  --user-name TEXT   login name (测试用户)\n"
        "  --password TEXT    password stored in the block (secret)\n"
        "  --corp TEXT        company name; NotDefined for none (NotDefined)\n"
        "  --flag TEXT        shared-block flag (1)\n"
        "  --suffix TEXT      instance suffix (0)\n"
        "  --web-host HOST    web host of the signed links (127.0.0.1)\n"
        "  --rights FILE      answer CALL_GET_KOX_PRODUCTS with CHANGEKOX: + FILE (UTF-8)\n"
        "  --rights-handover  answer instead by copying FILE to Users/KOXSet.log in the\n"
        "                     program's folder and sending an empty CHANGEKOX:\n"
        "  --control          take commands from stdin, one a line:\n"
        "                       send TEXT      send TEXT to the Topic window\n"
        "                       rights FILE    send CHANGEKOX: + FILE (UTF-8)\n"
        "                       handover FILE  copy FILE to Users/KOXSet.log, send CHANGEKOX:\n"
        "                       quit           broadcast the quit command\n"
        "                       close-browser  set the close event of the VemoBrowser started,\n"
        "                                      once it exists (later commands wait)\n"
        "                     each answered with \"done <command>\" once Kox has handled it\n"
        "  --send TEXT        send TEXT to Kox's Topic window once it is ready (repeatable)\n"
        "  --quit-after S     S seconds after the first ready, broadcast the quit command\n"
        "  --quit-id ID       address the quit command to ID instead of Kox's slot\n"
        "  --timeout S        end PROGRAM and exit 1 when it is still running after S seconds\n"
        "  --update-files DIR before starting PROGRAM, copy Version.xml and VersionList.xml\n"
        "                     from DIR into the updater's work folder of PROGRAM's\n"
        "                     installation (Update gets \"0\" unless ARGS are given)\n"
        "  --close-browser-after S  S seconds after VemoBrowser (PROGRAM with its ARGS)\n"
        "                     has made its close event, set that event\n"
        "\n"
        "Prints one line per event: \"placed <work folder>\", \"started <pid>\",\n"
        "\"ready <ms since start>\", \"received: <text>\", \"exited <code>\" (or\n"
        "\"exited crash\"). Exits 0 when all went as asked.\n");
}

// Returns nullopt with a message on a parse failure, a bad number, or when "start PROGRAM" is
// missing. With --help it returns at once, skipping every other check.
std::optional<TSimOptions> ParseSimOptions(const QStringList& args, QString* error) {
    auto value = [](const char* name, const char* valueName) {
        return ValueOption(QLatin1String(name), QLatin1String(valueName));
    };
    const QCommandLineOption help = HelpOption();
    const QCommandLineOption userId = value("user-id", "N"), userName = value("user-name", "TEXT"),
                             password = value("password", "TEXT"), corp = value("corp", "TEXT"),
                             flag = value("flag", "TEXT"), suffix = value("suffix", "TEXT"),
                             webHost = value("web-host", "HOST"), rights = value("rights", "FILE"),
                             send = value("send", "TEXT"), quitAfter = value("quit-after", "S"),
                             quitId = value("quit-id", "ID"), timeout = value("timeout", "S"),
                             updateFiles = value("update-files", "DIR"),
                             closeBrowserAfter = value("close-browser-after", "S");
    const QCommandLineOption rightsHandOver(QStringLiteral("rights-handover")), control(QStringLiteral("control"));
    QCommandLineParser parser;
    parser.addOptions({help, userId, userName, password, corp, flag, suffix, webHost, rights, rightsHandOver, control,
                       send, quitAfter, quitId, timeout, updateFiles, closeBrowserAfter});
    // What follows "start PROGRAM" belongs to the program.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    if (!parser.parse(QStringList{QStringLiteral("mainclient-sim")} + args)) {
        *error = CommandLineError(parser);
        return std::nullopt;
    }
    TSimOptions o;
    o.help = parser.isSet(help);
    if (o.help)
        return o;
    const QStringList positional = parser.positionalArguments();
    // A first positional word other than "start" is reported as an unknown option.
    if (positional.isEmpty() || positional.first() != QLatin1String("start")) {
        *error = positional.isEmpty() ? QStringLiteral("missing: start PROGRAM")
                                      : QStringLiteral("unknown option ") + positional.first();
        return std::nullopt;
    }
    if (positional.size() < 2) {
        *error = QStringLiteral("start needs a PROGRAM");
        return std::nullopt;
    }
    o.program = positional[1];
    o.programArgs = positional.mid(2);

    // Each text option that is set overwrites its field; options not given keep their TSimOptions
    // values.
    const QList<std::pair<const QCommandLineOption*, QString*>> texts = {
        {&userName, &o.userName}, {&password, &o.password}, {&corp, &o.corp},       {&flag, &o.flag},
        {&suffix, &o.suffix},     {&webHost, &o.webHost},   {&rights, &o.rightsFile}, {&updateFiles, &o.updateFiles}};
    for (const auto& [option, target] : texts)
        if (parser.isSet(*option))
            *target = parser.value(*option);
    o.sends = parser.values(send);
    o.rightsHandOver = parser.isSet(rightsHandOver);
    o.control = parser.isSet(control);

    // Numbers: a bad one fails with its option.
    bool ok = true;
    // ok is shared by every conversion, but the message is set only while error is still empty, so
    // the first bad number is the one reported; "--quit-after 2x" gives "bad value for
    // --quit-after: 2x".
    auto number = [&](const QCommandLineOption& option, auto convert) {
        const QString v = parser.value(option);
        const auto result = convert(v, &ok);
        if (!ok && error->isEmpty())
            *error = QStringLiteral("bad value for --") + option.names().first() + QStringLiteral(": ") + v;
        return result;
    };
    auto toInt = [](const QString& v, bool* good) { return v.toInt(good); };
    auto toDouble = [](const QString& v, bool* good) { return v.toDouble(good); };
    auto toLongLong = [](const QString& v, bool* good) { return v.toLongLong(good); };
    // Cleared here so that text left in error by the caller cannot hide a bad number or fail a
    // good parse.
    error->clear();
    if (parser.isSet(userId))
        o.userId = number(userId, toInt);
    if (parser.isSet(quitAfter))
        o.quitAfter = number(quitAfter, toDouble);
    if (parser.isSet(quitId))
        o.quitId = number(quitId, toLongLong);
    if (parser.isSet(timeout))
        o.timeout = number(timeout, toDouble);
    if (parser.isSet(closeBrowserAfter))
        o.closeBrowserAfter = number(closeBrowserAfter, toDouble);
    if (!error->isEmpty())
        return std::nullopt;
    return o;
}

TMainClientSim::TMainClientSim(TSimOptions options) : FOptions(std::move(options)) {
    // The program's output goes straight to the simulator's own stdout and stderr, mixed in with
    // the event lines.
    FProcess.setProcessChannelMode(QProcess::ForwardedChannels);
    connect(&FProcess, &QProcess::finished, this, &TMainClientSim::OnProgramFinished);
}

QStringList TMainClientSim::KoxArguments() const {
    // These are Kox's five parameters: the user ID in decimal, the user name and company in the
    // ANSI code page as Base64, then the flag and the suffix.
    return {QString::number(FOptions.userId), QString::fromLatin1(platform::ToAnsi(FOptions.userName).toBase64()),
            QString::fromLatin1(platform::ToAnsi(FOptions.corp).toBase64()), FOptions.flag, FOptions.suffix};
}

void TMainClientSim::Print(const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    // Flushing after each line lets a reader on a pipe see every event as it happens.
    std::fflush(stdout);
}

bool TMainClientSim::Start() {
    // The clock starts here, so "ready" reports milliseconds since Start and not since the program
    // itself started.
    FClock.start();
    shell::TAppParams& params = FParams;
    params.UserID = QString::number(FOptions.userId);
    params.UserName = FOptions.userName;
    params.MutexHandle = FOptions.flag;
    params.ProcessID = FOptions.suffix;
    FShareName = shell::GetShareName(params);
    try {
        // A long name only gets a warning; the block is still created and filled.
        if (FOptions.userName.size() > ShareTextLimit)
            std::fprintf(stderr, "mainclient-sim: user name longer than %d characters; the block keeps the first %d\n",
                         ShareTextLimit, ShareTextLimit);
        FMemory = std::make_unique<units::TVemoMemory>();
        // The block must exist and be filled before the program starts, because the program reads
        // it under the share name derived from FParams.
        FMemory->Init(platform::ToAnsi(FShareName), int(units::ShareBlockSize), "VEMO");
        FillBlock();

        FMainApp = std::make_unique<platform::Receiver>(QLatin1String(MainAppClassName),
                                                        shell::MainAppWindowText(params));
        FMainApp->OnMessage = [this](platform::Message& m) { OnCommand(m); };

        bool existed = false;
        FReadyEvent = platform::NamedEvent::Create(shell::ReadyEventName(params), &existed);
        // A second simulator or main client for the same user and suffix would already hold the
        // event, so the run stops rather than share it.
        if (existed || !FReadyEvent->IsOwner()) {
            std::fprintf(stderr, "mainclient-sim: the ready event is held by another process\n");
            return false;
        }
        FReadyNotifier = std::make_unique<QSocketNotifier>(FReadyEvent->Fd(), QSocketNotifier::Read);
        connect(FReadyNotifier.get(), &QSocketNotifier::activated, this, [this] {
            // The notifier only says the descriptor is readable; Wait(0) checks the event without
            // blocking, and OnReady runs only when it was set.
            if (FReadyEvent->Wait(0))
                OnReady();
        });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mainclient-sim: %s\n", e.what());
        return false;
    }

    if (FOptions.control) {
        // Standard input is watched only with --control, so without it stdin is never read.
        FControlNotifier = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        connect(FControlNotifier.get(), &QSocketNotifier::activated, this, &TMainClientSim::ReadControl);
    }

    // The update files are placed before the program starts, so the updater finds them on its
    // first look.
    if (!FOptions.updateFiles.isEmpty() && !PlaceUpdateFiles())
        return false;
    const QString programName = QFileInfo(FOptions.program).fileName();
    // Only the file name counts, with case ignored: "/opt/app/KOX" is treated as Kox. Default
    // arguments are used only when no ARGS were given.
    const bool isKox = programName.compare(QLatin1String("Kox"), Qt::CaseInsensitive) == 0;
    const bool isUpdate = programName.compare(QLatin1String("Update"), Qt::CaseInsensitive) == 0;
    QStringList args = FOptions.programArgs;
    if (args.isEmpty() && isKox)
        args = KoxArguments();
    else if (args.isEmpty() && isUpdate)
        args = QStringList{QString::fromLatin1(UpdateCalledByClient)};
    FProcess.start(FOptions.program, args);
    if (!FProcess.waitForStarted(10000)) {
        std::fprintf(stderr, "mainclient-sim: cannot start %s: %s\n", FOptions.program.toUtf8().constData(),
                     FProcess.errorString().toUtf8().constData());
        return false;
    }
    Print(QStringLiteral("started ") + QString::number(FProcess.processId()));
    if (FOptions.closeBrowserAfter >= 0)
        AwaitCloseEvent([this](bool exists) {
            if (!exists) {
                FFailed = true;
                return;
            }
            // The delay runs from the moment the close event was found; 1.5 gives 1500 ms.
            QTimer::singleShot(int(FOptions.closeBrowserAfter * 1000), this, [this] {
                if (!CloseBrowser())
                    FFailed = true;
            });
        });
    if (FOptions.timeout > 0)
        QTimer::singleShot(int(FOptions.timeout * 1000), this, [this] {
            std::fprintf(stderr, "mainclient-sim: time-out, ending the program\n");
            // FFailed makes the run end with 1 whatever exit the killed program reports.
            FFailed = true;
            FProcess.kill();
        });
    return true;
}

bool TMainClientSim::PlaceUpdateFiles() {
    // The updater's installation is the folder of its program file, as it
    // finds it itself.
    const QString appPath = QFileInfo(QFileInfo(FOptions.program).canonicalFilePath()).absolutePath() + QLatin1Char('/');
    // The work folder is derived from the program's own folder the same way the updater derives
    // it.
    const QString work = updater::WorkFolder(updater::DefaultBaseFolder(appPath), appPath);
    if (!QDir().mkpath(work)) {
        std::fprintf(stderr, "mainclient-sim: cannot create %s\n", work.toUtf8().constData());
        return false;
    }
    for (const char* name : {updater::VersionFileName, updater::VersionListFileName}) {
        const QString from = QDir(FOptions.updateFiles).filePath(QLatin1String(name));
        const QString to = work + QLatin1String(name);
        // The old copy is removed first because QFile::copy does not overwrite an existing file.
        QFile::remove(to);
        if (!QFile::copy(from, to)) {
            std::fprintf(stderr, "mainclient-sim: cannot copy %s to %s\n", from.toUtf8().constData(),
                         to.toUtf8().constData());
            return false;
        }
    }
    Print(QStringLiteral("placed ") + work);
    return true;
}

void TMainClientSim::FillBlock() {
    // The nickname is the user name. The GUID is new on every run, and IeRnd is a random number
    // from 100000 up to 999999, the upper bound excluded. All four host fields get the one web
    // host, and ServerTime is the current time in seconds since the epoch.
    units::TShareUser* block = FMemory->DataPointer();
    block->Userid = FOptions.userId;
    units::SetShareText(block->UserName, FOptions.userName);
    units::SetShareText(block->UserPass, FOptions.password);
    units::SetShareText(block->NickName, FOptions.userName);
    units::SetShareText(block->UserGUID, QUuid::createUuid().toString(QUuid::WithoutBraces));
    units::SetShareText(block->IeRnd, QString::number(QRandomGenerator::global()->bounded(100000, 999999)));
    units::SetShareText(block->VemoHost, FOptions.webHost);
    units::SetShareText(block->VemoWeb, FOptions.webHost);
    units::SetShareText(block->VemoKox, FOptions.webHost);
    units::SetShareText(block->VemoMiniWebHost, FOptions.webHost);
    block->ServerTime = QDateTime::currentSecsSinceEpoch();
}

void TMainClientSim::OnCommand(platform::Message& message) {
    // Only WM_COPYDATA carries text; every received text is printed, and the products request is
    // answered only when --rights was given.
    if (message.msg != platform::WM_COPYDATA)
        return;
    const QString text = shell::ReadCopyDataText(message.data);
    Print(QStringLiteral("received: ") + text);
    if (text == QLatin1String(shell::GetKoxProducts) && !FOptions.rightsFile.isEmpty()) {
        // Answered after this command returns, as the main client does.
        QTimer::singleShot(0, this, [this] { SendRights(FOptions.rightsFile, FOptions.rightsHandOver); });
    }
}

void TMainClientSim::SendRights(const QString& fileName, bool handOver) {
    QFile file(fileName);
    // An unreadable or oversized file fails the run and sends nothing.
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxRightsFileBytes) {
        std::fprintf(stderr, "mainclient-sim: cannot read %s\n", fileName.toUtf8().constData());
        FFailed = true;
        return;
    }
    const QByteArray bytes = file.readAll();
    shell::TMemoryCopy sender;
    // The sender handle is this receiver's ID, so the message reaches Kox as coming from the
    // MainApp window.
    sender.Handle = FMainApp->Id();
    if (!handOver) {
        // Without hand-over the file is decoded as UTF-8 and sent after the prefix, in one
        // message.
        sender.SendString(TopicWindow(), QLatin1String(shell::ChangeKoxPrefix) + QString::fromUtf8(bytes));
        return;
    }
    // The bytes as they are: the file's encoding is Kox's to find out.
    const QDir folder(QFileInfo(FOptions.program).absolutePath());
    const QString path = folder.filePath(QLatin1String(HandOverFile));
    // The Users folder is created when missing, next to the program file.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "mainclient-sim: cannot write %s\n", path.toUtf8().constData());
        FFailed = true;
        return;
    }
    out.close();
    // The bare prefix is sent only after the file is written and closed, so Kox finds it complete.
    sender.SendString(TopicWindow(), QLatin1String(shell::ChangeKoxPrefix));
}

void TMainClientSim::ReadControl() {
    char buffer[4096];
    // One read takes what is there, up to 4096 bytes. End of input, or an error other than EAGAIN
    // or EINTR, stops the watching; those two leave it on for the next try.
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
        if (n == 0 || (errno != EAGAIN && errno != EINTR))
            FControlNotifier->setEnabled(false);  // end of the commands
        return;
    }
    FControlInput.append(buffer, n);
    qsizetype end;
    // Only complete lines are taken, trimmed, with blank ones dropped. The rest waits for its
    // newline: "send a\nqu" queues "send a" and keeps "qu".
    while ((end = FControlInput.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(FControlInput.left(end)).trimmed();
        FControlInput.remove(0, end + 1);
        if (!line.isEmpty())
            FControlLines << line;
    }
    RunQueuedControl();
}

void TMainClientSim::RunQueuedControl() {
    // A command that waits holds back the ones after it, so they run in order.
    while (!FControlWaiting && !FControlLines.isEmpty())
        RunControl(FControlLines.takeFirst());
}

void TMainClientSim::RunControl(const QString& line) {
    // The line splits at its first space: "send hello world" gives the verb "send" and the
    // argument "hello world". A line with no space has an empty argument.
    const qsizetype blank = line.indexOf(QLatin1Char(' '));
    const QString verb = blank < 0 ? line : line.left(blank);
    const QString arg = blank < 0 ? QString() : line.mid(blank + 1);
    if (verb == QLatin1String("send")) {
        shell::TMemoryCopy sender;
        sender.Handle = FMainApp->Id();
        sender.SendString(TopicWindow(), arg);
    } else if (verb == QLatin1String("rights") || verb == QLatin1String("handover")) {
        SendRights(arg, verb == QLatin1String("handover"));
    } else if (verb == QLatin1String("quit")) {
        BroadcastQuit();
    } else if (verb == QLatin1String("close-browser")) {
        FControlWaiting = true;
        // The whole line is captured for the "done" message, which appears only when the event
        // existed and could be set. In every case the queue is released and resumed.
        AwaitCloseEvent([this, line](bool exists) {
            if (exists && CloseBrowser())
                Print(QStringLiteral("done ") + line);
            FControlWaiting = false;
            RunQueuedControl();
        });
        return;
    } else {
        std::fprintf(stderr, "mainclient-sim: unknown command %s\n", line.toUtf8().constData());
        return;
    }
    // The sends wait until Kox has handled them.
    Print(QStringLiteral("done ") + line);
}

platform::WindowId TMainClientSim::TopicWindow() const {
    // The Topic window is looked up afresh on every call, by class name and by the text built from
    // FParams. The check in SendCommands treats 0 as not found.
    return platform::FindWindow(QLatin1String(shell::PreMainClassName), shell::TopicWindowText(FParams));
}

void TMainClientSim::OnReady() {
    Print(QStringLiteral("ready ") + QString::number(FClock.elapsed()));
    // Every ready event is printed, but only the first one sends the texts and schedules the quit.
    if (FReadySeen)
        return;
    FReadySeen = true;
    SendCommands();
    if (FOptions.quitAfter >= 0)
        QTimer::singleShot(int(FOptions.quitAfter * 1000), this, &TMainClientSim::BroadcastQuit);
}

void TMainClientSim::SendCommands() {
    if (FOptions.sends.isEmpty())
        return;
    // The Topic window is looked up once for all the texts; if it cannot be found, the run fails
    // and none are sent.
    const platform::WindowId topic = TopicWindow();
    if (topic == 0) {
        std::fprintf(stderr, "mainclient-sim: no Topic window to send to\n");
        FFailed = true;
        return;
    }
    shell::TMemoryCopy sender;
    sender.Handle = FMainApp->Id();
    for (const QString& text : FOptions.sends)
        sender.SendString(topic, text);
}

void TMainClientSim::BroadcastQuit() {
    const units::TShareUser* block = FMemory->DataPointer();
    // Without --quit-id, the quit is addressed to the KezKox handle read from the shared block at
    // the time of the quit.
    const qint64 target = FOptions.quitId ? *FOptions.quitId : qint64(block->KezKox.Handle);
    platform::BroadcastMessage(FMemory->MsgHandle(), target, units::SHARE_CLOSE);
}

std::unique_ptr<platform::NamedEvent> TMainClientSim::OpenCloseEvent() const {
    // The event that VemoBrowser names after its program file and parameters.
    const QString name =
        browser::CloseEventName(browser::InstanceEventName(QStringList{FOptions.program} + FOptions.programArgs));
    try {
        return platform::NamedEvent::Open(name);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mainclient-sim: %s\n", e.what());
        return nullptr;
    }
}

void TMainClientSim::AwaitCloseEvent(std::function<void(bool exists)> then) {
    // VemoBrowser makes its close event only after it has started, later on
    // a busy machine: look for it until it exists, the browser has ended or
    // the deadline has passed.
    auto* poll = new QTimer(this);
    // The deadline starts counting when the wait begins, not when the program started.
    const QDeadlineTimer deadline(CloseEventDeadlineMs);
    auto check = [this, poll, deadline, then = std::move(then)] {
        const bool exists = OpenCloseEvent() != nullptr;
        if (!exists && FProcess.state() != QProcess::NotRunning && !deadline.hasExpired())
            return;
        // The timer is deleted with deleteLater because check runs inside its own timeout; then is
        // called exactly once, after polling has stopped.
        poll->stop();
        poll->deleteLater();
        if (!exists)
            std::fprintf(stderr, "mainclient-sim: VemoBrowser made no close event\n");
        then(exists);
    };
    connect(poll, &QTimer::timeout, this, check);
    poll->start(CloseEventPollMs);
}

bool TMainClientSim::CloseBrowser() {
    const std::unique_ptr<platform::NamedEvent> event = OpenCloseEvent();
    // A fresh handle is opened for each attempt; it fails when the event is gone or cannot be set.
    if (!event || !event->Set()) {
        std::fprintf(stderr, "mainclient-sim: no close event of VemoBrowser to set\n");
        return false;
    }
    return true;
}

void TMainClientSim::OnProgramFinished(int code, QProcess::ExitStatus status) {
    // A crash gives 1 regardless of FFailed; a normal exit gives 1 when the program's code is
    // nonzero or any earlier step failed.
    if (status == QProcess::CrashExit) {
        Print(QStringLiteral("exited crash"));
        Finish(1);
        return;
    }
    Print(QStringLiteral("exited ") + QString::number(code));
    Finish((FFailed || code != 0) ? 1 : 0);
}

// FFailed turns a 0 into 1; a nonzero code passes unchanged.
void TMainClientSim::Finish(int code) { emit finished(FFailed && code == 0 ? 1 : code); }

}  // namespace tools
