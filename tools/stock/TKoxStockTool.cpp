/*
 * Runs the kox-stock command. It parses a two-stage command line and takes the user from the
 * options or from the single live shared block in the runtime folder. It loads the installation's
 * server lists into globals, then either opens a stock-service session or makes one remote call;
 * check and upload go to their own commands. PrepareTool fills shell::ShareUserInfo,
 * shell::ServerConf, the ImportIC folder, the session limits and the message sink, and must run
 * before any service call; FinishTool drops the sink and the server lists. The sink keeps the
 * latest message in a caller-owned string until a failure line or FinishTool prints it.
 */
#include "TKoxStockTool.h"

#include <utility>

#include "Units/VemoGlobal.h"
#include "Units/VemoMemory.h"
#include "platform/Ansi.h"
#include "platform/RuntimeDir.h"
#include "platform/SharedMapping.h"
#include "shell/app/uAppParams.h"
#include "Units/VemoConf.h"
#include "shell/app/uKoxUtils.h"
#include "stock/run/uImportICRun.h"
#include "stock/run/uImportMessage.h"
#include "stock/run/uICError.h"
#include "stock/remote/uWCFSession.h"
#include "tools/CommandLine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tools {

namespace {

// A receiver kind without a slot: the tool only reads the block.
constexpr char ToolKind[] = "kox-stock";

// Rebuilds the global shell::ShareUserInfo from scratch. When a password is given, the record
// holds only the id, the name and that password. Otherwise the whole record is taken from the
// user's shared block, which is found by the share name built from the id, the name and the share
// flag. A block that is missing or has an empty user name counts as absent.
bool LoadUser(const TStockToolOptions& o, QString* error) {
    bool ok = false;
    // toInt fails on empty or non-numeric text, so such an id stops here.
    const int id = o.userId.toInt(&ok);
    if (!ok) {
        *error = QStringLiteral("--user-id must be a number");
        return false;
    }
    shell::ShareUserInfo = units::TShareUser{};
    shell::ShareUserInfo.Userid = id;
    units::SetShareText(shell::ShareUserInfo.UserName, o.userName);
    if (o.password) {
        units::SetShareText(shell::ShareUserInfo.UserPass, *o.password);
        return true;
    }
    try {
        units::TVemoMemory block;
        shell::TAppParams params;
        params.UserID = o.userId;
        params.UserName = o.userName;
        params.MutexHandle = o.shareFlag;
        block.Init(platform::ToAnsi(shell::GetShareName(params)), 0, ToolKind);
        const units::TShareUser* user = block.DataPointer();
        if (!user || units::ShareText(user->UserName).isEmpty()) {
            *error = QStringLiteral("no shared block of that user in the runtime folder");
            return false;
        }
        // The record is copied whole, so the password and every other field come from the live
        // block rather than from the options.
        std::memcpy(&shell::ShareUserInfo, user, sizeof shell::ShareUserInfo);
        return true;
    } catch (const std::exception& e) {
        *error = QStringLiteral("shared block: ") + QString::fromUtf8(e.what());
        return false;
    }
}

// Id and name as text, in the form that --user-id and --user-name take.
struct TBlockUser {
    QString id;
    QString name;
};

// The users whose live shared block lies in the runtime folder. A block's
// file is named by a digest of the block's name, so a file counts only when
// the name rebuilt from its own user fields gives back that file name.
std::vector<TBlockUser> UsersWithBlocks(const QString& shareFlag) {
    const QString dir = platform::RuntimeDir();
    std::vector<TBlockUser> users;
    // Only names starting with map- are candidates. The entry filter also admits system entries;
    // the fstat check below is what keeps regular files only.
    const QStringList files = QDir(dir).entryList({QStringLiteral("map-*")}, QDir::Files | QDir::System);
    for (const QString& file : files) {
        if (file.contains(QLatin1Char('.')))
            continue;  // a block still being created
        // With O_NOFOLLOW a symlink fails to open and is skipped. With O_NONBLOCK opening a FIFO
        // does not wait, and the S_ISREG test then skips it.
        const int fd = ::open(QFile::encodeName(dir + QLatin1Char('/') + file).constData(),
                              O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        units::TShareUser user{};
        struct stat st {};
        // Reads only a regular file owned by this effective user whose first bytes hold a full
        // TShareUser; a shorter file fails the pread size test and is skipped.
        const bool read = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                          ::pread(fd, &user, sizeof user, 0) == ssize_t(sizeof user);
        ::close(fd);
        if (!read)
            continue;
        shell::TAppParams params;
        params.UserID = QString::number(user.Userid);
        params.UserName = units::ShareText(user.UserName);
        params.MutexHandle = shareFlag;
        const QByteArray shareName = platform::ToAnsi(shell::GetShareName(params));
        // A file counts only when all three hold: the record has a name, the file name derived
        // from that record equals this file's name (so a copied or renamed file fails), and the
        // mapping still exists under the share name.
        if (params.UserName.isEmpty() || platform::ObjectFileName("map", shareName) != file ||
            !platform::SharedMapping::Exists(shareName))
            continue;
        users.push_back({params.UserID, params.UserName});
    }
    return users;
}

// Without --user-id and --user-name: the user of the only live block.
bool FindBlockUser(TStockToolOptions& o, QString* error) {
    // Exactly one user fills o.userId and o.userName. None or several leave o unchanged and
    // explain why in *error; for several, the ids are listed sorted so the caller can choose one.
    // An exception from the scan becomes a "runtime folder" error.
    try {
        const std::vector<TBlockUser> users = UsersWithBlocks(o.shareFlag);
        if (users.size() == 1) {
            o.userId = users[0].id;
            o.userName = users[0].name;
            return true;
        }
        if (users.empty()) {
            *error = QStringLiteral("no shared block in the runtime folder; give --user-id, --user-name and --password");
        } else {
            QStringList ids;
            for (const TBlockUser& u : users)
                ids << u.id;
            ids.sort();
            *error = QStringLiteral("shared blocks of several users (%1) in the runtime folder; give --user-id and "
                                    "--user-name")
                         .arg(ids.join(QStringLiteral(", ")));
        }
    } catch (const std::exception& e) {
        *error = QStringLiteral("runtime folder: ") + QString::fromUtf8(e.what());
    }
    return false;
}

}  // namespace

// applicationDirPath is the folder of the running executable, used when --install is empty.
QString InstallFolder(const TStockToolOptions& o) {
    return o.install.isEmpty() ? QCoreApplication::applicationDirPath() : o.install;
}

bool PrepareTool(const TStockToolOptions& o, QTextStream& err, QString& shown, const QString& logFolder) {
    QString error;
    if (!LoadUser(o, &error)) {
        err << "kox-stock: " << error << "\n";
        return false;
    }
    const QString install = InstallFolder(o);
    if (!QDir(install).exists()) {
        err << "kox-stock: no such folder: " << install << "\n";
        return false;
    }
    // Reads the server lists from the install folder with its Vemo settings into the global
    // shell::ServerConf, which FinishTool resets.
    shell::ServerConf = shell::LoadServerConf(install, units::LoadVemoSettings(install + QLatin1Char('/')));
    // Precedence: an explicit logFolder (check passes its output folder here), then --log-dir,
    // then <install>/S_<id>/ImportIC/ with the id that LoadUser set, e.g.
    // <install>/S_42/ImportIC/.
    QString logDir = !logFolder.isEmpty() ? logFolder
                     : o.logDir.isEmpty() ? install + QStringLiteral("/S_%1/ImportIC/").arg(shell::ShareUserInfo.Userid)
                                          : o.logDir;
    // Both this function and RunStockCheck hand SetImportICFolder a path that ends in '/'.
    if (!logDir.endsWith(QLatin1Char('/')))
        logDir += QLatin1Char('/');
    QDir().mkpath(logDir);
    stock::SetImportICFolder(logDir);
    SetMessageSink(err, shown);
    // Only a positive time-out changes the limits. The connect time-out is capped at the total, so
    // --timeout 500 with a larger default connect time-out gives 500 for both.
    if (o.timeoutMs > 0) {
        stock::TSoapLimits limits;
        limits.TotalTimeoutMs = o.timeoutMs;
        limits.ConnectTimeoutMs = std::min(limits.ConnectTimeoutMs, o.timeoutMs);
        stock::SetSessionLimits(limits);
    }
    return true;
}

QString StockToolUsage() {
    return QStringLiteral(
        "usage: kox-stock [options] login\n"
        "       kox-stock [options] call [--binary] METHOD CLASS PARAMCLASS PARAMJSON\n"
        "       kox-stock [options] check FILE --kind K [--out DIR]\n"
        "       kox-stock [options] upload FILE --kind K --mode M\n"
        "\n"
        "Opens a session with the stock services that the installation's server lists name\n"
        "(list \"VEMOWcfService\") and makes one remote call.\n"
        "  --install DIR      installation folder with the server lists (default: this program's folder)\n"
        "  --user-id N        the user (default: the user of the only shared block in the runtime folder)\n"
        "  --user-name NAME   the user's name (given with --user-id)\n"
        "  --password PW      the password; without it, the user's shared block supplies it\n"
        "  --password-stdin   read the password from the first line of standard input (other users\n"
        "                     can read a command line, never this)\n"
        "  --share-flag F     the shared-block flag of the block's name (default 1)\n"
        "  --log-dir DIR      folder of ic_error.txt (default: <install>/S_<id>/ImportIC/)\n"
        "  --timeout MS       total time-out of one exchange\n"
        "  --help             this text\n"
        "login prints \"session ok\"; call prints \"code N\", \"msg TEXT\" and \"result TEXT\" and\n"
        "exits 0 when the service answered (whatever the code). Failures exit 1.\n"
        "check runs the upload form's check of a stock list (.csv, .xls, .xlsx) for stock kind K\n"
        "(0 normal, 1 advantage, 2 in-stock, 3 all) and writes right.csv, error.csv and dump.csv\n"
        "into DIR (default: the form's folder <install>/S_<id>/ImportIC/); with a user it asks the\n"
        "service for the in-stock store locations. It prints \"rows N\", \"right N\", \"error N\",\n"
        "\"dump N\" and \"note TEXT\", or exits 1 with the form's message.\n"
        "upload runs a whole upload of the list as the upload form does: speed test, quotas, the\n"
        "check beside the synchronisation into the cache, comparison, block upload and file log,\n"
        "with upload option M (0 update and add; 1, 2, 3 delete the old rows of the kind but keep\n"
        "the in-stock, the advantage or both; 4 delete all old rows; 5 no option). It prints\n"
        "\"total N\", \"error N\", \"dump N\", \"right N\", \"added N\", \"updated N\" and \"done\",\n"
        "or exits 1 with the form's message.\n");
}

namespace {

// A number from min to max of an option's value, else nullopt.
std::optional<int> Bounded(const QString& text, int min, int max) {
    // toInt fails on empty, non-numeric or out-of-range text. Such text, and any number outside
    // min..max, gives nullopt, so --kind 4 and --kind x both fail.
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < min || n > max)
        return std::nullopt;
    return n;
}

bool IsCommand(const QString& word) {
    return word == QLatin1String("login") || word == QLatin1String("call") || word == QLatin1String("check") ||
           word == QLatin1String("upload");
}

}  // namespace

