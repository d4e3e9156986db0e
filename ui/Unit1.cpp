/*
 * Builds and runs the main window. The constructor fills the function hooks (address opener,
 * connection tests, notices, clock), creates every control, connects their signals, sets the focus
 * chain, and then runs the creation handler, whose Exception and std::exception errors end in a
 * message box. Controls are made in stacking order and then placed and captioned from one table by
 * object name. The global Form1 points at the live window so that free functions such as
 * ReportStatus can reach its status bar and memo. Pictures and the archive library's copy come
 * from the work begun ahead when a TStartupAhead exists, and are done on the window's thread
 * otherwise; the pages after the first three are built only when first shown.
 */
#include "ui/Unit1.h"

#include "archive/Unit_sevenzip.h"
#include "catalogue/CatalogueClasses.h"
#include "catalogue/ListingTime.h"
#include "platform/AppPaths.h"
#include "platform/AsciiCase.h"
#include "platform/Exception.h"
#include "platform/Logging.h"
#include "platform/Network.h"
#include "platform/Version.h"
#include "shell/Unit_Shortcuts.h"
#include "ui/StartupAhead.h"
#include "ui/WidgetRules.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdlib>
#include <string_view>

// Set by the constructor and cleared by the destructor only while it still names that window;
// ReportStatus needs it set.
TForm1* Form1 = nullptr;
// The executable's directory with a trailing delimiter, set by FormCreate.
QString AppPath;
// Set by FormCreate from the start's mode, executable folder and library setting; DataFolder and
// GridWindowGeometryFile read it at call time.
ProgramPlaces Places;

