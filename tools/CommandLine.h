#pragma once
// What the tools share about reading their command lines with
// QCommandLineParser; each tool keeps its own usage text.
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

namespace tools {

// "--name VALUE", the value named as the usage names it.
inline QCommandLineOption ValueOption(const QString& name, const QString& valueName) {
    return QCommandLineOption(name, QString(), valueName);
}

// "--help" or "-h".
inline QCommandLineOption HelpOption() {
    return QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")});
}

// Why parse() failed, in the tools' words: "unknown option: --name" for an
// option the tool does not know, else Qt's own text.
inline QString CommandLineError(const QCommandLineParser& parser) {
    const QStringList unknown = parser.unknownOptionNames();
    if (unknown.isEmpty())
        return parser.errorText();
    return QStringLiteral("unknown option: ") + (unknown.first().size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) +
           unknown.first();
}

}  // namespace tools