std::optional<TStockToolOptions> ParseStockToolOptions(const QStringList& args, QString* error) {
    TStockToolOptions o;
    // Two steps: the options before the command, then the command's own
    // options among its arguments.
    const QCommandLineOption help = HelpOption();
    const QCommandLineOption install = ValueOption(QStringLiteral("install"), QStringLiteral("DIR"));
    const QCommandLineOption userId = ValueOption(QStringLiteral("user-id"), QStringLiteral("N"));
    const QCommandLineOption userName = ValueOption(QStringLiteral("user-name"), QStringLiteral("NAME"));
    const QCommandLineOption password = ValueOption(QStringLiteral("password"), QStringLiteral("PW"));
    const QCommandLineOption passwordStdin(QStringLiteral("password-stdin"));
    const QCommandLineOption shareFlag = ValueOption(QStringLiteral("share-flag"), QStringLiteral("F"));
    const QCommandLineOption logDir = ValueOption(QStringLiteral("log-dir"), QStringLiteral("DIR"));
    const QCommandLineOption timeout = ValueOption(QStringLiteral("timeout"), QStringLiteral("MS"));
    QCommandLineParser global;
    global.addOptions({help, install, userId, userName, password, passwordStdin, shareFlag, logDir, timeout});
    // Option parsing stops at the first positional word, the command. The command's own options,
    // such as --kind, therefore reach the second parser as positional words instead of failing
    // here as unknown.
    global.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    // QCommandLineParser treats the first element as the program name, so one is put in front.
    if (!global.parse(QStringList{QStringLiteral("kox-stock")} + args)) {
        *error = CommandLineError(global);
        return std::nullopt;
    }
    QStringList command = global.positionalArguments();
    // --help or -h after the command was left positional by the global parser, so it is looked for
    // there as well.
    if (global.isSet(help) || command.contains(QStringLiteral("--help")) || command.contains(QStringLiteral("-h"))) {
        o.help = true;
        return o;
    }
    if (command.isEmpty()) {
        *error = QStringLiteral("no command");
        return std::nullopt;
    }
    if (!IsCommand(command.first())) {
        *error = QStringLiteral("unknown option: ") + command.first();
        return std::nullopt;
    }
    // takeFirst removes the command, leaving only its own arguments for the second parse.
    o.command = command.takeFirst();
    o.install = global.value(install);
    o.userId = global.value(userId);
    o.userName = global.value(userName);
    if (global.isSet(password))
        o.password = global.value(password);
    o.passwordFromStdin = global.isSet(passwordStdin);
    if (global.isSet(shareFlag))
        o.shareFlag = global.value(shareFlag);
    o.logDir = global.value(logDir);
    if (global.isSet(timeout)) {
        // Bounded starting at 1 rejects 0 and negative values, so a given --timeout is always
        // positive. Without the option timeoutMs stays 0, which means the client's default.
        const auto ms = Bounded(global.value(timeout), 1, std::numeric_limits<int>::max());
        if (!ms) {
            *error = QStringLiteral("bad value for --timeout");
            return std::nullopt;
        }
        o.timeoutMs = *ms;
    }
    if (o.password && o.passwordFromStdin) {
        *error = QStringLiteral("--password and --password-stdin exclude each other");
        return std::nullopt;
    }
    // The != is true exactly when one of the pair is given without the other. When both are empty,
    // RunStockTool lets FindBlockUser pick the user.
    if (o.userId.isEmpty() != o.userName.isEmpty()) {
        *error = QStringLiteral("--user-id and --user-name go together");
        return std::nullopt;
    }

    const QCommandLineOption binary(QStringLiteral("binary"));
    const QCommandLineOption kind = ValueOption(QStringLiteral("kind"), QStringLiteral("K"));
    const QCommandLineOption mode = ValueOption(QStringLiteral("mode"), QStringLiteral("M"));
    const QCommandLineOption outDir = ValueOption(QStringLiteral("out"), QStringLiteral("DIR"));
    QCommandLineParser own;
    if (o.command == QLatin1String("call")) {
        // --binary only before the call's arguments, which may look like options.
        own.addOption(binary);
        // For call, parsing stops at METHOD, so any later word starting with '-' stays one of the
        // four arguments.
        own.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    } else if (o.command == QLatin1String("check")) {
        own.addOptions({kind, outDir});
    } else if (o.command == QLatin1String("upload")) {
        own.addOptions({kind, mode});
    }
    // For login the parser defines no options, so any option given after login makes this parse
    // fail.
    if (!own.parse(QStringList{o.command} + command)) {
        *error = CommandLineError(own);
        return std::nullopt;
    }
    // Only what was given is asked for: the parser warns of options this
    // command does not define.
    const QStringList given = own.optionNames();
    // Compares each option's first name, e.g. "kind", with the names actually given.
    const auto isSet = [&given](const QCommandLineOption& option) { return given.contains(option.names().constFirst()); };
    o.binary = isSet(binary);
    if (isSet(outDir))
        o.outDir = own.value(outDir);
    if (isSet(kind)) {
        const auto k = Bounded(own.value(kind), 0, 3);
        if (!k) {
            *error = QStringLiteral("--kind must be 0, 1, 2 or 3");
            return std::nullopt;
        }
        o.kind = *k;
    }
    if (isSet(mode)) {
        const auto m = Bounded(own.value(mode), 0, 5);
        if (!m) {
            *error = QStringLiteral("--mode must be 0 to 5");
            return std::nullopt;
        }
        o.mode = *m;
    }
    o.callArgs = own.positionalArguments();
    const qsizetype count = o.callArgs.size();
    // kind and mode stay -1 unless given, and Bounded has already vetted any given value, so the <
    // 0 tests catch only a missing --kind or --mode.
    if (o.command == QLatin1String("check") && (count != 1 || o.kind < 0)) {
        *error = QStringLiteral("check needs FILE and --kind K");
        return std::nullopt;
    }
    if (o.command == QLatin1String("upload") && (count != 1 || o.kind < 0 || o.mode < 0)) {
        *error = QStringLiteral("upload needs FILE, --kind K and --mode M");
        return std::nullopt;
    }
    // call needs exactly METHOD, CLASS, PARAMCLASS and PARAMJSON; login takes no arguments.
    if ((o.command == QLatin1String("login") && count != 0) || (o.command == QLatin1String("call") && count != 4)) {
        *error = QStringLiteral("wrong arguments for ") + o.command;
        return std::nullopt;
    }
    return o;
}

