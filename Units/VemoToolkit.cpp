#include "Units/VemoToolkit.h"

#include "resources/koxr/LayoutPictures.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QHash>
#include <QHeaderView>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QPixmap>
#include <QPointer>
#include <QTranslator>
#include <QTreeView>
#include <unistd.h>

namespace units {

namespace {

// The type column of the file chooser: the toolkit's translations have no
// Chinese for these.
class TFileTypeTexts : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char* disambiguation, int n) const override {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return QString();
        static const QHash<QByteArray, QString> texts = {
            {"Folder", QStringLiteral("文件夹")},     {"File Folder", QStringLiteral("文件夹")},
            {"Drive", QStringLiteral("驱动器")},      {"Shortcut", QStringLiteral("快捷方式")},
            {"Alias", QStringLiteral("快捷方式")},    {"Unknown", QStringLiteral("未知")},
            {"File", QStringLiteral("文件")},
        };
        return texts.value(QByteArray(sourceText));
    }
};

// The dates of the file chooser in the programs' locale: the toolkit writes
// them in the system's, which it reads from the environment before main runs.
class TFileDates : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::DisplayRole && index.column() == DateColumn)
            if (const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel()))
                return QLocale().toString(files->lastModified(mapToSource(index)), QLocale::ShortFormat);
        return QIdentityProxyModel::data(index, role);
    }

private:
    static constexpr int DateColumn = 3;
};

// The detail view's size, type and date columns as wide as what they show
// (the toolkit's fixed widths cut the Chinese dates and types); the name
// takes the rest.
void FitFileColumns(QFileDialog* chooser) {
    auto* view = chooser->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!view || view->header()->count() < 4)
        return;
    QHeaderView* header = view->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
}

// Gives every file chooser its dates as it is polished, before it shows,
// and its columns as it shows.
class TFileChooserDates : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Polish)
            if (auto* chooser = qobject_cast<QFileDialog*>(watched);
                chooser && !dynamic_cast<TFileDates*>(chooser->proxyModel()))
                chooser->setProxyModel(new TFileDates(chooser));
        if (event->type() == QEvent::Show)
            if (auto* chooser = qobject_cast<QFileDialog*>(watched))
                FitFileColumns(chooser);
        return false;
    }
};

bool InstallTranslation(const char* name) {
    auto* translator = new QTranslator(qApp);
    if (!translator->load(QLatin1String(name), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}

bool InstallToolkitTranslations() {
    static QPointer<QTranslator> installed;
    if (installed)
        return true;
    if (!InstallTranslation(ToolkitTranslation))
        return false;
    InstallTranslation(WebEngineTranslation);
    // Installed last, so asked first; it answers only what the others leave English.
    auto* types = new TFileTypeTexts(qApp);
    QCoreApplication::installTranslator(types);
    qApp->installEventFilter(new TFileChooserDates(qApp));
    installed = types;
    return true;
}

}  // namespace

void SetProgramLocale() { QLocale::setDefault(QLocale(QString::fromLatin1(ProgramLocale))); }

void DisableWebSandboxForRoot() {
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

bool SetUpToolkit(const QString& iconPicture) {
    const QImage picture = koxr::LayoutPicture(iconPicture);
    if (!picture.isNull())
        QApplication::setWindowIcon(QIcon(QPixmap::fromImage(picture)));
    return InstallToolkitTranslations();
}

}  // namespace units
