/*
 * Starts the real window with various arguments, data folders, library files and environment
 * settings, then checks the window title, status panel, channel lists, library copy, desktop
 * shortcut and icon. Each suite is parameterised on a bool: SetUp copies it into workAhead before
 * the test calls Start, so every test runs once with the start's work done by the window and once
 * with it begun ahead. An installed-mode suite reuses the fixture to check that nothing is written
 * outside the user's folders.
 */
#include "tests/support/DesktopEntryValidator.h"
#include "tests/support/Files.h"
#include "tests/ui/WindowFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>

namespace {

// Status panel text when the start does no scan.
const QString kInitialStatus = WelcomeLine() + QStringLiteral("   win7系统下请在非系统盘运行");

// Every start test runs twice: with all the start's work in the window, as a window made without
// the program entry does it, and with the work begun ahead, as the program entry does it.
class StartupTest : public WindowFixture, public ::testing::WithParamInterface<bool> {
protected:
    // Start reads workAhead, so it must be set here, before any test body runs.
    void SetUp() override {
        WindowFixture::SetUp();
        workAhead = GetParam();
    }
};

// Names the two instances by the parameter: true is WorkBegunAhead, false is WorkInTheWindow.
std::string WayOfStart(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "WorkBegunAhead" : "WorkInTheWindow";
}

// The prefix is empty; Bool yields false, then true.
INSTANTIATE_TEST_SUITE_P(, StartupTest, ::testing::Bool(), WayOfStart);

TEST_P(StartupTest, PlainStartScansWritesTheLibraryAndPutsTheShortcutOnTheDesktop) {
    TForm1& window = Start();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Pelnavi系统1.32.2011916"));
    EXPECT_EQ(AppPath, ProgramFolder());
    EXPECT_TRUE(QFileInfo(DataFolder()).isDir());
    // The library lands in the working directory, not beside the executable.
    EXPECT_EQ(ReadAll(WorkingFolder() + QStringLiteral("7z.dll")), ReadAll(QStringLiteral(":/rsrc/DLL/7Z")));
    EXPECT_FALSE(QFileInfo::exists(ProgramFolder() + QStringLiteral("7z.dll")));
    EXPECT_EQ(window.SBPanel0->text(), QStringLiteral("共0个频道 ") + WelcomeLine());
    EXPECT_TRUE(MemoLines(window.TVListBox).isEmpty());
    const QByteArray shortcut = ReadAll(DesktopFolder() + QStringLiteral("Pelnavi.desktop"));
    // Exec and Path are compared in the file-name encoding of the executable and the program
    // folder.
    EXPECT_TRUE(shortcut.contains("Exec=" + QFile::encodeName(ExecutablePath())));
    EXPECT_TRUE(shortcut.contains("Path=" + QFile::encodeName(ProgramFolder())));
    // The validator must report no problems for the written shortcut.
    EXPECT_EQ(DesktopEntryProblems(DesktopFolder() + QStringLiteral("Pelnavi.desktop")), QString());
}

TEST_P(StartupTest, TheFirstClassIsListedAsARescanListsIt) {
    const QString start = StartClassName() + u'/';
    // Five files at several depths in the start class, one with an upper-case extension; all five
    // count as channels.
    for (const char* name : {"01.txt", "a/02.txt", "a/b/03.TXT", "c/04.txt", "c/北京卫视.txt"})
        WriteDataFile(start + QString::fromUtf8(name), "06:00 新闻联播\r\n");
    // This file is in another class, so the count stays at 5.
    WriteDataFile(QStringLiteral("地方频道/05.txt"), "06:00 朝闻天下\r\n"); // another class
    TForm1& window = Start();
    const auto lists = [&window] {
        return QList<QStringList>{window.TVList->itemTexts(), window.TVFilepathList->itemTexts(),
                                  window.filepathList->itemTexts()};
    };
    const QList<QStringList> atStart = lists();
    EXPECT_EQ(window.SBPanel0->text(), QStringLiteral("共5个频道 ") + WelcomeLine());
    // LoadData rescans; the three lists must come out identical to those built at start.
    window.LoadData->click();
    EXPECT_EQ(lists(), atStart);
    EXPECT_EQ(atStart.at(1).size(), 5);
    EXPECT_EQ(atStart.at(2).size(), 3) << "the folders a, a/b and c";
}

TEST_P(StartupTest, AnOldLibraryFileIsReplaced) {
    QFile old(WorkingFolder() + QStringLiteral("7z.dll"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // A 5,000,000-byte file already at the library's path; the start overwrites it even with an
    // argument that skips the scan.
    old.write(QByteArray(5'000'000, 'x'));
    old.close();
    Start({QStringLiteral("x")});
    EXPECT_EQ(ReadAll(WorkingFolder() + QStringLiteral("7z.dll")), ReadAll(QStringLiteral(":/rsrc/DLL/7Z")));
}

TEST_P(StartupTest, OnlyTheUpSwitchInAnyCaseStartsAnUpdate) {
    struct Case {
        QStringList arguments;
        int statusLines;
    };
    // Only a single dash with "up" in any case counts. Each such argument adds one status line, so
    // "-up -up" gives two. "/up", "up" and "--up" give none, and the timer runs only when a line
    // was added.
    const Case cases[] = {
        {{"-up"}, 1}, {{"-UP"}, 1},  {{"-Up"}, 1},        {{"/up"}, 0},
        {{"up"}, 0},  {{"--up"}, 0}, {{"-up", "-up"}, 2}, {{"x", "-uP"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        // Each Start destroys the previous window, so the cases share nothing but the folders.
        TForm1& window = Start(c.arguments);
        EXPECT_EQ(MemoLines(window.TVListBox),
                  QStringList(c.statusLines, QStringLiteral("请稍后正在更新数据.")));
        EXPECT_EQ(window.Timer1->Enabled(), c.statusLines > 0);
        // With any argument there is no scan and no shortcut.
        EXPECT_EQ(window.SBPanel0->text(),
                  c.statusLines > 0 ? QStringLiteral("请稍后正在更新数据.") : kInitialStatus);
        // Every case passes an argument, so no case writes the shortcut.
        EXPECT_FALSE(QFileInfo::exists(DesktopFolder() + QStringLiteral("Pelnavi.desktop")));
    }
}

TEST_P(StartupTest, ALibraryFileThatCannotBeWrittenIsShownAndSkipsTheRestOfTheStart) {
    // A folder at the library's path makes the copy fail; the poller answers the critical box that
    // Start raises.
    ASSERT_TRUE(QDir().mkpath(WorkingFolder() + QStringLiteral("7z.dll"))); // a folder takes the name
    WriteDataFile(QStringLiteral("央视频道/01.txt"), "06:00 朝闻天下\r\n");
    ModalBoxRecord box;
    AnswerNextModalBox(box);
    TForm1& window = Start({QStringLiteral("-up")});
    ASSERT_TRUE(box.seen);
    EXPECT_EQ(box.title, QStringLiteral("Pelnavi系统"));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.text,
              QStringLiteral("Cannot create file \"%1\". Is a directory.").arg(WorkingFolder() + "7z.dll"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Pelnavi系统1.32.2011916"));
    EXPECT_TRUE(QFileInfo(DataFolder()).isDir());
    // With -up, neither the timer nor the status line appears, so the failed write stops the
    // update as well.
    EXPECT_FALSE(window.Timer1->Enabled());
    EXPECT_TRUE(MemoLines(window.TVListBox).isEmpty());

    ModalBoxRecord plainBox;
    AnswerNextModalBox(plainBox);
    // A start without arguments still meets the box and, after the failure, neither scans nor
    // writes the shortcut.
    TForm1& plain = Start();
    ASSERT_TRUE(plainBox.seen);
    EXPECT_EQ(plain.TVList->count(), 0) << "no scan after the failed write";
    EXPECT_EQ(plain.SBPanel0->text(), kInitialStatus);
    EXPECT_FALSE(QFileInfo::exists(DesktopFolder() + QStringLiteral("Pelnavi.desktop")));
}

TEST_P(StartupTest, PackageAddressComesFromTheEnvironmentWhenSet) {
    {
        // The inner scope restores the variable before the second Start; with an empty value the
        // built-in address is used.
        const ScopedVariable address("PELNAVI_PACKAGE_URL", "http://127.0.0.1:8080/download/showtime.zip");
        EXPECT_EQ(Start({QStringLiteral("x")}).Edit_Url->text(),
                  QStringLiteral("http://127.0.0.1:8080/download/showtime.zip"));
    }
    const ScopedVariable empty("PELNAVI_PACKAGE_URL", "");
    EXPECT_EQ(Start({QStringLiteral("x")}).Edit_Url->text(),
              QStringLiteral("http://download.zorq.example/download/showtime.zip"));
}

} // namespace

namespace {

// Every entry of a folder, hidden ones included; empty when the folder is missing.
QStringList Entries(const QString& folder) {
    // Omits . and .., so an empty folder and a missing one both give an empty list.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

using InstalledStartTest = StartupTest;
INSTANTIATE_TEST_SUITE_P(, InstalledStartTest, ::testing::Bool(), WayOfStart);

TEST_P(InstalledStartTest, KeepsItsDataInTheUsersFoldersAndWritesNothingElsewhere) {
    // Set before Start in each case, since TStartup takes the mode when it is built.
    mode = ProgramMode::Installed;
    const struct {
        const char* name;
        QString systemLibrary;
        QString libraryCopy; // empty: nothing written
    } cases[] = {
        {"with the system's library", QString::fromUtf8(kSystemArchiveLibrary), {}},
        {"without it", QStringLiteral("/nonexistent/7z.so"), UserCacheFolder() + QStringLiteral("7z.dll")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // When the system library exists nothing is copied; a path that does not exist makes the
        // start copy the library into the user's cache folder.
        systemLibrary = c.systemLibrary;
        WriteDataFile(QStringLiteral("央视频道/01.txt"), "06:00 朝闻天下\r\n");
        TForm1& window = Start();
        EXPECT_EQ(AppPath, ProgramFolder());
        EXPECT_EQ(window.TVList->count(), 1) << "the scan reads the user's data folder";
        EXPECT_EQ(window.TVFilepathList->itemText(0), DataFolder() + QStringLiteral("央视频道/01.txt"));
        EXPECT_EQ(Entries(WorkingFolder()), QStringList()) << "nothing in the working directory";
        // Only the executable that SetUp created is left beside the program.
        EXPECT_EQ(Entries(ProgramFolder()), QStringList{QStringLiteral("pelnavi")})
            << "nothing beside the program";
        EXPECT_EQ(Entries(DesktopFolder()), QStringList()) << "the menu entry takes the shortcut's place";
        if (c.libraryCopy.isEmpty())
            EXPECT_EQ(Entries(UserCacheFolder()), QStringList());
        else
            EXPECT_EQ(ReadAll(c.libraryCopy), ReadAll(QStringLiteral(":/rsrc/DLL/7Z")));
        // Removes the user data folder, so the second case starts from an empty tree.
        QDir(UserDataFolder()).removeRecursively();
    }
}

TEST_P(InstalledStartTest, TakesItsIconFromTheIconThemeTheEmbeddedOneOtherwise) {
    // An icon theme that holds the installed icon, as the package puts it in hicolor.
    const QString themes = ProgramFolder() + QStringLiteral("icons/");
    const QString theme = themes + QStringLiteral("hicolor/");
    ASSERT_TRUE(QDir().mkpath(theme + QStringLiteral("48x48/apps")));
    QFile index(theme + QStringLiteral("index.theme"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write("[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n[48x48/apps]\nSize=48\nType=Fixed\n");
    index.close();
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(":/icon/tv-48.png"),
                    theme + QStringLiteral("48x48/apps/%1.png").arg(QString::fromUtf8(kApplicationId))));
    // The theme search paths and theme name are process-wide, so they are saved here and restored
    // at the end.
    const QStringList previousPaths = QIcon::themeSearchPaths();
    const QString previousTheme = QIcon::themeName();
    QIcon::setThemeSearchPaths({themes});
    QIcon::setThemeName(QStringLiteral("hicolor"));

    for (const ProgramMode way : {ProgramMode::Installed, ProgramMode::Portable}) {
        mode = way;
        const QIcon icon = Start({QStringLiteral("x")}).windowIcon();
        // The installed window names its icon by the id from the theme; the portable one gets an
        // unnamed icon that is still not null.
        EXPECT_EQ(icon.name(), way == ProgramMode::Installed ? QString::fromUtf8(kApplicationId) : QString());
        EXPECT_FALSE(icon.isNull());
    }
    QIcon::setThemeName(previousTheme);
    QIcon::setThemeSearchPaths(previousPaths);
}

} // namespace
