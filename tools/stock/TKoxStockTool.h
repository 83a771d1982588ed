#pragma once
// kox-stock: the remote calls of the stock upload from a shell, against
// the services that an installation's server lists name.
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <optional>

namespace tools {

struct TStockToolOptions {
    QString install;     // folder of the server lists; empty: the program's folder
    QString userId;
    QString userName;
    std::optional<QString> password;  // absent: from the user's shared block
    bool passwordFromStdin = false;   // the password is the first line of standard input
    QString shareFlag = QStringLiteral("1");
    QString logDir;      // folder of "ic_error.txt"; empty: <install>/S_<id>/ImportIC/
    int timeoutMs = 0;   // total time-out of one exchange; 0: the client's default
    QString command;     // "login", "call", "check" or "upload"
    bool binary = false;
    QStringList callArgs;  // METHOD CLASS PARAMCLASS PARAMJSON, or the list to check
    int kind = -1;         // check, upload: the stock kind 0 to 3
    int mode = -1;         // upload: the upload option 0 to 5
    QString outDir;        // check: folder of the result files; empty: the form's
    bool help = false;     // --help: print the usage and do nothing else
};

// nullopt (with *error) for a command line that is not one.
std::optional<TStockToolOptions> ParseStockToolOptions(const QStringList& args, QString* error);
QString StockToolUsage();

// The check command: the form's check of one list into its result files.
int RunStockCheck(const TStockToolOptions& options, QTextStream& out, QTextStream& err);

// The upload command: a whole upload of one list, as the form runs it.
int RunStockUpload(const TStockToolOptions& options, QTextStream& out, QTextStream& err);

// For the commands: the user, the server lists, the error log in logFolder
// (or the options' own), the time-outs and the message sink that keeps the
// last message in `shown`; false, with a line on err, when that fails.
bool PrepareTool(const TStockToolOptions& options, QTextStream& err, QString& shown, const QString& logFolder = {});
QString InstallFolder(const TStockToolOptions& options);
// The last message stays in `shown`, for the failure line; each earlier one
// goes to err as "message: TEXT" when the next arrives. Each is printed once.
void SetMessageSink(QTextStream& err, QString& shown);
// Prints a pending message that no failure line took, flushes, drops the
// message sink and the server lists; returns rc.
int FinishTool(int rc, QTextStream& out, QTextStream& err, const QString& pending = {});
// The form's refusals of a list file; false, with the refusal sent as a
// message (for a file that cannot be opened, with the system's reason).
bool AcceptListFile(const QString& file, int kind);

// Runs the command; returns the exit code. Results on out, messages on err.
int RunStockTool(const TStockToolOptions& options, QTextStream& out, QTextStream& err);

}  // namespace tools
