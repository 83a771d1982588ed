#include "TMainClientSim.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::fputs(tools::SimUsage().toUtf8().constData(), stdout);
        return 0;
    }
    QString error;
    auto options = tools::ParseSimOptions(args, &error);
    if (!options) {
        std::fprintf(stderr, "mainclient-sim: %s\n%s", error.toUtf8().constData(),
                     tools::SimUsage().toUtf8().constData());
        return 2;
    }
    tools::TMainClientSim sim(*options);
    QObject::connect(&sim, &tools::TMainClientSim::finished, &app, [](int code) { QCoreApplication::exit(code); });
    if (!sim.Start())
        return 1;
    return app.exec();
}
