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
    const auto options = tools::ParseStockToolOptions(app.arguments().mid(1), &error);
    if (!options) {
        err << "kox-stock: " << error << "\n" << tools::StockToolUsage();
        return 2;
    }
    return tools::RunStockTool(*options, out, err);
}
