// The window's reminders: the page "提醒", reminders and favourites set on the other pages, the
// alerts, and the reminders that follow their programmes after an update.
#include "ui/Unit1.h"

#include "reminders/ReminderPlan.h"
#include "ui/GuideReading.h"
#include "ui/RemindersPage.h"

#include <QVBoxLayout>

// Empty until the places give a data parent folder; the file name is appended directly, with no
// separator added here.
QString RemindersFile() {
    return Places.DataParentFolder.isEmpty()
               ? QString()
               : Places.DataParentFolder + QString::fromUtf16(kRemindersFileName);
}

// The settings file must already exist. The alerts hold the store, so they are made after it, and
// they are connected before the first Check so that an alert it raises can open its programme.
void TForm1::LoadReminders() {
    reminderStore_ = std::make_unique<ReminderStore>(RemindersFile());
    Reminders = reminderStore_.get();
    favouriteChannels_ = std::make_unique<FavouriteChannels>(*settingsFile_);
    Favourites = favouriteChannels_.get();
    ReminderAlerts = new TReminderAlerts(*Reminders, this, this);
    ReminderAlerts->Now = [this] { return Now(); };
    connect(ReminderAlerts, &TReminderAlerts::ProgrammeAsked, this, &TForm1::OpenProgramme);
    // Reminders whose time passed while the program was not running become "已错过" now.
    ReminderAlerts->Check();
}

// Stays null while the reminders are not loaded; after that, every call returns the one page,
// built on the shared guide reader.
TRemindersPage* TForm1::RemindersPage() {
    if (remindersPage_ != nullptr || Reminders == nullptr)
        return remindersPage_;
    remindersPage_ = new TRemindersPage(*Reminders, *settingsFile_, *GuideReader(), TabSheet_Reminders);
    remindersPage_->Now = [this] { return Now(); };
    remindersPage_->ChannelKey = [this](const QString& name) { return channelKeys_.KeyOf(name); };
    auto* fill = new QVBoxLayout(TabSheet_Reminders);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(remindersPage_);
    connect(remindersPage_, &TRemindersPage::ProgrammeAsked, this, &TForm1::OpenProgramme);
    return remindersPage_;
}

// Each finished read of the guide reaches GuideRead, which acts only on reads that FollowReminders
// asked for.
TGuideReader* TForm1::GuideReader() {
    if (guideReader_ == nullptr) {
        guideReader_ = new TGuideReader(this);
        guideReader_->DataFolder = [] { return DataFolder(); };
        guideReader_->Now = [this] { return Now(); };
        connect(guideReader_, &TGuideReader::Read, this, &TForm1::GuideRead);
    }
    return guideReader_;
}

// Only the page's programme details are kept; the id, channel key, lead and state are set here.
void TForm1::RemindOf(Reminder programme) {
    if (Reminders == nullptr)
        return;
    programme.id = NewReminderId();
    programme.channelKey = channelKeys_.KeyOf(programme.channel);
    programme.lead = DefaultReminderLead(*settingsFile_);
    programme.state = ReminderState::Waiting;
    // Copied because the move below leaves programme emptied.
    const QString title = programme.title;
    Reminders->Add(std::move(programme));
    SBPanel0->setText(QStringLiteral("已设置提醒：") + title);
}

void TForm1::ToggleFavourite(const QString& channelName) {
    if (Favourites == nullptr)
        return;
    Favourites->Toggle(channelName);
    if (onAirPage_ != nullptr)
        onAirPage_->FavouritesChanged();
    if (gridPage_ != nullptr)
        gridPage_->FavouritesChanged();
}

void TForm1::FollowReminders() {
    if (Reminders == nullptr || (Reminders->Reminders().isEmpty() && Reminders->Followed().isEmpty()))
        return;
    // GuideRead acts only while this flag is set.
    followAfterReading_ = true;
    GuideReader()->Refresh();
}

void TForm1::GuideRead() {
    if (!followAfterReading_)
        return;
    // Cleared first, so a later read that nobody asked for changes nothing.
    followAfterReading_ = false;
    const GuideReading& reading = *guideReader_->Last();
    const QDateTime now = Now();
    QList<Reminder> reminders = Reminders->Reminders();
    bool changed = FollowSchedule(reminders, *reading.guide, now, channelKeys_);
    QList<FollowedShow> followed = Reminders->Followed();
    if (reading.search) {
        const int lead = DefaultReminderLead(*settingsFile_);
        // reminders grows inside the loop, so each show is planned against the reminders already
        // made for the shows before it.
        for (FollowedShow& show : followed) {
            const QList<Reminder> made =
                AutomaticReminders(show, AiringsOf(show, *reading.search, now, channelKeys_), *reading.guide,
                                   reminders, lead, now, channelKeys_);
            reminders += made;
            changed = changed || !made.isEmpty();
        }
    }
    // The store is written only when some reminder moved or was added.
    if (!changed)
        return;
    Reminders->SetFollowed(std::move(followed));
    Reminders->SetReminders(std::move(reminders));
}
