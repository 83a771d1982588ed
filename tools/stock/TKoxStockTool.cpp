#include "TKoxStockTool.h"

#include "Units/VemoGlobal.h"
#include "Units/VemoMemory.h"
#include "platform/Ansi.h"
#include "shell/uAppParams.h"
#include "shell/VemoConf.h"
#include "shell/uKoxUtils.h"
#include "stock/uImportMessage.h"
#include "stock/uICError.h"
#include "stock/uWCFSession.h"
#include "stock/uImportICRun.h"
#include "stock/uUploadJob.h"

#include <QCoreApplication>
#include <QDir>

namespace tools {

namespace {

// A receiver kind without a slot: the tool only reads the block.
constexpr char ToolKind[] = "kox-stock";

bool LoadUser(const TStockToolOptions& o, QString* error) {
    bool ok = false;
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
        std::memcpy(&shell::ShareUserInfo, user, sizeof shell::ShareUserInfo);
        return true;
    } catch (const std::exception& e) {
        *error = QStringLiteral("shared block: ") + QString::fromUtf8(e.what());
        return false;
    }
}

// FILE --kind K --mode M, in any order.
bool ParseUploadArgs(const QStringList& rest, TStockToolOptions* o, QString* error) {
    for (qsizetype i = 0; i < rest.size(); ++i) {
        const QString& a = rest[i];
        if (a == QLatin1String("--kind") || a == QLatin1String("--mode")) {
            bool ok = false;
            const int v = i + 1 < rest.size() ? rest[++i].toInt(&ok) : -1;
            const int top = a == QLatin1String("--kind") ? 3 : 5;
            if (!ok || v < 0 || v > top) {
                *error = QStringLiteral("bad value for ") + a;
                return false;
            }
            (a == QLatin1String("--kind") ? o->kind : o->mode) = v;
        } else if (o->uploadFile.isEmpty() && !a.startsWith(QLatin1String("--"))) {
            o->uploadFile = a;
        } else {
            *error = QStringLiteral("wrong arguments for upload: ") + a;
            return false;
        }
    }
    if (o->uploadFile.isEmpty() || o->kind < 0 || o->mode < 0) {
        *error = QStringLiteral("upload needs FILE, --kind and --mode");
        return false;
    }
    return true;
}

// The whole upload; the counts as the form shows them, then "done".
int RunUpload(const TStockToolOptions& o, const QString& install, const QString& logDir, QTextStream& out,
              QTextStream& err) {
    stock::TUploadJob job;
    job.FileName = o.uploadFile;
    job.StockKind = o.kind;
    job.UploadMode = o.mode;
    job.ProgramFolder = install;
    job.UserFolder = stock::UserFolderFor(install + QLatin1Char('/'), QString::number(shell::ShareUserInfo.Userid));
    job.ImportICFolder = logDir;
    job.WebHost = units::LoadVemoSettings(install + QLatin1Char('/')).DefaultWebHost;
    job.UserID = shell::ShareUserInfo.Userid;
    const stock::TUploadOutcome r = stock::RunUploadJob(job);
    out << "total " << r.CountNum << "\nerror " << r.ErrorCount << "\ndump " << r.DumpCount << "\nright "
        << r.RightCount << "\n";
    if (!r.OK) {
        out.flush();
        err << "kox-stock: upload failed: " << r.Message << "\n";
        return 1;
    }
    out << "added " << r.Remark.AppendRow << "\nupdated " << r.Remark.UpdateRow << "\ndone\n";
    return 0;
}

}  // namespace

QString StockToolUsage() {
    return QStringLiteral(
        "usage: kox-stock [options] login\n"
        "       kox-stock [options] call [--binary] METHOD CLASS PARAMCLASS PARAMJSON\n"
        "       kox-stock [options] upload FILE --kind K --mode M\n"
        "\n"
        "Opens a session with the stock services that the installation's server lists name\n"
        "(list \"VEMOWcfService\") and makes one remote call.\n"
        "  --install DIR      installation folder with the server lists (default: this program's folder)\n"
        "  --user-id N        the user (required)\n"
        "  --user-name NAME   the user's name (required)\n"
        "  --password PW      the password; without it, the user's shared block supplies it\n"
        "  --share-flag F     the shared-block flag of the block's name (default 1)\n"
        "  --log-dir DIR      folder of ic_error.txt (default: <install>/S_<id>/ImportIC/)\n"
        "  --timeout MS       total time-out of one exchange\n"
        "login prints \"session ok\"; call prints \"code N\", \"msg TEXT\" and \"result TEXT\" and\n"
        "exits 0 when the service answered (whatever the code). Failures exit 1.\n"
        "upload runs a whole upload of the stock list as the upload form does (kind K: 0 normal,\n"
        "1 advantage, 2 in-stock, 3 all; mode M: 0 update and add, 1/2/3 delete the old rows keeping\n"
        "the in-stock / advantage / both kinds, 4 delete all old rows, 5 no option); it prints\n"
        "\"total N\", \"error N\", \"dump N\", \"right N\", \"added N\", \"updated N\" and \"done\".\n");
}

