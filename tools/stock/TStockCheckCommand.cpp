// kox-stock check: the upload form's check of one stock list, from a shell.
#include "TKoxStockTool.h"

#include "shell/app/uKoxUtils.h"
#include "stock/lists/uCheckXlsFileFormatThread.h"
#include "stock/run/uICError.h"
#include "stock/run/uImportICRun.h"
#include "stock/run/uImportMessage.h"
#include "stock/lists/uStoreLocCodes.h"
#include "stock/remote/uWCFSession.h"

#include <QDir>
#include <utility>

namespace tools {

namespace {

// Without a user no session is opened and the service lists no codes.
class TToolHost : public stock::ICheckHost {
public:
    // Serves the check's host requests. Store-location codes come from the service only when a
    // user is known; error lines go to stock::WriteICError, and messages go to the import message
    // sink.
    explicit TToolHost(bool withSession) : FWithSession(withSession) {}
    QStringList StoreLocationCodes() override {
        if (!FWithSession)
            return {};
        // The session is opened when the check asks for codes, not before.
        stock::ConnectService();
        return stock::GetStoreLocationCodes(stock::ParentUserOfForm);
    }
    void WriteICError(const QString& text) override { stock::WriteICError(text); }
    void ImportMessage(const QString& text) override { stock::SendImportMessage(text); }

private:
    bool FWithSession;
};

}  // namespace

int RunStockCheck(const TStockToolOptions& o, QTextStream& out, QTextStream& err) {
    const QString install = InstallFolder(o);
    const bool withUser = !o.userId.isEmpty();
    // Without a user, the folder is built for user id "0".
    const QString userFolder = stock::UserFolderFor(install, withUser ? o.userId : QStringLiteral("0"));
    const QString outDir = o.outDir.isEmpty() ? stock::MakeImportICFolder(userFolder) : o.outDir;
    if (!QDir().mkpath(outDir)) {
        err << "kox-stock: cannot create " << outDir << "\n";
        return 1;
    }
    QString shown;
    if (withUser) {
        // With a user, PrepareTool also points the error log at outDir. Without one, only the
        // ImportIC folder and the message sink are set, and no user or server lists are loaded.
        if (!PrepareTool(o, err, shown, outDir))
            return 1;
    } else {
        stock::SetImportICFolder(QDir(outDir).absolutePath() + QLatin1Char('/'));
        SetMessageSink(err, shown);
    }

    int rc = 1;
    const QString file = o.callArgs.value(0);
    if (AcceptListFile(file, o.kind)) {
        stock::TCheckJob job;
        job.FileName = file;
        job.StockKind = o.kind;
        // Store-location codes are read from the file named by stock::CodeDatFileName in the
        // install folder.
        job.StoreLocCodes = stock::LoadStoreLocCodes(QDir(install).filePath(QLatin1String(stock::CodeDatFileName)));
        job.ImportICFolder = outDir;
        TToolHost host(withUser);
        const stock::TCheckReport report = stock::TCheckXlsFileFormatThread(job).Execute(host);
        // Counts are printed only when the check passed. Otherwise rc stays 1, and the last
        // message becomes the failure text; exchange clears it so FinishTool does not repeat it.
        if (report.CheckOK) {
            out << "rows " << report.CountNum() << "\nright " << report.RightCount << "\nerror "
                << report.ErrorCount << "\ndump " << report.DumpCount << "\nnote " << report.FilterNote << "\n";
            rc = 0;
        }
    }
    if (rc != 0)
        err << "kox-stock: check failed: " << std::exchange(shown, {}) << "\n";
    return FinishTool(rc, out, err, shown);
}

}  // namespace tools
