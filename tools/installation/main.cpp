/*
 * Runs kox-inspect with the program name removed and UTF-8 streams; --help or -h anywhere prints
 * the usage and exits 0, otherwise RunInspect's code is returned.
 */
#include "InstallationReport.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    QTextStream out(stdout);
    QTextStream err(stderr);
    out.setEncoding(QStringConverter::Utf8);
    err.setEncoding(QStringConverter::Utf8);
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        out << tools::InspectUsage();
        return 0;
    }
    return tools::RunInspect(args, out, err);
}
