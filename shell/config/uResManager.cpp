#include "shell/config/uResManager.h"

#include "shell/app/uKoxUtils.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QResource>
#include <atomic>

namespace shell {

namespace {
// Pictures of the title bar and the buttons are small; anything far larger
// is not a picture of ours.
constexpr qint64 MaxPictureBytes = 16 * 1024 * 1024;
constexpr int MaxPictureSide = 8192;

std::unique_ptr<TResManager>& Instance() {
    static std::unique_ptr<TResManager> instance;
    return instance;
}

// The library is released with the application, while Qt's resource list
// still exists; static destruction at exit would come after it.
void ReleaseAtExit() {
    static bool registered = false;
    if (registered || !QCoreApplication::instance())
        return;
    registered = true;
    qAddPostRoutine([] { Instance().reset(); });
}

[[noreturn]] void NotFound(const QString& name) {
    throw EResNotFound(QString::fromLatin1(ResNotFoundMessage).replace(QLatin1String("%s"), name).toStdString());
}
}  // namespace

TResManager::TResManager() : TResManager(GetAppPath() + QLatin1String(ResLibraryName)) {}

TResManager::TResManager(const QString& libraryFile) : FLibraryFile(libraryFile) {
    // Each instance maps its library under a root of its own.
    static std::atomic<int> counter{0};
    FRoot = QStringLiteral("/KoxR/%1").arg(++counter);
    // Read as data only; the file is never run.
    FResHandle = QResource::registerResource(FLibraryFile, FRoot);
}

TResManager::~TResManager() {
    if (FResHandle)
        QResource::unregisterResource(FLibraryFile, FRoot);
}

QImage TResManager::Decoded(const QString& AResID, TPictureFormat AFormat) const {
    const QString name = AsciiUpperCase(AResID);
    const QString key = (AFormat == pfPNG ? QLatin1String("png/") : QLatin1String("bmp/")) + name;
    if (const auto it = FDecoded.constFind(key); it != FDecoded.constEnd())
        return *it;
    QFile resource(QLatin1Char(':') + FRoot + QLatin1Char('/') + QLatin1String(PictureResourceType) + QLatin1Char('/') +
                   name);
    if (!resource.open(QIODevice::ReadOnly))
        NotFound(AResID);
    if (resource.size() > MaxPictureBytes)
        throw EInvalidGraphic("picture " + AResID.toStdString() + " too large");
    QByteArray data = resource.readAll();
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, AFormat == pfPNG ? "png" : "bmp");
    const QSize size = reader.size();
    if (size.width() > MaxPictureSide || size.height() > MaxPictureSide)
        throw EInvalidGraphic("picture " + AResID.toStdString() + " too large");
    QImage image;
    if (!reader.read(&image))
        throw EInvalidGraphic(reader.errorString().toStdString());
    FDecoded.insert(key, image);
    return image;
}

void TResManager::GetPicture(const QString& AResID, QImage& APicture, TPictureFormat AFormat) const {
    // Names are kept in capitals; a name that is no plain name finds nothing.
    if (!FResHandle || !IsPlainPathComponent(AResID))
        NotFound(AResID);
    const QImage image = Decoded(AResID, AFormat);
    if (image.isNull() || image.size().isEmpty())
        return;
    // A bitmap goes only into a picture that already holds a graphic.
    if (AFormat == pfBMP && APicture.isNull())
        return;
    APicture = image;
}

TResManager& ResManager() {
    auto& instance = Instance();
    if (!instance) {
        instance = std::make_unique<TResManager>();
        ReleaseAtExit();
    }
    return *instance;
}

void InstallResManager(std::unique_ptr<TResManager> manager) {
    Instance() = std::move(manager);
    ReleaseAtExit();
}

void GetResPicture(const QString& name, QImage& picture) { ResManager().GetPicture(name, picture, pfPNG); }

}  // namespace shell