namespace {

const QString kSite = QStringLiteral("http://www.pelnavi.example");
// The constructor can replace the probe address, and CreateControls the package address, through
// environment variables; EnvironmentOr treats an empty variable as unset.
const QString kDefaultPackageAddress = QStringLiteral("http://download.zorq.example/download/showtime.zip");
const QString kDefaultProbeAddress = QStringLiteral("http://www.example.com/");

// Geometry and captions of every control, relative to its parent, in pixels.
struct Placement {
    // Looked up with findChild, so it must equal the name given to Make, and that control must
    // exist before the placement loop runs, since the result is used without a check.
    const char* name;
    int left, top, width, height;
    const char* caption; // nullptr: the control has no caption of its own
};

// Applied in order after every control exists. Button_R and Button_UpDate share one rectangle, and
// Button_R, made later, lies on top. Controls placed at a left of 637 or more lie beyond the
// window's fixed width of 624, yet they stay in the focus chain.
constexpr Placement kLayout[] = {
    {"Image1", 0, 0, 624, 84, nullptr},
    {"Label5", 263, 68, 18, 12, "Ver"},
    {"Edit_Ver", 287, 67, 121, 17, kVersionText},
    {"PageControl1", 0, 84, 624, 392, nullptr},
    {"ComboBox_Class", 0, 0, 129, 24, nullptr},
    {"TVList", 0, 26, 129, 335, nullptr},
    {"TVListBox", 132, 0, 485, 361, nullptr},
    {"ProgressBar1", 0, 476, 624, 22, nullptr},
    {"Button2", 249, 504, 87, 29, "官方网站"},
    {"Button_R", 342, 504, 87, 29, "更新电视节目"},
    {"Button1", 435, 504, 87, 29, "在线版"},
    {"Button3", 529, 504, 87, 29, "退出"},
    {"SB", 0, 537, 624, 27, nullptr},
    {"filepathList", 664, 8, 177, 57, nullptr},
    {"TVFilepathList", 664, 72, 409, 73, nullptr},
    {"LoadData", 664, 160, 75, 25, "初始化"},
    {"Button_UpDate", 342, 504, 87, 29, "更新电视节目"},
    {"PageControl2", 637, 242, 400, 160, nullptr},
    {"Edit_Url", 77, 31, 273, 20, nullptr},
    {"Edit_SaveFile", 77, 63, 273, 20, "zorq.zip"},
    {"Button_Download", 80, 104, 75, 25, "下载数据包"},
    {"Button_URAR", 161, 105, 75, 25, "Button_URAR"},
};

// clang-format off
constexpr const char* kChangeLog[] = {
    "1.32.2011916",
    "1.修正了个别杀毒软件主动防御导致无法更新的问题",
    "1.31.2011913",
    "1.修正了频道名称错误",
    "1.30.2011912",
    "1.重新设计了网络更新模块",
    "2.修正了所有已知问题",
};
// clang-format on
// The change log is history, so its headings are typed out; the one on top is this version's.
static_assert(std::string_view(kChangeLog[0]) == kVersionText,
              "the change log has no entry for this version");

// Returns the variable's UTF-8 value, or fallback when it is unset or empty; for example,
// PELNAVI_PROBE_URL unset gives kDefaultProbeAddress.
QString EnvironmentOr(const char* name, const QString& fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? QString::fromUtf8(value) : fallback;
}

// Sets a pixel size rather than a point size, so the 12- and 16-pixel texts keep that size
// whatever the screen's logical resolution.
QFont WindowFont(int pixelSize) {
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(pixelSize);
    return font;
}

// The parent owns and deletes the widget; the tab sheets are made with a null parent and become
// owned when addTab reparents them.
template <typename Widget> Widget* Make(QWidget* parent, const char* name) {
    auto* widget = new Widget(parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// A one-pixel plain panel border, used on the list and the memos.
void UseTileBevel(QFrame* frame) {
    frame->setFrameShape(QFrame::Panel);
    frame->setFrameShadow(QFrame::Plain);
    frame->setLineWidth(1);
}

// Each decoded size becomes one pixmap of the icon, so the platform can pick the nearest size; an
// empty list gives a null icon.
QIcon WindowIcon(QList<QImage> images) {
    QIcon icon;
    for (QImage& image : images)
        icon.addPixmap(QPixmap::fromImage(std::move(image)));
    return icon;
}

// Loads the fonts of the Chinese texts that the window measures before it is first painted (the
// tab bars, the status bar): the first text measured costs the start more than anything else the
// controls need. Done before the first control is named, it runs while the accessibility bridge's
// connection to the session bus, begun on a thread, is still being made.
void LoadFonts() {
    // Measuring the welcome line in both the window font and the status bar's font makes each font
    // load; the widths are discarded.
    for (const QFont& font : {WindowFont(12), QApplication::font("QStatusBar")})
        QFontMetrics(font).horizontalAdvance(WelcomeLine());
}

// The class items' index of the class a plain start lists.
constexpr int kStartClassIndex = 1;

} // namespace

// The pages read this through lambdas, so they see Places as FormCreate left it, not as it was
// when the page was made.
QString DataFolder() {
    return Places.DataFolder;
}

// Uses the same index that CreateControls gives the class box, so the scan begun ahead lists the
// class the box shows.
QString StartClassName() {
    return CatalogueClassItems().at(kStartClassIndex);
}

// Works out the places the same way FormCreate does, because FinishLibraryCopy and TakeScan hand
// over their results only when the places and the folder compare equal to what the window asks for
// later.
std::unique_ptr<TStartupAhead> BeginStartWork(const TStartup& startup) {
    const ProgramPlaces places =
        PlacesFor(startup.Mode, DirectoryWithDelimiter(startup.ExecutablePath), startup.SystemArchiveLibrary);
    // Only a plain start lists a class, and only a data folder already there has anything to list.
    const bool scans = startup.Arguments.isEmpty() && QFileInfo(places.DataFolder).isDir();
    // With no arguments and an existing data folder, the ahead work scans the start class's
    // folder; otherwise it gets an empty folder and scans nothing.
    return std::make_unique<TStartupAhead>(places, scans ? ClassFolder(places.DataFolder, StartClassName())
                                                         : QString());
}

// Empty when there is no data parent folder, and GridPage's save hook then writes nothing; the
// file name is appended with no delimiter added.
QString GridWindowGeometryFile() {
    return Places.DataParentFolder.isEmpty()
               ? QString()
               : Places.DataParentFolder + QStringLiteral("grid-window.geometry");
}

// Shared by the status bar's first text and LoadFonts, so the fonts loaded early are the ones that
// text needs.
QString WelcomeLine() {
    return QStringLiteral("欢迎使用Pelnavi系统，欢迎加入官方QQ交流群：20110916");
}

// Emits Clicked only for a left button released inside the image, so pressing and then dragging
// off it sends no click.
void TImage::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit Clicked();
}

// The hooks are filled before any control exists because FormCreate and the pages call them.
// FormCreate runs last because it clicks LoadData, whose handler BindEvents connects.
TForm1::TForm1(const TStartup& startup, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      startup_(startup) {
    // The catalogue scan started by the creation handler reaches the controls through Form1.
    Form1 = this;
    // Tolerant mode accepts addresses that carry unencoded characters, such as the version text
    // that OpenHomePage appends.
    OpenAddress = [](const QString& address) {
        QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode));
    };
    OnlineTest = [] { return SystemReportsConnection(); };
    NetworkProbe = [](const QString& address) { return ProbeConnection(address); };
    ShowNotice = [](const QString& title, const QString& text) {
        QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok);
        box.exec();
    };
    // Read once, at construction; a later change to the variable has no effect.
    ProbeAddress = EnvironmentOr("PELNAVI_PROBE_URL", kDefaultProbeAddress);
    Now = [] { return ListingNow(); };

    CreateControls();
    BindEvents();
    SetTabOrder();
    // Only Exception and std::exception are caught here; any other throw from FormCreate leaves
    // the constructor.
    try {
        FormCreate();
    } catch (const Exception& error) {
        ShowCreationError(error.Message());
    } catch (const std::exception& error) {
        ShowCreationError(QString::fromLocal8Bit(error.what()));
    }
}

