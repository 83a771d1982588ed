// kox-inspect, run as a real process on a copy of the sample installation.
#include "TestApp.h"
#include "platform/Ansi.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

namespace {

// Limit in milliseconds for each run of mainclient-sim and kox-inspect.
constexpr int RunMs = 20000;
const QString Sample = QStringLiteral(KOX_SOURCE_DIR "/resources/install/");

// Module identifier of a product: its number, padded to two digits, ends the last group, so 9
// gives "{A2C33E27-BF60-4825-BC3D-000000000009}".
QString Id(int product) { return QStringLiteral("{A2C33E27-BF60-4825-BC3D-0000000000%1}").arg(product, 2, 10, QLatin1Char('0')); }

// Lists every entry under the folder, hidden ones and subfolders included, with its size and its
// modification time to the millisecond, sorted. Two lists are equal only when nothing was added,
// removed, resized or touched in between.
QStringList Files(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        files << it.filePath() + QLatin1Char(' ') + QString::number(it.fileInfo().size()) + QLatin1Char(' ') +
                     it.fileInfo().lastModified().toString(Qt::ISODateWithMs);
    }
    files.sort();
    return files;
}

void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // ASSERT in a void helper ends only the helper, not the calling test.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The sample installation in a folder of its own, "vemo.cfg" written by mainclient-sim.
void MakeInstall(const QString& folder) {
    // The three configurations are copied unchanged. The folder must end with "/" because file
    // names are appended to it.
    for (const char* f : {"KOX.cfg", "13.cfg", "52.cfg"})
        ASSERT_TRUE(QFile::copy(Sample + QLatin1String(f), folder + QLatin1String(f)));
    testsupport::LineProcess tool;
    tool.Start(testsupport::BinPath(QStringLiteral("mainclient-sim")),
               {QStringLiteral("--write-vemo-cfg"), Sample + QStringLiteral("vemo.xml"), folder + QStringLiteral("vemo.cfg")});
    // vemo.cfg comes only from the tool's run, so a tool that hangs or exits non-zero fails here
    // and shows its stderr.
    ASSERT_TRUE(tool.WaitFinished(RunMs));
    ASSERT_EQ(tool.ExitCode(), 0) << tool.StdErr().toStdString();
}

class InstallationReport : public ::testing::Test {
protected:
    void SetUp() override { testsupport::EnsureCoreApp(); }

    // Runs the tool and keeps its output; true when it ended in time.
    bool Run(const QStringList& args) {
        // A new process is made on each run, so Lines and Err show only the latest run.
        process = std::make_unique<testsupport::LineProcess>();
        process->Start(testsupport::BinPath(QStringLiteral("kox-inspect")), args);
        return process->WaitFinished(RunMs);
    }
    // The tab after the kind keeps apart kinds that begin alike: "titles" does not pick up
    // "titlebar" lines.
    QStringList Lines(const QString& kind) const {
        QStringList found;
        for (const QString& l : process->Lines())
            if (l.startsWith(kind + QLatin1Char('\t')))
                found << l;
        return found;
    }
    QString Err() const { return process->StdErr(); }

    std::unique_ptr<testsupport::LineProcess> process;
};

}  // namespace

