// Prints what the window's pages cost the start, each in a fresh process of this program, so that
// every figure is a first one, as at a real start: the window made (started with an argument, so
// without a scan) until shown, whether it made any of the pages 正在播出, 节目单, 提醒 and 节目源 at
// once, and what each of them costs when first shown. Medians of several processes.
//
//   pages_bench [processes, default 7]

#include "bench/support/BenchSupport.h"
#include "ui/GridPage.h"
#include "ui/OnAirPage.h"
#include "ui/RemindersPage.h"
#include "ui/SourcesPage.h"
#include "ui/Unit1.h"

#include <QDir>
#include <QElapsedTimer>
#include <QList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The pages made when first shown, in the order of their tabs.
struct Page {
    const char* name;
    const char* label;
    QWidget* TForm1::*sheet;
    bool (*made)(const TForm1&);
};
template <typename PageWidget> bool Made(const TForm1& window) {
    return window.findChild<PageWidget*>() != nullptr;
}
const Page kPages[] = {{"on-air", "正在播出", &TForm1::TabSheet_OnAir, Made<TOnAirPage>},
                       {"grid", "节目单", &TForm1::TabSheet_Grid, Made<TGridPage>},
                       {"reminders", "提醒", &TForm1::TabSheet_Reminders, Made<TRemindersPage>},
                       {"sources", "节目源", &TForm1::TabSheet_Sources, Made<TSourcesPage>}};

// The figures of a child, in milliseconds, for `what` in a process where nothing of the window was
// made before: for "window", the window shown and then 1 or 0 for each page made at once; for a
// page, its first showing.
QList<double> Child(const QString& what) {
    QTemporaryDir program;
    QDir::setCurrent(program.path());
    QElapsedTimer timer;
    timer.start();
    TForm1 window(TStartup{program.path() + u"/pelnavi"_qs, {u"x"_qs}});
    window.show();
    QCoreApplication::processEvents();
    QList<double> figures{Milliseconds(timer)};
    for (const Page& page : kPages) {
        if (what == u"window") {
            figures.append(page.made(window) ? 1.0 : 0.0);
        } else if (what == QLatin1StringView(page.name)) {
            timer.restart();
            window.PageControl1->setCurrentWidget(window.*page.sheet);
            QCoreApplication::processEvents();
            return {Milliseconds(timer)};
        }
    }
    return figures;
}

std::vector<double> RunChild(const char* what) {
    return RunSelf({QStringLiteral("--child"), QString::fromLatin1(what)});
}

} // namespace

int main(int argc, char** argv) {
    BenchApplication application(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--child") == 0) {
        for (const double figure : Child(QString::fromLatin1(argv[2])))
            std::printf("%f ", figure);
        std::printf("\n");
        return 0;
    }
    const int processes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    PrintLoad("before");
    std::vector<double> window;
    std::vector<std::vector<double>> shown(std::size(kPages));
    std::vector<bool> madeAtStart(std::size(kPages), false);
    for (int i = 0; i < processes; ++i) {
        const std::vector<double> made = RunChild("window");
        window.push_back(made.at(0));
        for (size_t p = 0; p < std::size(kPages); ++p) {
            madeAtStart[p] = madeAtStart[p] || made.at(p + 1) != 0;
            shown[p].push_back(RunChild(kPages[p].name).at(0));
        }
    }
    std::printf("first figures of a process, medians of %d processes:\n", processes);
    std::printf("  %8.1f ms  the window made and shown (no scan)\n", Median(window));
    for (size_t p = 0; p < std::size(kPages); ++p)
        std::printf("  %8.1f ms  the page %s, made when first shown (%s at start)\n", Median(shown[p]),
                    kPages[p].label, madeAtStart[p] ? "BUT ALSO MADE" : "not made");
    PrintLoad("after");
    return 0;
}
