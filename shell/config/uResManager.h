#pragma once
// The picture library "KoxR.dll" beside Kox: a Qt binary resource file whose
// pictures are PNG data of type "PNGDATA", found by name without regard to case.
#include <QHash>
#include <QImage>
#include <QString>
#include <memory>
#include <stdexcept>

namespace shell {

enum TPictureFormat { pfPNG, pfBMP };

inline constexpr const char* ResLibraryName = "KoxR.dll";
inline constexpr const char* PictureResourceType = "PNGDATA";
inline constexpr const char* ResNotFoundMessage = "Resource %s not found";

// No resource of that name in the library (or no library at all).
class EResNotFound : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Resource data that is no readable picture.
class EInvalidGraphic : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TResManager {
public:
    // The library beside the program: GetAppPath() + "KoxR.dll".
    TResManager();
    explicit TResManager(const QString& libraryFile);
    ~TResManager();
    TResManager(const TResManager&) = delete;
    TResManager& operator=(const TResManager&) = delete;

    // False when the library could not be loaded; it is not looked for again.
    bool Loaded() const { return FResHandle; }
    // Resource path of the library's root (":/..."), for its other files.
    QString Root() const { return FRoot; }

    // Decodes the resource `AResID` into `APicture`. Throws EResNotFound
    // (picture unchanged) or EInvalidGraphic; an empty image leaves the picture as it was.
    // Each picture is decoded once: the buttons share the badges, backs and
    // overlays, and a picture changed by its holder is a copy of its own.
    // Window thread only.
    void GetPicture(const QString& AResID, QImage& APicture, TPictureFormat AFormat) const;

private:
    QImage Decoded(const QString& AResID, TPictureFormat AFormat) const;

    QString FLibraryFile;
    QString FRoot;
    bool FResHandle = false;
    // By format and name in capitals; the library's data never changes while it is registered.
    mutable QHash<QString, QImage> FDecoded;
};

// The process-wide instance, made on first use.
TResManager& ResManager();
// Replaces the process-wide instance (tests and tools that show pictures of
// another library).
void InstallResManager(std::unique_ptr<TResManager> manager);

// ResManager().GetPicture(name, picture, pfPNG).
void GetResPicture(const QString& name, QImage& picture);

}  // namespace shell
