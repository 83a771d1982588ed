// kox-stock: the stock upload's remote calls from a shell.
#include "TKoxStockTool.h"

#include "platform/HttpClient.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    platform::HttpGlobalInit();
    QTextStream out(stdout);
    QTextStream err(stderr);
    QString error;
    // The program name is dropped before parsing. A parse failure prints the reason and the usage
    // and exits with 2.
    auto options = tools::ParseStockToolOptions(app.arguments().mid(1), &error);
    if (!options) {
        err << "kox-stock: " << error << "\n" << tools::StockToolUsage();
        return 2;
    }
    if (options->help) {
        out << tools::StockToolUsage();
        return 0;
    }
    // Only the first line of stdin is read. A trailing carriage return is removed, so a Windows
    // line ending does not become part of the password.
    if (options->passwordFromStdin) {
        QTextStream in(stdin);
        QString line = in.readLine();
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        options->password = line;
    }
    return tools::RunStockTool(*options, out, err);
}
