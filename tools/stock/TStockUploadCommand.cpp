// kox-stock upload: a whole upload of one stock list, from a shell.
#include "TKoxStockTool.h"

#include "Units/VemoGlobal.h"
#include "shell/app/uKoxUtils.h"
#include "stock/run/uImportICRun.h"
#include "stock/run/uImportMessage.h"
#include "stock/run/uUploadJob.h"

#include <QDir>
#include <utility>

namespace tools {

// Returns 0 only when the job reports OK. A failed PrepareTool returns before the job runs.
int RunStockUpload(const TStockToolOptions& o, QTextStream& out, QTextStream& err) {
    const QString install = InstallFolder(o);
    const QString userFolder = stock::UserFolderFor(install, o.userId);
    const QString importFolder = stock::MakeImportICFolder(userFolder);
    QString shown;
    // The import folder becomes the log folder only when no log folder was given.
    if (!PrepareTool(o, err, shown, o.logDir.isEmpty() ? importFolder : QString()))
        return 1;

    int rc = 1;
    // The list file is the first call argument; with none, value(0) gives an empty string for
    // AcceptListFile to judge.
    const QString file = o.callArgs.value(0);
    if (AcceptListFile(file, o.kind)) {
        stock::TUploadJob job;
        job.FileName = file;
        job.StockKind = o.kind;
        job.UploadMode = o.mode;
        job.ProgramFolder = install;
        job.UserFolder = userFolder;
        job.ImportICFolder = importFolder;
        job.WebHost = units::LoadVemoSettings(QDir(install).absolutePath() + QLatin1Char('/')).DefaultWebHost;
        job.UserID = shell::ShareUserInfo.Userid;
        job.ParentUser = stock::ParentUserOfForm;
        const stock::TUploadOutcome r = stock::RunUploadJob(job);
        // The four counts are printed even for a failed job; the added and updated rows only on
        // success.
        out << "total " << r.CountNum << "\nerror " << r.ErrorCount << "\ndump " << r.DumpCount << "\nright "
            << r.RightCount << "\n";
        if (r.OK) {
            out << "added " << r.Remark.AppendRow << "\nupdated " << r.Remark.UpdateRow << "\ndone\n";
            rc = 0;
        }
    }
    // std::exchange puts the text in this line and leaves shown empty for FinishTool.
    if (rc != 0)
        err << "kox-stock: upload failed: " << std::exchange(shown, {}) << "\n";
    return FinishTool(rc, out, err, shown);
}

}  // namespace tools
