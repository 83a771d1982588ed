/*
 * Entry point of the simulator tool. With --write-vemo-cfg first, it only scrambles one file and
 * exits. Otherwise it parses the simulator options, prints the usage for --help, and runs a
 * TMainClientSim inside the Qt event loop. Its finished signal ends that loop with the given exit
 * code.
 */
#include "TMainClientSim.h"
#include "VemoCfgWriter.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    // Drops the program path, so options start at index 0.
    args.removeFirst();
    // Writes the scrambled server list as the main client does, then ends.
    static const char WriteVemoCfgUsage[] =
        "\n"
        "       mainclient-sim --write-vemo-cfg PLAIN_XML OUT_FILE\n"
        "  writes PLAIN_XML scrambled with the ConfigKeyPhrase setting to OUT_FILE\n"
        "  (the \"vemo.cfg\" of an installation) and exits.\n";
    if (!args.isEmpty() && args[0] == QLatin1String("--write-vemo-cfg")) {
        if (args.size() != 3) {
            std::fprintf(stderr, "mainclient-sim: --write-vemo-cfg needs PLAIN_XML and OUT_FILE\n%s", WriteVemoCfgUsage);
            // Exit code 2 marks wrong usage and 1 a failed action, here and in the simulator path
            // below.
            return 2;
        }
        QString error;
        if (!tools::WriteVemoCfg(args[1], args[2], &error)) {
            std::fprintf(stderr, "mainclient-sim: %s\n", error.toUtf8().constData());
            return 1;
        }
        return 0;
    }
    QString error;
    auto options = tools::ParseSimOptions(args, &error);
    if (!options) {
        std::fprintf(stderr, "mainclient-sim: %s\n%s", error.toUtf8().constData(),
                     tools::SimUsage().toUtf8().constData());
        return 2;
    }
    if (options->help) {
        std::fputs(tools::SimUsage().toUtf8().constData(), stdout);
        // Help lists both modes, because the write mode is handled only in this file.
        std::fputs(WriteVemoCfgUsage, stdout);
        return 0;
    }
    tools::TMainClientSim sim(*options);
    // Connected before Start, so any finish is routed into the event loop's exit code.
    QObject::connect(&sim, &tools::TMainClientSim::finished, &app, [](int code) { QCoreApplication::exit(code); });
    // A failed Start returns 1 without ever entering the event loop.
    if (!sim.Start())
        return 1;
    return app.exec();
}