// Clears Form1 only while it still names this window, so destroying one window does not unset
// another that replaced it.
TForm1::~TForm1() {
    if (Form1 == this)
        Form1 = nullptr;
}

// Builds every control, then places and captions them from kLayout, then shows the pictures; the
// placement loop must follow all the Make calls because it finds each control by name.
void TForm1::CreateControls() {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromUtf8(kApplicationTitle));
    setFixedSize(624, 564);
    setFont(WindowFont(12));
    setAutoFillBackground(true);
    // Before the first setAccessibleName, as LoadFonts requires.
    LoadFonts();

    // Creation order is stacking order: a control created later lies above one created earlier.
    Image1 = Make<TImage>(this, "Image1");
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->setAccessibleName(QStringLiteral("Pelnavi系统"));

    Label5 = Make<QLabel>(this, "Label5");
    Button3 = Make<QPushButton>(this, "Button3");

    SB = Make<QStatusBar>(this, "SB");
    SB->setSizeGripEnabled(false);
    SB->setFont(QApplication::font("QStatusBar"));
    SBPanel0 = Make<QLabel>(SB, "SBPanel0");
    SBPanel0->setMinimumWidth(200);
    SB->addWidget(SBPanel0, 1); // the last panel runs to the bar's right end
    SBPanel0->setText(WelcomeLine() + QStringLiteral("   win7系统下请在非系统盘运行"));
    SB->setAccessibleName(QStringLiteral("状态"));

    PageControl1 = Make<QTabWidget>(this, "PageControl1");
    PageControl1->setDocumentMode(true); // tabs drawn flat
    auto* pageStyle = new PageControlStyle;
    pageStyle->setParent(PageControl1);
    PageControl1->setStyle(pageStyle);
    // Made without a parent; addTab gives ownership to the tab widget.
    TabSheet1 = Make<QWidget>(nullptr, "TabSheet1");
    PageControl1->addTab(TabSheet1, QStringLiteral("中国电视节目列表"));
    TVList = Make<TListBox>(TabSheet1, "TVList");
    UseTileBevel(TVList);
    TVList->setAccessibleName(QStringLiteral("频道列表"));
    TVListBox = Make<QPlainTextEdit>(TabSheet1, "TVListBox");
    TVListBox->setLineWrapMode(QPlainTextEdit::NoWrap);
    TVListBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    TVListBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    UseTileBevel(TVListBox);
    TVListBox->setTabChangesFocus(true);
    // Before anything asks for the memo's accessible interface.
    ListingMemo = new TListingMemo(TVListBox);
    TVListBox->setAccessibleName(QStringLiteral("节目单"));
    ComboBox_Class = Make<QComboBox>(TabSheet1, "ComboBox_Class");
    ComboBox_Class->setEditable(false);
    ComboBox_Class->addItems(CatalogueClassItems());
    // Set before BindEvents connects currentIndexChanged, so this choice calls no handler.
    ComboBox_Class->setCurrentIndex(kStartClassIndex);
    ComboBox_Class->setFont(WindowFont(16));
    // Red text on white in every role a combo box may draw its text or background with.
    QPalette classColours = ComboBox_Class->palette();
    classColours.setColor(QPalette::Text, Qt::red);
    classColours.setColor(QPalette::ButtonText, Qt::red);
    classColours.setColor(QPalette::WindowText, Qt::red);
    classColours.setColor(QPalette::Base, Qt::white);
    classColours.setColor(QPalette::Button, Qt::white);
    ComboBox_Class->setPalette(classColours);
    ComboBox_Class->setAccessibleName(QStringLiteral("频道分类"));

    TabSheet2 = Make<QWidget>(nullptr, "TabSheet2");
    PageControl1->addTab(TabSheet2, QStringLiteral("更新说明"));
    Memo1 = Make<QPlainTextEdit>(TabSheet2, "Memo1");
    // The layout keeps Memo1 filling its page at whatever size the tab widget gives it; Memo1 has
    // no entry in kLayout.
    auto* fillPage = new QVBoxLayout(TabSheet2);
    fillPage->setContentsMargins(0, 0, 0, 0);
    fillPage->addWidget(Memo1);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    UseTileBevel(Memo1);
    // Lines appear in array order, newest version first.
    for (const char* line : kChangeLog)
        Memo1->appendPlainText(QString::fromUtf8(line));
    Memo1->setTabChangesFocus(true);
    Memo1->setAccessibleName(QStringLiteral("更新说明"));
    TabSheet_OnAir = Make<QWidget>(nullptr, "TabSheet_OnAir");
    PageControl1->addTab(TabSheet_OnAir, QStringLiteral("正在播出"));
    // These four pages are built when first shown: the start pays nothing for them.
    TabSheet_Grid = Make<QWidget>(nullptr, "TabSheet_Grid");
    PageControl1->addTab(TabSheet_Grid, QStringLiteral("节目单"));
    TabSheet_Reminders = Make<QWidget>(nullptr, "TabSheet_Reminders");
    PageControl1->addTab(TabSheet_Reminders, QStringLiteral("提醒"));
    TabSheet_Sources = Make<QWidget>(nullptr, "TabSheet_Sources");
    PageControl1->addTab(TabSheet_Sources, QStringLiteral("节目源"));
    // Chosen before BindEvents connects currentChanged, so construction builds none of the lazy
    // pages.
    PageControl1->setCurrentIndex(0);
    ListingMark = new TListingMark(TVListBox);
    // Calls the form's Now at each call, so a hook replaced after construction is still used.
    ListingMark->Now = [this] { return Now(); };

    LoadData = Make<QPushButton>(this, "LoadData");
    filepathList = Make<TListBox>(this, "filepathList");
    TVFilepathList = Make<TListBox>(this, "TVFilepathList");
    Button1 = Make<QPushButton>(this, "Button1");
    Button_UpDate = Make<QPushButton>(this, "Button_UpDate");
    ProgressBar1 = Make<TProgressBar>(this, "ProgressBar1");
    ProgressBar1->setAccessibleName(QStringLiteral("下载进度"));

    PageControl2 = Make<QTabWidget>(this, "PageControl2");
    TabSheet4 = Make<QWidget>(nullptr, "TabSheet4");
    PageControl2->addTab(TabSheet4, QStringLiteral("数据更新"));
    Edit_Url = Make<QLineEdit>(TabSheet4, "Edit_Url");
    Edit_SaveFile = Make<QLineEdit>(TabSheet4, "Edit_SaveFile");
    Button_Download = Make<QPushButton>(TabSheet4, "Button_Download");
    Button_URAR = Make<QPushButton>(TabSheet4, "Button_URAR");

    Button_R = Make<QPushButton>(this, "Button_R");
    Edit_Ver = Make<QLineEdit>(this, "Edit_Ver");
    Edit_Ver->setFrame(false);
    Edit_Ver->setAccessibleName(QStringLiteral("Ver"));
    Button2 = Make<QPushButton>(this, "Button2");

    // The delays come from the start's timings; both timers get their OnTimer handlers only in
    // BindEvents.
    Timer_Load = new TTimer(startup_.Timings.ExtractionDelayMs, this);
    Timer_Load->setObjectName(QStringLiteral("Timer_Load"));
    Timer1 = new TTimer(startup_.Timings.DownloadDelayMs, this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    AutomaticUpdateTimer = new QTimer(this);
    AutomaticUpdateTimer->setObjectName(QStringLiteral("AutomaticUpdateTimer"));
    // Single-shot, so each start gives one timeout.
    AutomaticUpdateTimer->setSingleShot(true);

    for (const Placement& place : kLayout) {
        auto* widget = findChild<QWidget*>(QString::fromLatin1(place.name));
        widget->setGeometry(place.left, place.top, place.width, place.height);
        if (place.caption == nullptr)
            continue;
        const QString caption = QString::fromUtf8(place.caption);
        // A control of none of these three types keeps no caption.
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            button->setText(caption);
        else if (auto* label = qobject_cast<QLabel*>(widget))
            label->setText(caption);
        else if (auto* edit = qobject_cast<QLineEdit*>(widget))
            edit->setText(caption);
    }
    // Edit_Url has no caption in kLayout, so only this line sets its text.
    Edit_Url->setText(EnvironmentOr("PELNAVI_PACKAGE_URL", kDefaultPackageAddress));
    ShowPictures();
}