TEST_F(InstallationReport, PrintsTheInstallationAndTheRightsWithoutWritingAnything) {
    QTemporaryDir install;
    const QString folder = install.path() + QLatin1Char('/');
    MakeInstall(folder);
    QTemporaryDir elsewhere;
    // The rights file is kept outside the installation, so the before-and-after listing does not
    // include it.
    const QString rights = elsewhere.filePath(QStringLiteral("KOXSet.log"));
    // As the hand-over file: ANSI code page, no BOM.
    Write(rights, platform::ToAnsi(QStringLiteral("<Products><E><P>9</P><S>1</S></E><E><P>8</P><S>0</S></E>"
                                                  "<E><P>1</P><S>1</S></E><E><P>31</P><S>1</S></E></Products>\r\n")));
    const QStringList before = Files(install.path());
    ASSERT_TRUE(Run({folder, QStringLiteral("--user"), QStringLiteral("张三"), QStringLiteral("--rights"), rights}));
    EXPECT_EQ(process->ExitCode(), 0) << Err().toStdString();
    EXPECT_TRUE(Err().isEmpty()) << Err().toStdString();
    EXPECT_EQ(Files(install.path()), before);

    const QStringList modules = Lines(QStringLiteral("module"));
    // The sample has twelve modules; the seventh is product 9, a plugin, and the eleventh is
    // hidden.
    ASSERT_EQ(modules.size(), 12);
    EXPECT_EQ(modules[6], QStringLiteral("module\t%1\tPlugin\t{6F1C2A10-5D3E-4B7E-9C11-0000000000A2}\t库存上传\t"
                                         "ICImportCommand\tvisible")
                              .arg(Id(9)));
    EXPECT_TRUE(modules.contains(QStringLiteral("module\t%1\tMainApp\t{6F1C2A10-5D3E-4B7E-9C11-0000000000A4}\t"
                                                "即时通讯\tCALL_SHOW_TALK\tvisible").arg(Id(10))));
    EXPECT_TRUE(modules[10].endsWith(QStringLiteral("\thidden")));
    EXPECT_EQ(Lines(QStringLiteral("group")).size(), 4);
    EXPECT_EQ(Lines(QStringLiteral("home")).size(), 4);
    EXPECT_EQ(Lines(QStringLiteral("titles")),
              QStringList({QStringLiteral("titles\tcurrent\t"),
                           QStringLiteral("titles\tbuyer\t%1=0,%2=1,%3=2").arg(Id(1), Id(2), Id(12)),
                           QStringLiteral("titles\tseller\t%1=0,%2=1,%3=2,%4=3").arg(Id(8), Id(9), Id(3), Id(5))}));
    EXPECT_EQ(Lines(QStringLiteral("serverfile")), QStringList({QStringLiteral("serverfile\tvemo.cfg")}));
    EXPECT_TRUE(Lines(QStringLiteral("servers")).contains(QStringLiteral("servers\tVEMOWcfService\t1\thttp://127.0.0.1:18080")));
    EXPECT_EQ(Lines(QStringLiteral("servers")).size(), 22);
    EXPECT_EQ(Lines(QStringLiteral("command")).size(), 2);
    EXPECT_FALSE(process->Lines().join('\n').contains(QStringLiteral("sample-only")));  // no password is shown

    // A right line holds "right", the module id and yes or no. Product 8 is granted though its S
    // is 0, and 31 is granted nothing, since no module has its id.
    QStringList granted;
    for (const QString& l : Lines(QStringLiteral("right")))
        if (l.split('\t').value(2) == QLatin1String("yes"))
            granted << l.split('\t').value(1);
    EXPECT_EQ(granted, QStringList({Id(1), Id(8), Id(9)}));
    // Only products with S 1 fill the title bar, numbered from 1 in the document's order: 9 comes
    // before 1, and 8 is left out because its S is 0.
    EXPECT_EQ(Lines(QStringLiteral("titlebar")),
              QStringList({QStringLiteral("titlebar\t1\t%1\t库存上传").arg(Id(9)),
                           QStringLiteral("titlebar\t2\t%1\t求购信息").arg(Id(1))}));

    // An unreadable document: every module lacks the right, the title bar stays empty.
    Write(rights, "<Products><E><P>9</P></Products>");
    ASSERT_TRUE(Run({folder, QStringLiteral("--rights"), rights}));
    // Exit code 1 marks a problem found while reporting, as against 2 for an installation or
    // arguments that cannot be used at all.
    EXPECT_EQ(process->ExitCode(), 1);
    EXPECT_TRUE(Err().contains(QStringLiteral("the rights document cannot be read"))) << Err().toStdString();
    EXPECT_EQ(Lines(QStringLiteral("right")).size(), 12);
    for (const QString& l : Lines(QStringLiteral("right")))
        EXPECT_EQ(l.split('\t').value(2), QStringLiteral("no")) << l.toStdString();
    EXPECT_TRUE(Lines(QStringLiteral("titlebar")).isEmpty());
}

// Each case spoils a fresh copy of the installation, then expects an exit code, a message on
// stderr and an unchanged folder.
TEST_F(InstallationReport, ProblemsOfTheInstallationAreReported) {
    using Spoil = std::function<void(const QString& folder)>;
    const Spoil none = [](const QString&) {};
    const struct {
        const char* name;
        Spoil spoil;
        QStringList args;  // after FOLDER unless they start with "/"
        int exitCode;
        const char* message;
    } cases[] = {
        {"no such folder", none, {QStringLiteral("/no/such/folder")}, 2, "is not a folder"},
        {"no KOX.cfg", [](const QString& f) { QFile::remove(f + "KOX.cfg"); }, {}, 2, "cannot load"},
        {"malformed KOX.cfg", [](const QString& f) { Write(f + "KOX.cfg", "<KOXConfig><ModuleList>"); }, {}, 2,
         "cannot load"},
        {"duplicate group identifiers",
         [](const QString& f) {
             QFile file(f + "KOX.cfg");
             ASSERT_TRUE(file.open(QIODevice::ReadOnly));
             QByteArray text = file.readAll();
             file.close();
             // Gives the group ending in A3 the identifier of the group ending in A1. The match
             // includes the sample's newline and indent, so a change in its layout would leave the
             // file as it was.
             text.replace("0000000000A3}</GroupID>\n      <GroupDisplayName>",
                          "0000000000A1}</GroupID>\n      <GroupDisplayName>");
             Write(f + "KOX.cfg", text);
         },
         {}, 1, "Form KOX Main create ERROR: Duplicates not allowed"},
        {"vemo.cfg not scrambled",
         [](const QString& f) {
             // vemo.cfg becomes the plain source vemo.xml instead of the tool's output.
             QFile::remove(f + "vemo.cfg");
             QFile::copy(Sample + "vemo.xml", f + "vemo.cfg");
         },
         {}, 1, "log: "},
        {"user name with a separator", none, {QStringLiteral("--user"), QStringLiteral("../x")}, 1,
         "not one plain path component"},
        {"bad arguments", none, {QStringLiteral("--rights")}, 2, "usage:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir install;
        const QString folder = install.path() + QLatin1Char('/');
        MakeInstall(folder);
        c.spoil(folder);
        const QStringList before = Files(install.path());
        QStringList args = c.args;
        // value(0) of an empty list is empty and does not start with "/", so cases without
        // arguments still run on the folder, while "/no/such/folder" takes its place.
        if (!args.value(0).startsWith('/'))
            args.prepend(folder);
        ASSERT_TRUE(Run(args));
        EXPECT_EQ(process->ExitCode(), c.exitCode) << Err().toStdString();
        EXPECT_TRUE(Err().contains(QString::fromUtf8(c.message))) << Err().toStdString();
        // Even runs that fail must leave the installation as it was.
        EXPECT_EQ(Files(install.path()), before);
    }
}
