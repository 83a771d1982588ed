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
    QString shareFlag = QStringLiteral("1");
    QString logDir;      // folder of "ic_error.txt"; empty: <install>/S_<id>/ImportIC/
    int timeoutMs = 0;   // total time-out of one exchange; 0: the client's default
    QString command;     // "login" or "call"
    bool binary = false;
    QStringList callArgs;  // METHOD CLASS PARAMCLASS PARAMJSON
    QString uploadFile;    // upload: the stock list
    int kind = -1;         // upload: the stock kind 0 to 3
    int mode = -1;         // upload: the upload mode 0 to 5
};

// nullopt (with *error) for a command line that is not one.
std::optional<TStockToolOptions> ParseStockToolOptions(const QStringList& args, QString* error);
QString StockToolUsage();

// Runs the command; returns the exit code. Results on out, messages on err.
int RunStockTool(const TStockToolOptions& options, QTextStream& out, QTextStream& err);

}  // namespace tools