void TForm1::ShowPictures() {
    // Decoded on a thread while the controls were made, when the start began that.
    TStartupAhead* ahead = StartupAhead();
    // Each picture is taken from the ahead work once; without that work, it is decoded here the
    // same way.
    setWindowIcon(WindowIcon(ahead != nullptr ? ahead->TakeIconImages() : DecodeWindowIconImages()));
    Image1->setPixmap(QPixmap::fromImage(ahead != nullptr ? ahead->TakeBannerImage() : DecodeBannerImage()));
}

void TForm1::BindEvents() {
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(LoadData, &QPushButton::clicked, this, &TForm1::LoadDataClick);
    // A left click or a keyboard move of the selection shows the listing. A rescan that clears the
    // list while it has the focus, or a focus-in that makes a row current without selecting it,
    // calls the handler with no entry selected, which changes nothing.
    TVList->viewport()->installEventFilter(new LeftButtonOnly(TVList));
    connect(TVList, &TListBox::itemPressed, this, [this] { TVListClick(); });
    // Changes made while a mouse button is down are left to itemPressed, so a click is not handled
    // twice; this handler covers keyboard moves while the list has the focus.
    connect(TVList, &TListBox::currentRowChanged, this, [this] {
        if (TVList->hasFocus() && QApplication::mouseButtons() == Qt::NoButton)
            TVListClick();
    });
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Image1, &TImage::Clicked, this, &TForm1::Image1Click);
    connect(ComboBox_Class, &QComboBox::currentIndexChanged, this, &TForm1::ComboBox_ClassChange);
    connect(Button_UpDate, &QPushButton::clicked, this, &TForm1::Button_UpDateClick);
    connect(Button_Download, &QPushButton::clicked, this, &TForm1::Button_DownloadClick);
    connect(Button_URAR, &QPushButton::clicked, this, &TForm1::Button_URARClick);
    // The HTTP component's callbacks are plain functions, not signals, so lambdas forward them to
    // the handlers.
    IdHTTP1.OnWorkBegin = [this](TIdHTTP& sender, TWorkMode mode, int64_t max) {
        IdHTTP1WorkBegin(sender, mode, max);
    };
    IdHTTP1.OnWork = [this](TIdHTTP& sender, TWorkMode mode, int64_t count) {
        IdHTTP1Work(sender, mode, count);
    };
    IdHTTP1.OnWorkEnd = [this](TIdHTTP& sender, TWorkMode mode) { IdHTTP1WorkEnd(sender, mode); };
    Timer_Load->OnTimer = [this](TTimer&) { Timer_LoadTimer(); };
    connect(Button_R, &QPushButton::clicked, this, &TForm1::Button_RClick);
    Timer1->OnTimer = [this](TTimer&) { Timer1Timer(); };
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    // One filter serves every push button found now, those on PageControl2's page included;
    // buttons on pages built later do not get it.
    auto* enterClicks = new EnterClicksButton(this);
    for (QPushButton* button : findChildren<QPushButton*>())
        button->installEventFilter(enterClicks);
    // Builds each lazy page the first time it becomes current; on later switches, OnAirPage and
    // GridPage return the page they already made.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] {
        if (PageControl1->currentWidget() == TabSheet_OnAir)
            OnAirPage();
        else if (PageControl1->currentWidget() == TabSheet_Sources)
            SourcesPage();
        else if (PageControl1->currentWidget() == TabSheet_Grid)
            GridPage();
        else if (PageControl1->currentWidget() == TabSheet_Reminders)
            RemindersPage();
    });
    connect(AutomaticUpdateTimer, &QTimer::timeout, this, &TForm1::AutomaticUpdateTick);
}

