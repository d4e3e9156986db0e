/*
 * Gives each UI test a temporary root with app, work and home folders, and points HOME and the XDG
 * variables at it, so the window writes only there. Start builds one TForm1 at a time from a
 * TStartup, optionally with the start's work begun ahead, and StartAt adds a clock the test
 * controls. TearDown destroys the window before restoring the working folder and the environment.
 * Free helpers read memo lines, answer modal boxes and log status lines with times.
 */
#include "tests/ui/WindowFixture.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTimer>

#include <cstdlib>
#include <unistd.h>

void WindowFixture::SetUp() {
    ASSERT_TRUE(root_.isValid());
    QDir root(root_.path());
    ASSERT_TRUE(root.mkpath(QStringLiteral("app")));
    ASSERT_TRUE(root.mkpath(QStringLiteral("work")));
    ASSERT_TRUE(root.mkpath(QStringLiteral("home/Desktop")));
    ASSERT_TRUE(root.mkpath(QStringLiteral("home/.config")));
    // Creates an empty file at the executable path, so paths derived from it exist.
    QFile executable(ExecutablePath());
    ASSERT_TRUE(executable.open(QIODevice::WriteOnly));
    executable.close();
    QFile userDirs(root_.path() + QStringLiteral("/home/.config/user-dirs.dirs"));
    ASSERT_TRUE(userDirs.open(QIODevice::WriteOnly));
    // Makes the desktop folder resolve to home/Desktop, where the tests look for the shortcut.
    userDirs.write("XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n");
    userDirs.close();

    previousWorkingFolder_ = QDir::currentPath();
    home_.emplace("HOME", QFile::encodeName(root_.path() + QStringLiteral("/home")));
    config_.emplace("XDG_CONFIG_HOME", QFile::encodeName(root_.path() + QStringLiteral("/home/.config")));
    // nullopt unsets the variable, so the data and cache folders fall back to the defaults below
    // the temporary home.
    data_.emplace("XDG_DATA_HOME", std::nullopt); // the defaults below the temporary home
    cache_.emplace("XDG_CACHE_HOME", std::nullopt);
    ASSERT_TRUE(QDir::setCurrent(WorkingFolder()));
}

void WindowFixture::TearDown() {
    // The window goes first, then the ahead work it may point to, then folder and environment in
    // reverse order of SetUp.
    form_.reset();
    ahead_.reset();
    QDir::setCurrent(previousWorkingFolder_);
    cache_.reset();
    data_.reset();
    config_.reset();
    home_.reset();
}

TForm1& WindowFixture::Start(const QStringList& arguments) {
    // form_ is reset before ahead_ because the old window may still hold startup.Ahead.
    form_.reset(); // one window at a time, as in the program
    ahead_.reset();
    TStartup startup{ExecutablePath(), arguments, mode, systemLibrary, timings};
    if (workAhead) {
        ahead_ = BeginStartWork(startup);
        startup.Ahead = ahead_.get();
    }
    form_ = std::make_unique<TForm1>(startup);
    form_->OpenAddress = [this](const QString& address) { opened << address; };
    return *form_;
}

TForm1& WindowFixture::StartAt(const QDateTime& now) {
    TForm1& window = Start();
    // The lambda reads now_ on each call, so tests move the clock by assigning now_. The clock
    // applies only after construction.
    window.Now = [this] { return now_; };
    now_ = now;
    window.show();
    QApplication::setActiveWindow(&window);
    return window;
}

void WindowFixture::WriteDataFile(const QString& relativePath, const QByteArray& content) {
    const QString path = DataFolder() + relativePath;
    // Creates the parent folders of the file first.
    ASSERT_TRUE(QDir().mkpath(path.left(path.lastIndexOf(u'/'))));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(content), content.size());
}

QStringList MemoLines(const QPlainTextEdit* memo) {
    const QString text = memo->toPlainText();
    // An empty memo gives an empty list rather than one empty line, which split alone would
    // return.
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}

QString LineAt(QTextCursor cursor) {
    cursor.movePosition(QTextCursor::StartOfLine);
    cursor.movePosition(QTextCursor::EndOfLine, QTextCursor::KeepAnchor);
    return cursor.selectedText();
}

void AnswerNextModalBox(ModalBoxRecord& record) {
    // Polls every 20 ms, because the box blocks inside the caller's next call. The timer keeps
    // running until a message box is active, then records it, accepts it and deletes itself;
    // record must outlive that moment.
    auto* poll = new QTimer(qApp);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, &record] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        record.title = box->windowTitle();
        record.text = box->text();
        record.icon = box->icon();
        record.seen = true;
        box->accept();
        poll->stop();
        poll->deleteLater();
    });
    poll->start();
}

// Records a line and its elapsed milliseconds only when the memo grows, and only its last line, so
// several lines added in one change log once. shown_ follows shrinking too.
StatusLog::StatusLog(TForm1& window) {
    clock_.start();
    QPlainTextEdit* memo = window.TVListBox;
    QObject::connect(memo, &QPlainTextEdit::textChanged, memo, [this, memo] {
        const QStringList now = MemoLines(memo);
        if (now.size() > shown_ && !now.isEmpty()) {
            lines << now.last();
            times << clock_.elapsed();
            if (onLine)
                onLine(now.last());
        }
        shown_ = now.size();
    });
}

// Time of the first matching line, or -1 when it never appeared.
qint64 StatusLog::TimeOf(const QString& line) const {
    const qsizetype index = lines.indexOf(line);
    return index < 0 ? -1 : times[index];
}
