// bench-rights [--runs N] [--modules M] [--megabytes B]
//
// Figure 1: every module's rights test (CheckRight) against a fresh rights
// document of about B MiB. Floor: one DOM read of that document and a walk
// over its entries, the least any rights test can cost.
// Figure 2: refusing a rights document nested 100000 deep. Floor: one pass
// over its text.
#include "Units/uXmlDoc.h"
#include "platform/XmlDepth.h"
#include "shell/modules/uModuleManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <vector>

using namespace shell;
using units::ChildElements;
using units::EXmlError;
using units::ParseXmlText;

namespace {

// Each run builds a document this deep outside the timing; the refusal timed below is ParseXmlText
// throwing EXmlError on it, and the depth is printed beside platform::MaxXmlDepth.
constexpr int DeepLevels = 100000;

// Takes the vector by value so sorting leaves the caller's copy alone; with an even count it picks
// the upper middle (four values give index 2), and empty gives 0.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Peak resident size of this whole process so far, so it covers every run and every figure.
long PeakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Entries for products 1 up to the size; run makes each document new.
QString RightsDocument(int megabytes, int run) {
    // Product ids wrap at 100000 (p % 100000) and S alternates 1, 0, so large documents repeat
    // ids.
    QString text = QStringLiteral("<Products><!-- %1 -->").arg(run);
    // Half the bytes because QString stores two bytes a unit: 3 MiB gives 1,572,864 units; the
    // loop stops at the first entry reaching it, so it may overshoot by one entry.
    const qsizetype target = qsizetype(megabytes) * 1024 * 1024 / 2;  // UTF-16 units
    for (int p = 1; text.size() < target; ++p)
        text += QStringLiteral("<Product><P>%1</P><S>%2</S></Product>").arg(p % 100000).arg(p % 2);
    return text + QStringLiteral("</Products>");
}

template <typename F>
double TimeMs(F&& f) {
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int runs = 5, modules = 200, megabytes = 3;
    const QStringList args = app.arguments();
    // Arguments are read in pairs; an unknown flag skips its value, a trailing flag without one is
    // ignored, and non-numbers become 0, which the check below rejects.
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--runs"))
            runs = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--modules"))
            modules = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--megabytes"))
            megabytes = args[i + 1].toInt();
    }
    if (runs < 1 || modules < 1 || megabytes < 1) {
        std::fprintf(stderr, "usage: bench-rights [--runs N] [--modules M] [--megabytes B]\n");
        return 2;
    }
    std::vector<std::unique_ptr<TModuleItem>> items;
    for (int p = 1; p <= modules; ++p) {
        items.push_back(std::make_unique<TModuleItem>());
        items.back()->SetModuleID(FormatModuleId(p));
    }

    // Every timed step adds to granted, which is printed as a checksum so each result is used.
    std::vector<double> checks, reads, refusals, scans;
    int granted = 0;
    for (int run = 0; run < runs; ++run) {
        const QString rights = RightsDocument(megabytes, run);
        checks.push_back(TimeMs([&] {
            for (const auto& item : items)
                granted += item->CheckRight(rights) ? 1 : 0;
        }));
        // The floor parses the same text once and only asks whether the root has child elements.
        reads.push_back(TimeMs([&] {
            const QDomDocument doc = ParseXmlText(rights);
            granted += int(ChildElements(doc.documentElement()).size() > 0);
        }));

        const QString deep = QStringLiteral("<Products>") + QStringLiteral("<E>").repeated(DeepLevels) +
                             QStringLiteral("</E>").repeated(DeepLevels) + QStringLiteral("</Products>");
        refusals.push_back(TimeMs([&] {
            try {
                ParseXmlText(deep);
            } catch (const EXmlError&) {
                ++granted;
            }
        }));
        // One pass over the deep text, counting '<', as the floor for the refusal.
        scans.push_back(TimeMs([&] { granted += int(deep.count(QLatin1Char('<')) > 0); }));
    }

    // Each figure is the median of its runs; a zero floor prints ratio 0 instead of dividing.
    const double check = Median(checks), read = Median(reads), refusal = Median(refusals), scan = Median(scans);
    std::printf("bench-rights: %d runs, %d modules, rights document of %d MiB (checksum %d)\n", runs, modules,
                megabytes, granted);
    std::printf("rights test of every module: %.1f ms; floor (one read of the document): %.1f ms; ratio %.2f\n",
                check, read, read > 0 ? check / read : 0.0);
    std::printf("refusing a document nested %d deep (limit %d): %.2f ms; floor (one pass over its text): %.2f ms; "
                "ratio %.2f\n",
                DeepLevels, platform::MaxXmlDepth, refusal, scan, scan > 0 ? refusal / scan : 0.0);
    std::printf("peak memory (resident): %.1f MiB\n", PeakKiB() / 1024.0);
    return 0;
}
