#include "ui/StartupAhead.h"

#include "archive/Unit_sevenzip.h"
#include "catalogue/FeedListingIndex.h"
#include "ui/JpegImage.h"

#include <QDBusConnection>
#include <QFile>
#include <QImageReader>

namespace {

// Connects this process to the session bus, as the accessibility bridge will: its first named
// control then finds the connection made instead of waiting for it.
void ConnectSessionBus() {
    [[maybe_unused]] const bool connected = QDBusConnection::sessionBus().isConnected();
}

// The formats a picture is kept in on the screen: an image handed over in them becomes a pixmap
// without a conversion, so a thread can do that work too.
constexpr QImage::Format kPixmapFormat = QImage::Format_RGB32;
constexpr QImage::Format kPixmapFormatWithAlpha = QImage::Format_ARGB32_Premultiplied;

template <typename Result> Result Take(std::future<Result>& future) {
    return future.valid() ? future.get() : Result();
}

} // namespace

QList<QImage> DecodeWindowIconImages() {
    QList<QImage> images;
    for (int size : {16, 24, 32, 48, 64, 128}) {
        // Read as PNG, which they are: a reader left to guess the format loads and asks every image
        // plugin first, which costs the start more than decoding all six.
        QImageReader reader(QStringLiteral(":/icon/tv-%1.png").arg(size), "png");
        reader.setAutoDetectImageFormat(false);
        QImage image = reader.read();
        if (!image.isNull())
            images.append(std::move(image).convertToFormat(kPixmapFormatWithAlpha));
    }
    return images;
}

QImage DecodeBannerImage() {
    QFile banner(QStringLiteral(":/banner.jpg"));
    return banner.open(QIODevice::ReadOnly) ? DecodeJpeg(banner.readAll()).convertToFormat(kPixmapFormat)
                                            : QImage();
}

void WriteLibraryCopy(const ProgramPlaces& places) {
    PrepareLibraryCopyFolder(places);
    ExtractResourceToFile(QStringLiteral("7z"), QStringLiteral("dll"), places.LibraryCopy);
}

CatalogueScan ScanCatalogueFolder(const QString& dataFolder, const QString& folder) {
    CatalogueCollector collector;
    CatalogueScan scan;
    try {
        // Listings that feeds gave go by their channels' own names.
        const FeedListingNames feedNames = FeedListingNames::Load(dataFolder);
        WalkCatalogue(folder, collector, WalkScope::FollowLinks, &feedNames);
    } catch (...) {
        scan.failure = std::current_exception();
    }
    scan.entries = collector.TakeEntries();
    return scan;
}

TStartupAhead::TStartupAhead(const ProgramPlaces& places, const QString& scanFolder)
    : places_(places), scanFolder_(scanFolder) {
    if (!places_.LibraryCopy.isEmpty())
        libraryCopy_ = libraryPromise_.get_future();
    if (!scanFolder_.isEmpty())
        scan_ = scanPromise_.get_future();
    // Two threads: beside the window's own, a second one is all that a machine with two processors
    // runs at once, and each thread more costs its start and its memory arena. One decodes the
    // pictures and then connects to the bus, which the window needs later; the other scans, the
    // longest piece, and then writes the library's copy.
    pictures_ = std::async(std::launch::async, [this] { DecodeAndConnect(); });
    files_ = std::async(std::launch::async, [this] { ScanAndWrite(); });
}

TStartupAhead::~TStartupAhead() {
    if (files_.valid())
        files_.wait();
    if (pictures_.valid())
        pictures_.wait();
}

void TStartupAhead::DecodeAndConnect() {
    iconPromise_.set_value(DecodeWindowIconImages());
    bannerPromise_.set_value(DecodeBannerImage());
    ConnectSessionBus();
}

void TStartupAhead::ScanAndWrite() {
    // The places and the folder, not the futures, which the window's thread takes meanwhile.
    if (!scanFolder_.isEmpty())
        scanPromise_.set_value(ScanCatalogueFolder(places_.DataFolder, scanFolder_));
    if (!places_.LibraryCopy.isEmpty()) {
        try {
            WriteLibraryCopy(places_);
            libraryPromise_.set_value();
        } catch (...) {
            libraryPromise_.set_exception(std::current_exception());
        }
    }
}

QList<QImage> TStartupAhead::TakeIconImages() {
    return Take(iconImages_);
}

QImage TStartupAhead::TakeBannerImage() {
    return Take(bannerImage_);
}

bool TStartupAhead::FinishLibraryCopy(const ProgramPlaces& places) {
    if (!libraryCopy_.valid() || places.LibraryCopy != places_.LibraryCopy)
        return false;
    libraryCopy_.get();
    return true;
}

std::optional<CatalogueScan> TStartupAhead::TakeScan(const QString& folder) {
    if (!scan_.valid() || folder != scanFolder_)
        return std::nullopt;
    return scan_.get();
}