// Made once and kept. IsFavourite is set only if Favourites existed when the page was built.
TOnAirPage* TForm1::OnAirPage() {
    if (onAirPage_ != nullptr)
        return onAirPage_;
    onAirPage_ = new TOnAirPage(TabSheet_OnAir);
    onAirPage_->setGeometry(0, 0, 616, 361);
    onAirPage_->DataFolder = [] { return DataFolder(); };
    onAirPage_->Now = [this] { return Now(); };
    if (Favourites != nullptr)
        onAirPage_->IsFavourite = [this](const QString& name) { return Favourites->Contains(name); };
    connect(onAirPage_, &TOnAirPage::ChannelChosen, this, &TForm1::OpenChannel);
    connect(onAirPage_, &TOnAirPage::ReminderAsked, this, &TForm1::RemindOf);
    connect(onAirPage_, &TOnAirPage::FavouriteToggled, this, &TForm1::ToggleFavourite);
    // Made into a page already on screen, it shows (and reads the listings) at once.
    onAirPage_->show();
    return onAirPage_;
}

// Made once and kept. The geometry hooks recompute the file name from Places at each call.
TGridPage* TForm1::GridPage() {
    if (gridPage_ != nullptr)
        return gridPage_;
    gridPage_ = new TGridPage(TabSheet_Grid);
    gridPage_->setGeometry(0, 0, 616, 361);
    gridPage_->Model->DataFolder = [] { return DataFolder(); };
    gridPage_->Model->Now = [this] { return Now(); };
    gridPage_->LoadWindowGeometry = [] { return ReadGeometryFile(GridWindowGeometryFile()); };
    // Recomputes the name, so nothing is written when Places has no data parent folder.
    gridPage_->SaveWindowGeometry = [](const QByteArray& geometry) {
        if (!GridWindowGeometryFile().isEmpty())
            WriteGeometryFile(GridWindowGeometryFile(), geometry);
    };
    connect(gridPage_, &TGridPage::ListingAsked, this, &TForm1::OpenProgramme);
    connect(gridPage_, &TGridPage::ReminderAsked, this, &TForm1::RemindOf);
    connect(gridPage_, &TGridPage::FavouriteToggled, this, &TForm1::ToggleFavourite);
    if (Favourites != nullptr)
        gridPage_->Model->IsFavourite = [this](const QString& name) { return Favourites->Contains(name); };
    // Made into a page already on screen, it shows at once.
    gridPage_->show();
    return gridPage_;
}

