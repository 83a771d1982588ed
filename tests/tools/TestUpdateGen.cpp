// update-gen as a real process: the folders as a shell user gives them.
#include "TestApp.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

void Write(const QString& path, const QByteArray& bytes) {
    // Parent folders are made first, so "in/sub/b.txt" can be written into a fresh folder.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray Read(const QString& path) {
    QFile f(path);
    // A missing list reads as empty, so the contains checks below fail rather than the test
    // stopping.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(UpdateGen, TakesTheFolderRelativeOrAbsoluteAndNamesTheFilesBelowIt) {
    testsupport::EnsureCoreApp();
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    Write(work.filePath(QStringLiteral("in/a.txt")), "a");
    Write(work.filePath(QStringLiteral("in/sub/b.txt")), "bb");
    // The same input given as a relative path, as "./in/" with a trailing slash, and as an
    // absolute path; relative paths resolve against the working folder set below.
    const struct {
        QString from, out;
    } cases[] = {
        {QStringLiteral("in"), QStringLiteral("out1")},
        {QStringLiteral("./in/"), QStringLiteral("out2")},
        {work.filePath(QStringLiteral("in")), work.filePath(QStringLiteral("out3"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from.toStdString());
        QProcess gen;
        gen.setWorkingDirectory(work.path());
        gen.start(testsupport::BinPath(QStringLiteral("update-gen")),
                  {QStringLiteral("--from"), c.from, QStringLiteral("--out"), c.out, QStringLiteral("--ver"),
                   QStringLiteral("2.0.0.1"), QStringLiteral("--server"), QStringLiteral("http://127.0.0.1:1/u/")});
        // A run that does not finish within EventWaitMs fails this case and ends the test.
        ASSERT_TRUE(gen.waitForFinished(testsupport::EventWaitMs));
        EXPECT_EQ(gen.exitCode(), 0) << gen.readAllStandardError().toStdString();
        // filePath leaves an absolute path unchanged, so one line locates both the relative and
        // the absolute output folders.
        const QDir out(QDir(work.path()).filePath(c.out));
        EXPECT_TRUE(QFile::exists(out.filePath(QStringLiteral("files/a.txt"))));
        EXPECT_TRUE(QFile::exists(out.filePath(QStringLiteral("files/sub/b.txt"))));
        const QByteArray list = Read(out.filePath(QStringLiteral("VersionList.xml")));
        // Names in the list are relative to the given folder and use '/', whatever form the folder
        // was given in.
        EXPECT_TRUE(list.contains("fname=\"a.txt\"")) << list.toStdString();
        EXPECT_TRUE(list.contains("fname=\"sub/b.txt\"")) << list.toStdString();
    }
}

}  // namespace
