// The toolkit as each program sets it up: its own dialogs and the web
// engine's texts in Chinese, whatever the environment's locale, and the
// program's window icon.
#include "Units/VemoToolkit.h"

#include "../shell/MouseInput.h"
#include "TestApp.h"
#include "Units/uNulContainer.h"
#include "WebTestSupport.h"
#include "resources/koxr/LayoutPictures.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QFile>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QTreeView>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QIcon>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <algorithm>
#include <utility>
#include <vector>

namespace {

bool TranslationsInstalled() {
    return QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QLatin1Char('/') +
                         QLatin1String(units::ToolkitTranslation) + QStringLiteral(".qm"));
}

// Counts the language changes the application is told of while it lives.
struct LanguageChanges : QObject {
    int Count = 0;
    LanguageChanges() { qApp->installEventFilter(this); }
    ~LanguageChanges() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == qApp && event->type() == QEvent::LanguageChange)
            ++Count;
        return false;
    }
};

TEST(Toolkit, TheToolkitsOwnDialogsSpeakChinese) {
    testinput::App();
    if (!TranslationsInstalled())
        GTEST_SKIP() << "the toolkit's translations are not installed (package qt6-translations-l10n, "
                        "which scripts/install-deps installs): nothing to check";
    ASSERT_TRUE(units::SetUpToolkit(QLatin1String(units::KoxIconPicture)));
    // Twice is once: the same texts, no second translator (installing one
    // tells the application its language changed).
    LanguageChanges changes;
    ASSERT_TRUE(units::SetUpToolkit(QLatin1String(units::KoxIconPicture)));
    EXPECT_EQ(changes.Count, 0);

    QMessageBox box(QMessageBox::Information, QStringLiteral("提示"), QStringLiteral("文本"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));
    // Texts a caller gives stay as given.
    QPushButton* own = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    EXPECT_EQ(own->text(), QStringLiteral("OK"));

    // The file chooser as an open dialog without a caption shows it.
    QFileDialog chooser(nullptr, QString(), QString(), QStringLiteral("*.csv;*.xls;*.xlsx"));
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.setFileMode(QFileDialog::ExistingFile);
    chooser.setAcceptMode(QFileDialog::AcceptOpen);
    EXPECT_TRUE(chooser.windowTitle().contains(QStringLiteral("打开"))) << chooser.windowTitle().toStdString();
    const struct {
        const char* label;
        const char16_t* text;
    } labels[] = {{"lookInLabel", u"查找范围"}, {"fileNameLabel", u"文件名"}, {"fileTypeLabel", u"文件类型"}};
    for (const auto& l : labels) {
        auto* label = chooser.findChild<QLabel*>(QLatin1String(l.label));
        ASSERT_NE(label, nullptr) << l.label;
        EXPECT_TRUE(label->text().contains(QString::fromUtf16(l.text))) << label->text().toStdString();
    }
    const QStringList englishButtons = {QStringLiteral("&Open"), QStringLiteral("Open"), QStringLiteral("Cancel")};
    for (QPushButton* b : chooser.findChildren<QPushButton*>())
        EXPECT_FALSE(englishButtons.contains(b->text())) << b->text().toStdString();
}