void TForm1::SetTabOrder() {
    // The focus cycle, worker controls included, in the order the keyboard user expects.
    // A page control takes the focus through its tab bar; both stand together in the chain.
    const QList<QWidget*> order = {Button3,
                                   PageControl1,
                                   PageControl1->tabBar(),
                                   TVList,
                                   TVListBox,
                                   ComboBox_Class,
                                   Memo1,
                                   LoadData,
                                   filepathList,
                                   TVFilepathList,
                                   Button1,
                                   Button_UpDate,
                                   PageControl2,
                                   PageControl2->tabBar(),
                                   Edit_Url,
                                   Edit_SaveFile,
                                   Button_Download,
                                   Button_URAR,
                                   Button_R,
                                   Edit_Ver,
                                   Button2};
    // Links each widget to the next: the 21 entries give 20 links, and the chain ends at Button2.
    for (qsizetype i = 0; i + 1 < order.size(); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);
}

// Centres and focuses only on the first show, so a later hide and show keeps the user's position
// and focus.
void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (focusPlaced_)
        return;
    focusPlaced_ = true;
    // With no primary screen, the window keeps its position. For example, a 1920 by 1040 available
    // area at the origin has its centre at (959, 519), which puts the 624 by 564 window at (647,
    // 237).
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        move(available.center() - QPoint(width() / 2, height() / 2));
    }
    Button3->setFocus(Qt::ActiveWindowFocusReason);
}