std::optional<TStockToolOptions> ParseStockToolOptions(const QStringList& args, QString* error) {
    TStockToolOptions o;
    QStringList rest;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        auto value = [&](QString* out) {
            if (i + 1 >= args.size()) {
                *error = QStringLiteral("missing value for ") + a;
                return false;
            }
            *out = args[++i];
            return true;
        };
        QString text;
        if (!o.command.isEmpty()) {
            if (a == QLatin1String("--binary") && o.command == QLatin1String("call") && rest.isEmpty())
                o.binary = true;
            else
                rest << a;
        } else if (a == QLatin1String("--install")) {
            if (!value(&o.install))
                return std::nullopt;
        } else if (a == QLatin1String("--user-id")) {
            if (!value(&o.userId))
                return std::nullopt;
        } else if (a == QLatin1String("--user-name")) {
            if (!value(&o.userName))
                return std::nullopt;
        } else if (a == QLatin1String("--password")) {
            if (!value(&text))
                return std::nullopt;
            o.password = text;
        } else if (a == QLatin1String("--share-flag")) {
            if (!value(&o.shareFlag))
                return std::nullopt;
        } else if (a == QLatin1String("--log-dir")) {
            if (!value(&o.logDir))
                return std::nullopt;
        } else if (a == QLatin1String("--timeout")) {
            bool ok = false;
            if (!value(&text) || (o.timeoutMs = text.toInt(&ok), !ok) || o.timeoutMs <= 0) {
                *error = QStringLiteral("bad value for --timeout");
                return std::nullopt;
            }
        } else if (a == QLatin1String("login") || a == QLatin1String("call") || a == QLatin1String("upload")) {
            o.command = a;
        } else {
            *error = QStringLiteral("unknown option: ") + a;
            return std::nullopt;
        }
    }
    if (o.command.isEmpty()) {
        *error = QStringLiteral("no command");
        return std::nullopt;
    }
    if (o.userId.isEmpty() || o.userName.isEmpty()) {
        *error = QStringLiteral("--user-id and --user-name are required");
        return std::nullopt;
    }
    if (o.command == QLatin1String("upload")) {
        if (!ParseUploadArgs(rest, &o, error))
            return std::nullopt;
        return o;
    }
    if (o.command == QLatin1String("login") ? !rest.isEmpty() : rest.size() != 4) {
        *error = QStringLiteral("wrong arguments for ") + o.command;
        return std::nullopt;
    }
    o.callArgs = rest;
    return o;
}

int RunStockTool(const TStockToolOptions& o, QTextStream& out, QTextStream& err) {
    QString error;
    if (!LoadUser(o, &error)) {
        err << "kox-stock: " << error << "\n";
        return 1;
    }
    const QString install = o.install.isEmpty() ? QCoreApplication::applicationDirPath() : o.install;
    if (!QDir(install).exists()) {
        err << "kox-stock: no such folder: " << install << "\n";
        return 1;
    }
    shell::ServerConf = std::make_unique<shell::TVemoConf>(install, units::LoadVemoSettings(install + QLatin1Char('/')));
    QString logDir = o.logDir.isEmpty()
                         ? install + QStringLiteral("/S_%1/ImportIC/").arg(shell::ShareUserInfo.Userid)
                         : o.logDir;
    if (!logDir.endsWith(QLatin1Char('/')))
        logDir += QLatin1Char('/');
    QDir().mkpath(logDir);
    stock::SetImportICFolder(logDir);
    QString shown;
    stock::SetImportMessageHandler([&err, &shown](const QString& text) {
        shown = text;
        err << "message: " << text << "\n";
        err.flush();
    });
    if (o.timeoutMs > 0) {
        stock::TSoapLimits limits;
        limits.TotalTimeoutMs = o.timeoutMs;
        limits.ConnectTimeoutMs = std::min(limits.ConnectTimeoutMs, o.timeoutMs);
        stock::SetSessionLimits(limits);
    }

    int rc = 0;
    if (o.command == QLatin1String("upload")) {
        rc = RunUpload(o, install, logDir, out, err);
        out.flush();
        err.flush();
        stock::SetImportMessageHandler({});
        shell::ServerConf.reset();
        return rc;
    }
    try {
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
        std::lock_guard lock(stock::SessionLock());
        const bool reached = o.command == QLatin1String("call") && stock::WCFOptions.ExeBll &&
                             stock::WCFOptions.ExeBll->ExchangeDone() && !stock::WCFOptions.Session.isEmpty();
        const stock::TResponseEntity& r = stock::WCFOptions.ResponseEntity;
        if (reached)
            out << "code " << int(r.Code) << "\nmsg " << r.Msg << "\nresult " << r.Result << "\n";
        else
            err << "kox-stock: " << o.command << " failed: " << (r.Msg.isEmpty() ? shown : r.Msg) << "\n";
        rc = reached ? 0 : 1;
    }
    out.flush();
    err.flush();
    stock::SetImportMessageHandler({});
    shell::ServerConf.reset();
    return rc;
}

}  // namespace tools
