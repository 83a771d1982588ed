// The picture library: a Qt binary resource file made by rcc, read by name.
#include "../MouseInput.h"
#include "shell/config/uResManager.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QResource>
#include <QTemporaryDir>
#include <QTextStream>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include "WidgetPixels.h"

using namespace shell;

using testpixels::Solid;

namespace {

// Encodes image in memory in the given format, giving the bytes that a file of that format would
// hold.
QByteArray Encoded(const QImage& image, const char* format) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return data;
}

// A small library written with the real rcc: three pictures under
// "PNGDATA", stored in capitals as the generator stores them.
class ResLibrary : public ::testing::Test {
protected:
    // Runs once for the suite. It writes two pictures and a text file, lists them in a .qrc under
    // the /PNGDATA prefix with upper-case aliases, and has rcc pack them into a binary resource
    // file named KoxR.dll that every test opens.
    static void SetUpTestSuite() {
        testinput::App();
        dir = new QTemporaryDir();
        const QDir d(dir->path());
        auto write = [&](const QString& name, const QByteArray& data) {
            QFile f(d.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(data);
        };
        write("red.png", Encoded(Solid({4, 3}, Qt::red), "PNG"));
        write("blue.bmp", Encoded(Solid({2, 2}, Qt::blue), "BMP"));
        write("text.txt", "this is no picture");
        write("lib.qrc", "<RCC><qresource prefix=\"/PNGDATA\">"
                         "<file alias=\"BUTTON_X\">red.png</file>"
                         "<file alias=\"BMP_ONE\">blue.bmp</file>"
                         "<file alias=\"NOT_A_PICTURE\">text.txt</file>"
                         "</qresource></RCC>");
        QProcess rcc;
        rcc.setWorkingDirectory(d.path());
        // rcc is taken from the Qt installation's executables folder. The working folder is set so
        // the relative file names in lib.qrc resolve.
        rcc.start(QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QStringLiteral("/rcc"),
                  {QStringLiteral("--binary"), QStringLiteral("lib.qrc"), QStringLiteral("-o"), QStringLiteral("KoxR.dll")});
        ASSERT_TRUE(rcc.waitForFinished(30000)) << "rcc did not finish";
        // rcc's error output is shown when it exits with a failure.
        ASSERT_EQ(rcc.exitCode(), 0) << rcc.readAllStandardError().toStdString();
        library = d.filePath(QStringLiteral("KoxR.dll"));
    }
    static void TearDownTestSuite() { delete dir; }

    // Shared by all tests of the suite; deleting dir in TearDownTestSuite removes the library with
    // it.
    static inline QTemporaryDir* dir = nullptr;
    static inline QString library;
};

// Turns the outcome of call into text, prefixed by the kind of exception, so tables can hold the
// expected errors. Any other exception passes through and fails the test.
std::string ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const EResNotFound& e) {
        return std::string("not found: ") + e.what();
    } catch (const EInvalidGraphic& e) {
        return std::string("invalid: ") + e.what();
    }
    return "no error";
}

}  // namespace

