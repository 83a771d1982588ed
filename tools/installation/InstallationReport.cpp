/*
 * Loads an installation the way Kox does and reports what it loaded, as tab-separated lines on out
 * and problems on err. RunInspect parses the arguments and points the application path at a
 * temporary folder. It then builds the XML configuration, fills the registries, reads both title
 * presets and loads the server lists. The global module, group, title and server managers are
 * printed in a fixed order, followed by an optional rights report. Whatever the loading logged is
 * relayed last. Registry, preset, rights and log problems only lower the result to 1. Argument,
 * folder and configuration failures stop the run with 2.
 */
#include "InstallationReport.h"

#include "Units/VemoGlobal.h"
#include "platform/Ansi.h"
#include "Units/VemoConf.h"
#include "shell/app/uAppParams.h"
#include "shell/config/uConfigXml.h"
#include "shell/app/uKoxUtils.h"
#include "shell/modules/uModuleManager.h"
#include "shell/modules/uRightsDocument.h"
#include "tools/CommandLine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <optional>

namespace tools {

namespace {

// Written before a registry-loading error, so the line reads as Kox's own log entry does.
constexpr char CreateErrorPrefix[] = "Form KOX Main create ERROR: ";
// Rights files larger than 1 MiB are rejected after opening, before any byte is read.
constexpr qint64 MaxRightsFileBytes = 1024 * 1024;

// The user is optional so that "not given" differs from "given but empty". An empty rightsFile
// means no rights report.
struct TInspectOptions {
    QString folder;
    std::optional<QString> user;
    QString rightsFile;
};

// One field of a tab-separated line: control characters would break the line.
QString Field(QString text) {
    // Each C0 control character and DEL becomes a space, so a tab or newline inside a value cannot
    // split a field or a line. Characters from 0x80 up pass unchanged.
    for (QChar& c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char(' ');
    return text;
}

QString Line(const QStringList& fields) {
    QStringList clean;
    for (const QString& f : fields)
        clean << Field(f);
    return clean.join(QLatin1Char('\t'));
}

QString KindName(shell::TModuleType kind) {
    const char* word = shell::ModuleTypeNames[std::size_t(kind)];
    // The enum value indexes ModuleTypeNames; an empty name there prints as "Unknown".
    return *word ? QLatin1String(word) : QStringLiteral("Unknown");
}

std::optional<TInspectOptions> ParseArgs(const QStringList& args, QString* error) {
    const QCommandLineOption user = ValueOption(QStringLiteral("user"), QStringLiteral("NAME"));
    const QCommandLineOption rights = ValueOption(QStringLiteral("rights"), QStringLiteral("FILE"));
    QCommandLineParser parser;
    parser.addOptions({user, rights});
    // The program name is put in front because QCommandLineParser takes the first element as the
    // program name, not as an argument.
    if (!parser.parse(QStringList{QStringLiteral("kox-inspect")} + args)) {
        *error = CommandLineError(parser);
        return std::nullopt;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1) {
        *error = QStringLiteral("unexpected argument ") + positional[1];
        return std::nullopt;
    }
    // Exactly one positional argument, the folder, is accepted, and it must not be empty. Without
    // --rights the rights file stays an empty string.
    if (positional.isEmpty() || positional.first().isEmpty()) {
        *error = QStringLiteral("missing FOLDER");
        return std::nullopt;
    }
    TInspectOptions o;
    o.folder = positional.first();
    if (parser.isSet(user))
        o.user = parser.value(user);
    o.rightsFile = parser.value(rights);
    return o;
}

// As Kox reads the rights hand-over file: the encoding its BOM names, else
// the ANSI code page.
std::optional<QString> ReadRightsFile(const QString& path, QString* error) {
    QFile file(path);
    // isOpen tells the two failures apart in the message. When the file is open, the failure was
    // the size check; otherwise errorString gives the reason it could not be opened.
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxRightsFileBytes) {
        *error = QStringLiteral("cannot read rights file ") + path + QStringLiteral(": ") +
                 (file.isOpen() ? QStringLiteral("too large") : file.errorString());
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // A BOM at the start of the data chooses the decoder; with no BOM the bytes are taken as the
    // ANSI code page.
    if (const auto bom = QStringConverter::encodingForData(bytes))
        return QStringDecoder(*bom).decode(bytes);
    return platform::FromAnsi(bytes);
}

void PrintModules(QTextStream& out) {
    const shell::TModuleManager& modules = shell::ModuleManager();
    // One line per module in the manager's order: kind word, ID, type name, group, display name,
    // target, and visibility.
    for (int i = 0; i < modules.Count(); ++i) {
        const shell::TModuleItem* m = modules.Items(i);
        out << Line({QStringLiteral("module"), m->ModuleID(), KindName(m->ModuleType()), m->GroupID(),
                     m->DisplayName(), m->Target(),
                     m->Visible() ? QStringLiteral("visible") : QStringLiteral("hidden")})
            << '\n';
    }
}

void PrintGroups(QTextStream& out) {
    // Groups are printed as ID and name. Each home entry follows with its group and its module
    // list joined by commas.
    for (const auto& [id, name] : shell::GroupManager())
        out << Line({QStringLiteral("group"), id, name}) << '\n';
    const shell::TMainManager& home = shell::MainManager();
    for (int i = 0; i < home.Count(); ++i)
        out << Line({QStringLiteral("home"), home.Items(i)->GroupID(), home.Items(i)->Modules().join(QLatin1Char(','))})
            << '\n';
}

void PrintTitles(QTextStream& out, const QString& name, const shell::TTitleList& list) {
    QStringList entries;
    // Each pair prints as id=index; a list holding ID X at index 3 and Y at index 5 prints
    // "X=3,Y=5".
    for (const auto& [id, index] : list)
        entries << id + QLatin1Char('=') + QString::number(index);
    out << Line({QStringLiteral("titles"), name, entries.join(QLatin1Char(','))}) << '\n';
}

void PrintServers(QTextStream& out, const QString& kind, const QString& name, const units::TServerCollection& list) {
    // The fields are the list's count and its current URL. GetServerURL is called only when the
    // list has entries; an empty list shows "-".
    QStringList fields = {kind, name, QString::number(list.Count()),
                          list.Count() > 0 ? list.GetServerURL() : QStringLiteral("-")};
    // The account's name only: passwords are never shown.
    if (!list.CurUser().isEmpty())
        fields << QStringLiteral("user=") + list.CurUser();
    out << Line(fields) << '\n';
}

void PrintServerLists(QTextStream& out, const units::TVemoConf& conf) {
    // The first line names the loaded server file, or says that the built-in defaults were used.
    // Then come the two fixed user lists, every list in Lists() under its own ConfName, and the
    // command lists under their map keys.
    out << Line({QStringLiteral("serverfile"),
                 conf.LoadedFile().isEmpty() ? QStringLiteral("(none: built-in defaults)") : conf.LoadedFile()})
        << '\n';
    PrintServers(out, QStringLiteral("servers"), QStringLiteral("VemoUserServers"), *conf.VemoUserServerCollection());
    PrintServers(out, QStringLiteral("servers"), QStringLiteral("VemoUserServersBak"),
                 *conf.VemoUserServerBakCollection());
    for (const auto& list : conf.Lists())
        PrintServers(out, QStringLiteral("servers"), list->ConfName(), *list);
    for (const auto& [name, list] : conf.VemoCommandServerCollection())
        PrintServers(out, QStringLiteral("command"), name, *list);
}

bool PrintRights(QTextStream& out, QTextStream& err, const QString& path) {
    QString error;
    // A file that cannot be read prints the reason and returns false before any right or titlebar
    // line.
    const auto fragment = ReadRightsFile(path, &error);
    if (!fragment) {
        err << "kox-inspect: " << error << '\n';
        return false;
    }
    const shell::TModuleManager& modules = shell::ModuleManager();
    const shell::TRightsDocument doc = shell::ReadRightsDocument(*fragment, modules);
    // An unparsed document does not stop the report: a right line is still printed for every
    // module, and the message states that none of them has the right.
    if (!doc.Parsed)
        err << "kox-inspect: the rights document cannot be read, no module has the right: " << doc.Error << '\n';
    for (int i = 0; i < modules.Count(); ++i) {
        const shell::TModuleItem* m = modules.Items(i);
        out << Line({QStringLiteral("right"), m->ModuleID(),
                     m->CheckRight(doc.Rights) ? QStringLiteral("yes") : QStringLiteral("no"), m->DisplayName()})
            << '\n';
    }
    // An unreadable document leaves the title bar as it was: empty at start-up.
    for (int i = 0; i < doc.TitleModules.size(); ++i) {
        const shell::TModuleItem* m = modules.GetModule(doc.TitleModules[i]);
        // Title bar positions are numbered from 1, in the document's order.
        out << Line({QStringLiteral("titlebar"), QString::number(i + 1), doc.TitleModules[i], m->DisplayName()})
            << '\n';
    }
    return doc.Parsed;
}

// What the loading wrote to the log goes to standard error instead.
bool RelayLog(const QString& logFolder, QTextStream& err) {
    // The log is read from the temporary folder that AppPath points at, decoded as ANSI and split
    // on CRLF with blank lines dropped.
    QFile log(QDir(logFolder).filePath(QLatin1String(shell::KoxLogFile)));
    if (!log.open(QIODevice::ReadOnly))
        return false;
    const QStringList lines = platform::FromAnsi(log.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (const QString& line : lines)
        err << "log: " << line << '\n';
    // Any logged line counts as a problem: RunInspect lowers the exit code to 1 when this returns
    // true.
    return !lines.isEmpty();
}

}  // namespace

QString InspectUsage() {
    return QStringLiteral(
        "usage: kox-inspect FOLDER [--user NAME] [--rights FILE]\n"
        "\n"
        "Loads the installation in FOLDER (\"KOX.cfg\", the server lists \"13.cfg\",\n"
        "\"52.cfg\", \"vemo.cfg\" and, with --user, \"Users/NAME/KOXUser.cfg\") as Kox\n"
        "does, and prints one tab-separated line per module, group, home group, title\n"
        "list and server list. With --rights FILE (a rights fragment as \"CHANGEKOX:\"\n"
        "carries it) it adds the rights test of every module and the title bar that\n"
        "the document builds. Writes nothing; what Kox would log goes to standard error.\n"
        "Exit code: 0 loaded, 1 loaded with errors, 2 cannot be loaded.\n");
}

// The argument and folder checks come first, and either failing returns 2 before anything is
// loaded.
int RunInspect(const QStringList& args, QTextStream& out, QTextStream& err) {
    QString error;
    const auto options = ParseArgs(args, &error);
    if (!options) {
        err << "kox-inspect: " << error << '\n' << InspectUsage();
        return 2;
    }
    const QDir folder(options->folder);
    if (!QFileInfo(options->folder).isDir()) {
        err << "kox-inspect: " << options->folder << " is not a folder\n";
        return 2;
    }
    // Kox logs into its program folder; a private folder keeps FOLDER untouched.
    QTemporaryDir logFolder;
    if (!logFolder.isValid()) {
        err << "kox-inspect: cannot create a temporary folder\n";
        return 2;
    }
    // The trailing slash matters because AppPath is used as a prefix. The temporary folder, log
    // included, is removed when logFolder goes out of scope on return, so the log must be relayed
    // before that.
    shell::AppPath = logFolder.path() + QLatin1Char('/');

    bool clean = true;
    QString userFile;
    if (options->user) {
        // The name is stored in AppParams even when it is not a plain path component. In that case
        // userFile stays empty, so no user configuration is read.
        shell::AppParams.UserName = *options->user;
        if (shell::IsPlainPathComponent(*options->user)) {
            userFile = folder.filePath(QLatin1String(shell::UsersFolder) + *options->user + QLatin1Char('/') +
                                       QLatin1String(shell::UserConfigFileName));
        } else {
            err << "kox-inspect: the user name is not one plain path component; Kox reads and writes no "
                << shell::UserConfigFileName << " for it\n";
            clean = false;
        }
    }

    std::shared_ptr<shell::TXmlConfig> config;
    try {
        // Only a failure to build the configuration is fatal here. What stays empty or wrong in it
        // shows up in the later steps.
        config = std::make_shared<shell::TXmlConfig>(folder.filePath(QLatin1String(shell::ConfigFileName)), userFile);
    } catch (const std::exception& e) {
        err << "kox-inspect: cannot load " << options->folder << ": " << QString::fromUtf8(e.what()) << '\n';
        return 2;
    }
    // Turning off the user-file write keeps the tool from writing into FOLDER.
    config->SetWriteUserFile(false);
    try {
        // A registry failure does not stop the report; the managers are printed with whatever they
        // hold.
        shell::LoadRegistries(*config);
    } catch (const std::exception& e) {
        // Kox stops building its main window here and logs the error.
        err << CreateErrorPrefix << QString::fromUtf8(e.what()) << '\n';
        clean = false;
    }
    // The presets are read when the user picks one; here at once.
    try {
        // Reading both presets now surfaces their errors, which Kox would only hit when a preset
        // is picked.
        config->GetBuyerTitles();
        config->GetSellerTitles();
    } catch (const std::exception& e) {
        err << "kox-inspect: a title preset cannot be read: " << QString::fromUtf8(e.what()) << '\n';
        clean = false;
    }
    // The server configuration is loaded from the folder with the settings LoadVemoSettings reads
    // there; no exception from it is caught here.
    const auto servers = shell::LoadServerConf(folder.path(), units::LoadVemoSettings(folder.path()));

    PrintModules(out);
    PrintGroups(out);
    PrintTitles(out, QStringLiteral("current"), shell::TitleList());
    PrintTitles(out, QStringLiteral("buyer"), shell::BuyerTitleList());
    PrintTitles(out, QStringLiteral("seller"), shell::SellerTitleList());
    PrintServerLists(out, *servers);
    // The rights report runs only with --rights, and a false result from PrintRights lowers the
    // exit code to 1.
    if (!options->rightsFile.isEmpty() && !PrintRights(out, err, options->rightsFile))
        clean = false;
    if (RelayLog(logFolder.path(), err))
        clean = false;
    return clean ? 0 : 1;
}

}  // namespace tools