int RunStockTool(const TStockToolOptions& options, QTextStream& out, QTextStream& err) {
    // check is dispatched before any user lookup, because RunStockCheck can run without a user.
    if (options.command == QLatin1String("check"))
        return RunStockCheck(options, out, err);
    // A copy, because FindBlockUser may fill in userId and userName.
    TStockToolOptions o = options;
    if (o.userId.isEmpty()) {
        QString error;
        if (!FindBlockUser(o, &error)) {
            err << "kox-stock: " << error << "\n";
            return 1;
        }
    }
    // upload returns here, before this function calls PrepareTool.
    if (o.command == QLatin1String("upload"))
        return RunStockUpload(o, out, err);
    QString shown;
    if (!PrepareTool(o, err, shown))
        return 1;

    int rc = 0;
    try {
        // Only stock::EAbortSilent is caught below; any other exception leaves this function
        // without calling FinishTool.
        stock::ConnectService();
        if (o.command == QLatin1String("login")) {
            out << "session ok\n";
        } else {
            stock::TRequestEntity request;
            request.FunMethodName = o.callArgs[0];
            request.FunClassName = o.callArgs[1];
            request.ParamClassName = o.callArgs[2];
            request.ParamData = o.callArgs[3];
            const stock::TResponseEntity r =
                stock::CallService(request, o.binary ? stock::dtBinary : stock::dtString);
            out << "code " << int(r.Code) << "\nmsg " << r.Msg << "\nresult " << r.Result << "\n";
        }
    } catch (const stock::EAbortSilent&) {
        // The shared WCFOptions are read while SessionLock is held.
        std::lock_guard lock(stock::SessionLock());
        // A call counts as answered when the exchange finished and a session exists, even though
        // it aborted. The service's code, message and result are then printed, and the exit code
        // is 0, as the usage text promises. Otherwise the failure line shows the service's message
        // or, when that is empty, the last sink message; exchange clears that message so
        // FinishTool does not print it a second time.
        const bool reached = o.command == QLatin1String("call") && stock::WCFOptions.ExeBll &&
                             stock::WCFOptions.ExeBll->ExchangeDone() && !stock::WCFOptions.Session.isEmpty();
        const stock::TResponseEntity& r = stock::WCFOptions.ResponseEntity;
        if (reached)
            out << "code " << int(r.Code) << "\nmsg " << r.Msg << "\nresult " << r.Result << "\n";
        else
            err << "kox-stock: " << o.command << " failed: " << (r.Msg.isEmpty() ? std::exchange(shown, {}) : r.Msg)
                << "\n";
        rc = reached ? 0 : 1;
    }
    return FinishTool(rc, out, err, shown);
}

int FinishTool(int rc, QTextStream& out, QTextStream& err, const QString& pending) {
    if (!pending.isEmpty())
        err << "message: " << pending << "\n";
    out.flush();
    err.flush();
    // The handler holds err and shown by reference, and those belong to the caller, so it is
    // cleared before they go away.
    stock::SetImportMessageHandler({});
    shell::ServerConf.reset();
    return rc;
}

void SetMessageSink(QTextStream& err, QString& shown) {
    // err and shown are captured by reference, so both must stay alive until FinishTool clears the
    // handler.
    stock::SetImportMessageHandler([&err, &shown](const QString& text) {
        if (!shown.isEmpty()) {
            err << "message: " << shown << "\n";
            err.flush();
        }
        shown = text;
    });
}

bool AcceptListFile(const QString& file, int kind) {
    const stock::TValidation v = stock::ValidateFile(file, kind);
    if (v.Result == stock::TValidateResult::Ok)
        return true;
    // The refusal goes through the message sink, so it becomes the pending text that the caller's
    // failure line shows.
    stock::SendImportMessage(stock::RefusalLogLine(v, file));
    return false;
}

}  // namespace tools
