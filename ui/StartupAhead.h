#pragma once

// Work of the window's start that needs no widget, begun on threads of its own as soon as the
// application object exists, so that it runs while the window builds its controls: the pictures'
// decoding, the archive library's copy, the first class's scan, and the connection to the session
// bus that the accessibility bridge makes the first time a control is named.

#include "catalogue/CatalogueWalk.h"
#include "platform/ProgramPlaces.h"

#include <QImage>
#include <QList>
#include <QString>

#include <exception>
#include <future>
#include <optional>

// The window icon's sizes, decoded into the format of a pixmap with an alpha channel.
QList<QImage> DecodeWindowIconImages();

// The banner, decoded into the format of an opaque pixmap.
QImage DecodeBannerImage();

// Writes the archive library's copy where `places` keeps it, making its folder; throws as the write
// fails.
void WriteLibraryCopy(const ProgramPlaces& places);

// A scan of a class folder: what it found, and the failure that ended it early, if any.
struct CatalogueScan {
    CatalogueEntries entries;
    std::exception_ptr failure;
};

// Walks a class folder as the window's scan does, with the data folder's feed names.
CatalogueScan ScanCatalogueFolder(const QString& dataFolder, const QString& folder);

class TStartupAhead final {
public:
    // Begins the work for a window that keeps what `places` says; `scanFolder` is the class folder
    // the window lists first, or empty when it lists none at its start.
    TStartupAhead(const ProgramPlaces& places, const QString& scanFolder);
    // Waits for what is still running.
    ~TStartupAhead();
    TStartupAhead(const TStartupAhead&) = delete;
    TStartupAhead& operator=(const TStartupAhead&) = delete;

    QList<QImage> TakeIconImages();
    QImage TakeBannerImage();
    // Waits for the library's copy when it was begun for these places (and begins nothing
    // otherwise: returns false); throws as WriteLibraryCopy does.
    bool FinishLibraryCopy(const ProgramPlaces& places);
    // The scan of `folder`, once, when it is the one begun.
    std::optional<CatalogueScan> TakeScan(const QString& folder);

private:
    void DecodeAndConnect();
    void ScanAndWrite();

    ProgramPlaces places_;
    QString scanFolder_;
    // The pieces' results, each set by the thread that does it.
    std::promise<QList<QImage>> iconPromise_;
    std::promise<QImage> bannerPromise_;
    std::promise<void> libraryPromise_;
    std::promise<CatalogueScan> scanPromise_;
    std::future<QList<QImage>> iconImages_ = iconPromise_.get_future();
    std::future<QImage> bannerImage_ = bannerPromise_.get_future();
    std::future<void> libraryCopy_;
    std::future<CatalogueScan> scan_;
    std::future<void> pictures_;
    std::future<void> files_;
};