// Lookups ignore case. Filling the first picture leaves the second one unchanged, so the two do
// not share pixels.
TEST_F(ResLibrary, NamesMatchWithoutRegardToCaseAndEachRequestGetsItsOwnPicture) {
    TResManager res(library);
    ASSERT_TRUE(res.Loaded());
    QImage first, second;
    res.GetPicture(QStringLiteral("button_x"), first, pfPNG);
    res.GetPicture(QStringLiteral("Button_X"), second, pfPNG);
    EXPECT_EQ(first.size(), QSize(4, 3));
    EXPECT_EQ(first.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(first, second);
    first.fill(Qt::black);
    EXPECT_EQ(second.pixelColor(0, 0), QColor(Qt::red)) << "each request gives its own picture";
}

TEST_F(ResLibrary, MissingOrUnreadablePictureRaisesAndKeepsThePicture) {
    TResManager res(library);
    const QImage before = Solid({5, 5}, Qt::green);
    struct Case {
        QString name;
        std::string error;
    };
    // An empty name and a relative path leading out of the prefix are both reported as not found.
    // For the text file only the prefix of the message is checked.
    const Case cases[] = {
        {QStringLiteral("NOPE"), "not found: Resource NOPE not found"},
        {QString(), "not found: Resource  not found"},
        {QStringLiteral("../PNGDATA/BUTTON_X"), "not found: Resource ../PNGDATA/BUTTON_X not found"},
        {QStringLiteral("NOT_A_PICTURE"), "invalid: "},
    };
    for (const Case& c : cases) {
        QImage picture = before;
        const std::string error = ErrorOf([&] { res.GetPicture(c.name, picture, pfPNG); });
        // Only the start of the error is compared, and in every case the picture must be left as
        // it was.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
        EXPECT_EQ(picture, before) << c.name.toStdString();
    }
}

// With pfBMP a null picture stays null, while a picture that already holds an image receives the
// bitmap, here 2 by 2 and blue.
TEST_F(ResLibrary, BitmapGoesOnlyIntoAPictureThatHoldsOne) {
    TResManager res(library);
    QImage empty;
    res.GetPicture(QStringLiteral("BMP_ONE"), empty, pfBMP);
    EXPECT_TRUE(empty.isNull());
    QImage holding = Solid({9, 9}, Qt::green);
    res.GetPicture(QStringLiteral("BMP_ONE"), holding, pfBMP);
    EXPECT_EQ(holding.size(), QSize(2, 2));
    EXPECT_EQ(holding.pixelColor(1, 1), QColor(Qt::blue));
}

// A library that was missing at construction is not looked for again. Copying it into place
// afterwards still leaves every lookup not found and the picture untouched.
TEST_F(ResLibrary, MissingLibraryIsNotLookedForAgain) {
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("KoxR.dll"));
    TResManager res(path);
    EXPECT_FALSE(res.Loaded());
    QImage picture;
    EXPECT_EQ(ErrorOf([&] { res.GetPicture(QStringLiteral("BUTTON_X"), picture, pfPNG); }),
              "not found: Resource BUTTON_X not found");
    ASSERT_TRUE(QFile::copy(library, path));
    EXPECT_EQ(ErrorOf([&] { res.GetPicture(QStringLiteral("BUTTON_X"), picture, pfPNG); }),
              "not found: Resource BUTTON_X not found");
    EXPECT_TRUE(picture.isNull());

    // A file that is no resource file counts as missing too.
    QFile junk(QDir(folder.path()).filePath(QStringLiteral("junk.dll")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("MZ not a resource file");
    junk.close();
    // A file without resource data does not load.
    EXPECT_FALSE(TResManager(junk.fileName()).Loaded());
}

TEST_F(ResLibrary, GetResPictureUsesTheProcessWideLibrary) {
    // GetResPicture goes through the installed manager. Installing nullptr afterwards keeps it
    // from reaching later tests.
    InstallResManager(std::make_unique<TResManager>(library));
    QImage picture;
    GetResPicture(QStringLiteral("button_x"), picture);
    EXPECT_EQ(picture.size(), QSize(4, 3));
    InstallResManager(nullptr);
}

// The library built beside the programs holds every picture of the list
// at its listed size, among them every name that Kox asks for.
TEST(KoxRLibrary, HoldsEveryListedPicture) {
    testinput::App();
    TResManager res(QStringLiteral(KOX_BIN_DIR "/KoxR.dll"));
    ASSERT_TRUE(res.Loaded());

    // A usable line has at least five space-separated fields: the picture name, the library, then
    // width and height. Lines starting with # or naming another library are skipped.
    QFile list(QStringLiteral(KOX_SOURCE_DIR "/resources/koxr/pictures.txt"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList listed;
    QTextStream in(&list);
    while (!in.atEnd()) {
        const QStringList f = in.readLine().simplified().split(QLatin1Char(' '));
        if (f.size() < 5 || f[0].startsWith(QLatin1Char('#')) || f[1] != QLatin1String("KoxR"))
            continue;
        QImage picture;
        EXPECT_NO_THROW(res.GetPicture(f[0], picture, pfPNG)) << f[0].toStdString();
        EXPECT_EQ(picture.size(), QSize(f[2].toInt(), f[3].toInt())) << f[0].toStdString();
        listed << f[0];
    }
    // Picture names that the code asks for; each must be among the listed pictures checked above.
    const char* asked[] = {"BUTTON_TITLE_BACK", "BUTTON_MAIN_BACK", "BUTTON_NEW",     "BUTTON_ADD",     "BUTTON_DEL",
                           "TITLE_NO_RIGHT",    "MAIN_NO_RIGHT",    "MAIN_SEPERATOR", "MODULE_ALL",     "MODULE_HOME_T",
                           "MODULE_MORE",       "MODULE_MORE_BACK", "BACK_LEFT",      "BACK_MIDDLE",    "BACK_RIGHT",
                           "PAGE_NORMAL",       "PAGE_OVER",        "PAGE_SELECTED",  "CLOSE_NORMAL",   "CLOSE_OVER",
                           "CLOSE_DOWN",        "SAVE_NORMAL",      "SAVE_MOUSEIN",   "SAVE_MOUSEDOWN", "CANCEL_NORMAL",
                           "CANCEL_MOUSEIN",    "CANCEL_MOUSEDOWN"};
    for (const char* name : asked)
        EXPECT_TRUE(listed.contains(QLatin1String(name))) << name;
}

// Every module of the sample installation has a title picture of the title
// bar's size (that of the home button's), not its home-page picture.
TEST(KoxRLibrary, SampleModulesHaveTitlePicturesOfTheTitleBarsSize) {
    testinput::App();
    TResManager res(QStringLiteral(KOX_BIN_DIR "/KoxR.dll"));
    ASSERT_TRUE(res.Loaded());
    QImage home;
    res.GetPicture(QStringLiteral("MODULE_HOME_T"), home, pfPNG);

    QFile cfg(QStringLiteral(KOX_SOURCE_DIR "/resources/install/KOX.cfg"));
    ASSERT_TRUE(cfg.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&cfg);
    int modules = 0;
    QString name, bitmap, title;
    // At each ModuleItem end the title picture is used, or the bitmap when none is given, and both
    // are cleared for the next module. name is not cleared and only labels failures.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("DisplayName"))
                name = xml.readElementText();
            else if (xml.name() == QLatin1String("BitmapName"))
                bitmap = xml.readElementText();
            else if (xml.name() == QLatin1String("TitleBitmapName"))
                title = xml.readElementText();
        } else if (xml.isEndElement() && xml.name() == QLatin1String("ModuleItem")) {
            ++modules;
            const QString picture = title.isEmpty() ? bitmap : title;
            QImage image;
            EXPECT_NO_THROW(res.GetPicture(picture, image, pfPNG)) << name.toStdString();
            EXPECT_EQ(image.size(), home.size()) << name.toStdString() << " " << picture.toStdString();
            bitmap.clear();
            title.clear();
        }
    }
    EXPECT_FALSE(xml.hasError());
    // At least 12 modules, so an empty or unreadable sample cannot pass.
    EXPECT_GE(modules, 12);
}

// The error page of the browser windows is packed into the same library, as
// the installation's own page.
TEST(KoxRLibrary, HoldsTheErrorPage) {
    const QString library = QStringLiteral(KOX_BIN_DIR "/KoxR.dll");
    const QString root = QStringLiteral("/koxr-error-page");
    // Mounts the library under its own root so its files open as :/koxr-error-page/..., and the
    // packed page must match the source byte for byte.
    ASSERT_TRUE(QResource::registerResource(library, root));
    QFile packed(QStringLiteral(":") + root + QStringLiteral("/Error.htm"));
    QFile source(QStringLiteral(KOX_SOURCE_DIR "/resources/install/Error.htm"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    ASSERT_TRUE(packed.open(QIODevice::ReadOnly));
    EXPECT_EQ(packed.readAll(), source.readAll());
    packed.close();
    QResource::unregisterResource(library, root);
}
