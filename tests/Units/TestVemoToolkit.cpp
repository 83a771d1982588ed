// The toolkit as each program sets it up: its own dialogs in Chinese from
// the installed translations, and the program's window icon.
#include "Units/VemoToolkit.h"

#include "../shell/MouseInput.h"
#include "TestApp.h"
#include "resources/koxr/LayoutPictures.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QIcon>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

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