// Appends a full stop to the message.
void TForm1::ShowCreationError(const QString& message) {
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kApplicationTitle), message + u'.',
                    QMessageBox::Ok);
    box.exec();
}

// Sets AppPath and Places first because every later step, and the pages' DataFolder hook, reads
// them.
void TForm1::FormCreate() {
    AppPath = DirectoryWithDelimiter(startup_.ExecutablePath);
    Places = PlacesFor(startup_.Mode, AppPath, startup_.SystemArchiveLibrary);
    LoadSources();
    LoadReminders();
    // Appends the version text that kLayout put in Edit_Ver.
    setWindowTitle(windowTitle() + Edit_Ver->text());
    // An installed program's icon is the theme's, which the user's icon theme may restyle.
    if (Places.Mode == ProgramMode::Installed)
        setWindowIcon(QIcon::fromTheme(QString::fromUtf8(kApplicationId), windowIcon()));
    PrepareDataFolder(Places);
    // An installed program uses the system's library when there is one, and never writes into the
    // working directory.
    if (!Places.LibraryCopy.isEmpty() &&
        (StartupAhead() == nullptr || !StartupAhead()->FinishLibraryCopy(Places)))
        WriteLibraryCopy(Places);
    // Any argument skips the scan and the shortcut. Only -up, in any ASCII case, such as -UP,
    // starts the update timer.
    if (!startup_.Arguments.isEmpty()) {
        for (const QString& argument : startup_.Arguments) {
            if (AsciiLowered(argument) == u"-up") {
                ReportStatus(QStringLiteral("请稍后正在更新数据."));
                Timer1->SetEnabled(true);
            }
        }
        return;
    }
    try {
        // click() runs LoadDataClick at once through the connected signal, so its exceptions land
        // in this catch.
        LoadData->click();
        // An installed program has its menu entry instead.
        if (Places.DesktopShortcut)
            CreateShortcut(startup_.ExecutablePath, QStringLiteral("Pelnavi"), QString(), -1);
    } catch (...) {
        // A failed scan or shortcut must not keep the window from opening.
        qCWarning(lcStartup).noquote() << "start-up scan stopped:" << CurrentExceptionMessage();
    }
}

void TForm1::Button3Click() {
    close();
}

void TForm1::OpenHomePage() {
    // Appends the version text shown in Edit_Ver to the query.
    OpenAddress(kSite + QStringLiteral("/?qq=zorq") + Edit_Ver->text());
}

void TForm1::Button2Click() {
    OpenHomePage();
}

void TForm1::Image1Click() {
    OpenHomePage();
}

void TForm1::Button1Click() {
    OpenAddress(kSite + QStringLiteral("/Data/Pelnavi/?qq=zorq") + Edit_Ver->text());
}

// Requires Form1 to be set. The memo gets the panel's text after it is set, so both show the same
// line.
void ReportStatus(const QString& text) {
    Form1->SBPanel0->setText(text);
    Form1->TVListBox->appendPlainText(Form1->SBPanel0->text());
}