// Run in a process of its own by the test below, in the environment it is
// given: the program's start-up, then what the user reads.
TEST(ToolkitInLocale, DISABLED_ReadsChinese) {
    const char* names[] = {"LANG", "LC_ALL", "LANGUAGE"};
    auto environment = [&] {
        QStringList vars;
        for (const char* name : names)
            vars << (qEnvironmentVariableIsSet(name) ? qEnvironmentVariable(name) : QStringLiteral("(unset)"));
        return vars;
    };
    const QStringList before = environment();
    units::SetProgramLocale();
    EXPECT_EQ(environment(), before) << "the programs started later get the environment as it was";
    webtest::EnsureWebApp();
    ASSERT_TRUE(units::SetUpToolkit(QLatin1String(units::KoxIconPicture)));
    EXPECT_EQ(QLocale().name(), QStringLiteral("zh_CN"));

    QMessageBox box(QMessageBox::Information, QStringLiteral("提示"), QStringLiteral("文本"), QMessageBox::Ok);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));

    // The file chooser: a folder's type and a file's date.
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    QFile file(dir.filePath(QStringLiteral("list.csv")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("a\n");
    file.flush();
    const QDateTime modified(QDate(2026, 12, 17), QTime(9, 30));
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    file.close();
    // A stock list as users name them, large: its size and type are long texts.
    QFile book(dir.filePath(QStringLiteral("库存列表-2026年12月.xlsx")));
    ASSERT_TRUE(book.open(QIODevice::WriteOnly));
    ASSERT_TRUE(book.resize(qint64(1536) * 1024 * 1024 + 123456789));
    book.close();
    QFileDialog chooser(nullptr, QStringLiteral("选择文件"), dir.path());
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.show();
    auto* files = chooser.findChild<QFileSystemModel*>();
    QAbstractProxyModel* shown = chooser.proxyModel();
    ASSERT_NE(files, nullptr);
    ASSERT_NE(shown, nullptr) << "the chooser shows its files as they are";
    auto cell = [&](const char* name, int column) {
        const QModelIndex source = files->index(dir.filePath(QLatin1String(name)), column);
        return shown->data(shown->mapFromSource(source)).toString();
    };
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !cell("list.csv", 3).isEmpty(); }, 10000));
    EXPECT_EQ(cell("sub", 2), QStringLiteral("文件夹"));
    EXPECT_EQ(cell("list.csv", 3), QLocale(QStringLiteral("zh_CN")).toString(modified, QLocale::ShortFormat));
    // The size, type and date columns hold their texts and headings whole.
    auto* tree = chooser.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(tree, nullptr);
    const QAbstractItemView* list = tree;  // its size hints are public as an item view's
    QHeaderView* header = tree->header();
    const auto needed = [&](int column) { return std::max(list->sizeHintForColumn(column), header->sectionSizeHint(column)); };
    for (int column = 1; column <= 3; ++column)
        EXPECT_TRUE(testsupport::WaitUntil([&] { return header->sectionSize(column) >= needed(column); }, 10000))
            << "column " << column << ": " << header->sectionSize(column) << " for " << needed(column);
    // And all of them within the view, the name taking what is left.
    EXPECT_LE(header->sectionViewportPosition(3) + header->sectionSize(3), tree->viewport()->width());
    chooser.hide();

    // A page as the programs show one: the language it is asked for in, and
    // the engine's own texts of a file input.
    QWebEngineView view;
    units::TNulWBContainer site(&view, false);
    QWebEnginePage& page = *view.page();
    ASSERT_TRUE(webtest::WaitLoad(&page, [&] {
        page.setHtml(QStringLiteral("<input type=file id=f required>"), QUrl(QStringLiteral("http://127.0.0.1/")));
    }));
    const auto facts = webtest::RunJs(&page, QStringLiteral(
        "[navigator.language, navigator.languages[0], document.getElementById('f').validationMessage].join('|')"));
    ASSERT_TRUE(facts);
    const QStringList f = facts->toString().split(QLatin1Char('|'));
    ASSERT_EQ(f.size(), 3);
    EXPECT_EQ(f[0], QStringLiteral("zh-CN"));
    EXPECT_TRUE(f[1].startsWith(QStringLiteral("zh"))) << f[1].toStdString();
    EXPECT_TRUE(f[2].contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]")))) << f[2].toStdString();
}

TEST(Toolkit, ChineseWhateverTheEnvironmentsLocale) {
    if (!TranslationsInstalled())
        GTEST_SKIP() << "the toolkit's translations are not installed (package qt6-translations-l10n, "
                        "which scripts/install-deps installs): nothing to check";
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> set;
    };
    const Case cases[] = {
        {"no LANG", {}},
        {"LANG=C", {{"LANG", "C"}}},
        {"English everywhere", {{"LANG", "en_US.UTF-8"}, {"LC_ALL", "en_US.UTF-8"}, {"LANGUAGE", "en_US"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"LANG", "LC_ALL", "LC_TIME", "LC_MESSAGES", "LANGUAGE"})
            env.remove(QLatin1String(name));
        for (const auto& [name, value] : c.set)
            env.insert(QLatin1String(name), QLatin1String(value));
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
                    {QStringLiteral("--gtest_filter=ToolkitInLocale.*"), QStringLiteral("--gtest_also_run_disabled_tests")});
        ASSERT_TRUE(child.waitForFinished(120000));
        const QString out = QString::fromUtf8(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
    }
}

TEST(Toolkit, EachProgramGetsItsWindowIcon) {
    testinput::App();
    QList<QImage> seen;
    for (const char* name : {units::KoxIconPicture, units::UpdateIconPicture, units::BrowserIconPicture}) {
        SCOPED_TRACE(name);
        const QImage picture = koxr::LayoutPicture(QLatin1String(name));
        ASSERT_FALSE(picture.isNull());
        units::SetUpToolkit(QLatin1String(name));
        const QIcon icon = QApplication::windowIcon();
        ASSERT_FALSE(icon.isNull());
        const QImage shown = icon.pixmap(picture.size()).toImage().convertToFormat(picture.format());
        EXPECT_TRUE(shown == picture);
        EXPECT_FALSE(seen.contains(picture)) << "the same icon as another program";
        seen << picture;
        // A window without an icon of its own shows the program's.
        QWidget window;
        EXPECT_EQ(window.windowIcon().cacheKey(), icon.cacheKey());
    }
}

}  // namespace
