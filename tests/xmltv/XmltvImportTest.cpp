/*
 * Tests the XMLTV import from end to end. Feed bytes reach the code through a QIODevice:
 * ImportXmltvFeed writes one listing file per channel below a data folder and returns what it
 * wrote, while ReadXmltvFeed only returns the parsed channels and programmes. The cases cover
 * declared and marked encodings, gzip, bytes that arrive one at a time, hostile or oversized
 * feeds, entities, the programme sort that spills to disk, pumping and aborts, file names and time
 * offsets. Throughout, an import that is refused or aborted must leave the data folder as it was.
 * The one test that raises the global abort request clears it through a scope guard on every exit.
 */
#include "xmltv/XmltvImport.h"

#include "catalogue/ListingFile.h"
#include "platform/AbortRequest.h"
#include "platform/Exception.h"
#include "tests/support/EncodeGbk.h"
#include "tests/support/QtPrinters.h"
#include "tests/xmltv/Gzip.h"
#include "tests/xmltv/ImportFiles.h"
#include "xmltv/ListingText.h"

#include <QBuffer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Wraps the bytes in an open read-only QBuffer. The limit defaults to kMaxFeedBytes; the gzip-bomb
// case passes a lower one.
QList<ImportedListing> Import(const QByteArray& feed, const QString& dataFolder,
                              qint64 limit = kMaxFeedBytes) {
    QBuffer buffer;
    buffer.setData(feed);
    buffer.open(QIODevice::ReadOnly);
    return ImportXmltvFeed(buffer, dataFolder, limit);
}

// Two channels; programmes out of order, a second language, a sub-title, seconds, a title with a
// line break and a "/" at UTC (07:00 the next day in Beijing), a programme of a channel never
// declared, one without a start.
const char16_t kFeed[] =
    u"<tv generator-info-name=\"test\">\n"
    u"  <channel id=\"cctv1.cn\"><display-name lang=\"en\">CCTV-1</display-name>"
    u"<display-name lang=\"zh\">ZORQ-1 中央</display-name></channel>\n"
    u"  <channel id=\"ahtv.cn\"><display-name>安徽卫视</display-name><icon src=\"x.png\"/></channel>\n"
    u"  <programme start=\"20261211060000 +0800\" stop=\"20261211090000 +0800\" channel=\"cctv1.cn\">"
    u"<title lang=\"en\">Morning News</title><title lang=\"zh\">朝闻天下</title></programme>\n"
    u"  <programme start=\"20261210190000 +0800\" channel=\"cctv1.cn\"><title>新闻联播</title>"
    u"<desc>每日新闻</desc></programme>\n"
    u"  <programme start=\"20261210193015 +0800\" channel=\"cctv1.cn\"><title>电视剧</title>"
    u"<sub-title>山海情长(12)</sub-title></programme>\n"
    u"  <programme start=\"202612102300 +0000\" "
    u"channel=\"cctv1.cn\"><title>晚间\n新闻\tA/B</title></programme>\n"
    u"  <programme start=\"20261210190000 +0800\" channel=\"nobody\"><title>无主节目</title></programme>\n"
    u"  <programme channel=\"ahtv.cn\"><title>没有开始时间</title></programme>\n"
    u"</tv>\n";

// Expected text of the first channel's listing. Its lang=zh display name heads it, and the
// programmes come in time order although the feed lists them out of order. The zh title wins over
// the en one, seconds appear only when they are not zero (19:30:15), and a sub-title follows the
// title after a full-width colon. The start 23:00 +0000 shows as 07:00 on the next day, with its
// line break and tab turned into spaces.
const char16_t kCctv1Text[] = u"ZORQ-1 中央 一周节目预告\r\n"
                              u"\r\n"
                              u"2026-12-10 星期四\r\n"
                              u"19:00 新闻联播\r\n"
                              u"19:30:15 电视剧：山海情长(12)\r\n"
                              u"\r\n"
                              u"2026-12-11 星期五\r\n"
                              u"06:00 朝闻天下\r\n"
                              u"07:00 晚间 新闻 A/B\r\n";

// The listing file is UTF-8 with a byte-order mark and CRLF line ends, and comparisons against it
// check every byte.
QByteArray Cctv1Listing() {
    return "\xEF\xBB\xBF" + U(kCctv1Text).toUtf8();
}

TEST(ImportXmltvFeed, WritesListingsInThePackagesShape) {
    QTemporaryDir root;
    const QString data = root.filePath("ZORQListTemp");
    const QList<ImportedListing> listings = Import(U(kFeed).toUtf8(), data);
    // Only the two declared channels give listings; the programme whose channel id was never
    // declared is dropped.
    ASSERT_EQ(listings.size(), 2);
    EXPECT_EQ(listings[0].classFolder, U(u"央视频道"));
    EXPECT_EQ(listings[0].fileName, U(u"01.txt"));
    EXPECT_EQ(listings[1].classFolder, U(u"地方频道"));
    EXPECT_EQ(listings[1].fileName, U(u"安徽卫视.txt"));
    EXPECT_EQ(ReadFile(data + U(u"/央视频道/01.txt")), Cctv1Listing());
    // The second channel's listing holds only its title line and an empty line, because its one
    // programme has no start and is left out.
    EXPECT_EQ(DecodeListing(ReadFile(data + U(u"/地方频道/安徽卫视.txt"))),
              (QStringList{U(u"安徽卫视 一周节目预告"), {}}));
    // Besides the listings, the import writes two map files and an index at the top of the data
    // folder.
    EXPECT_EQ(FilesBelow(data),
              (QStringList{U(u"channel-aliases.map"), U(u"channel-classes.map"), U(u"feed-listings.index"),
                           U(u"地方频道/安徽卫视.txt"), U(u"央视频道/01.txt")}));
}

TEST(ImportXmltvFeed, EncodingsAndCompression) {
    const QString body = U(kFeed);
    // Each case puts the declaration with its own label in front of the same body, so every case
    // must yield the same first listing.
    const QString declared = u"<?xml version=\"1.0\" encoding=\"%1\"?>\n"_qs;
    // UTF-16 little-endian built by hand: the FF FE mark, then the low byte of each code unit
    // before its high byte.
    QByteArray utf16("\xFF\xFE");
    const QString withDeclaration = declared.arg(u"UTF-16") + body;
    for (QChar unit : withDeclaration)
        utf16.append(static_cast<char>(unit.unicode() & 0xFF)).append(static_cast<char>(unit.unicode() >> 8));
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"UTF-8 with its declaration and mark", "\xEF\xBB\xBF" + (declared.arg(u"UTF-8") + body).toUtf8()},
        {"GBK with its declaration", EncodeGbk(declared.arg(u"GBK") + body)},
        {"GB2312 with its declaration, gzip", Gzip(EncodeGbk(declared.arg(u"gb2312") + body))},
        {"UTF-16 with its mark", utf16},
        {"gzip", Gzip(body.toUtf8())},
    };
    // Each case gets a fresh folder, so files left by one case cannot satisfy the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir root;
        // The last case has neither declaration nor mark, so after inflating, the reader must take
        // the bytes as UTF-8.
        ASSERT_NO_THROW(Import(c.bytes, root.path()));
        EXPECT_EQ(ReadFile(root.filePath(U(u"央视频道/01.txt"))), Cctv1Listing());
    }
}

// A sequential device that hands out one byte at a time: every character of several bytes arrives
// in pieces.
class Trickle final : public QIODevice {
public:
    // Opens itself read-only when constructed, so it can be handed straight to the import.
    explicit Trickle(QByteArray bytes) : bytes_(std::move(bytes)) { open(QIODevice::ReadOnly); }
    // Being sequential, the device offers no size and no seeking back, and the reader must work
    // from the stream alone.
    bool isSequential() const override { return true; }
    // Counts the bytes not yet handed out plus any that QIODevice already holds in its own buffer
    // after reading ahead through readData.
    qint64 bytesAvailable() const override { return bytes_.size() - at_ + QIODevice::bytesAvailable(); }

protected:
    // Hands over one byte per call whatever size is asked: -1 once every byte is out, 0 for a
    // zero-size read, otherwise 1. A two-byte GBK character therefore takes two calls.
    qint64 readData(char* data, qint64 size) override {
        if (at_ >= bytes_.size() || size == 0)
            return at_ >= bytes_.size() ? -1 : 0;
        *data = bytes_[at_++];
        return 1;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray bytes_;
    // Index of the next byte to hand out; readData moves it forward by one.
    qsizetype at_ = 0;
};

// The declaration names GBK, and every two-byte character arrives split across two reads, so the
// decoder must carry a partial character from one read to the next.
TEST(ImportXmltvFeed, GbkCharactersSplitBetweenReads) {
    Trickle feed(EncodeGbk(u"<?xml version=\"1.0\" encoding=\"GBK\"?>\n"_qs + U(kFeed)));
    QTemporaryDir root;
    ImportXmltvFeed(feed, root.path());
    EXPECT_EQ(ReadFile(root.filePath(U(u"央视频道/01.txt"))), Cctv1Listing());
}

TEST(ImportXmltvFeed, Gb18030FeedsKeepTheirFourByteCharactersAndTheEuroSign) {
    const QString tibetan = U(u"བོད་ལྗོངས་");
    const QString uyghur = U(u"شىنجاڭ تېلېۋىزىيەسى");
    const QByteArray bytes =
        EncodeIn("GB18030", u"<?xml version=\"1.0\" encoding=\"GB18030\"?>\n<tv>"
                            u"<channel id=\"xz\"><display-name>%1</display-name></channel>"
                            u"<channel id=\"xj\"><display-name>%2</display-name></channel>"
                            u"<programme start=\"20261210190000 +0800\" channel=\"xz\">"
                            u"<title>欧元€汇率 新闻</title></programme>"
                            u"<programme start=\"20261210200000 +0800\" channel=\"xj\">"
                            u"<title>%2</title></programme></tv>"_qs.arg(tibetan, uyghur));
    // The encoded euro sign must be present; otherwise the title check below would prove nothing
    // about it.
    ASSERT_TRUE(bytes.contains("\xA2\xE3")) << "the euro sign of GB18030";
    // Each pass reads the same bytes, once from a QBuffer holding all of them and once from a
    // Trickle, and both must give identical listings.
    for (const bool trickle : {false, true}) {
        SCOPED_TRACE(trickle ? "one byte at a time" : "whole");
        QTemporaryDir root;
        QBuffer whole;
        whole.setData(bytes);
        whole.open(QIODevice::ReadOnly);
        Trickle pieces(bytes);
        // The cast gives both branches of the conditional the common type QIODevice&.
        ImportXmltvFeed(trickle ? static_cast<QIODevice&>(pieces) : whole, root.path());
        // Both channels land in one class folder under their display names, and the title keeps
        // its euro sign.
        EXPECT_EQ(
            DecodeListing(ReadFile(root.filePath(U(u"数字频道/") + tibetan + u".txt"_qs))),
            (QStringList{
                tibetan + U(u" 一周节目预告"), {}, U(u"2026-12-10 星期四"), U(u"19:00 欧元€汇率 新闻")}));
        EXPECT_EQ(
            DecodeListing(ReadFile(root.filePath(U(u"数字频道/") + uyghur + u".txt"_qs))),
            (QStringList{uyghur + U(u" 一周节目预告"), {}, U(u"2026-12-10 星期四"), U(u"20:00 ") + uyghur}));
    }
}

// Nine entity levels, each standing for ten references to the level below, on top of the three
// characters of lol0: lol9 would stand for 3 × 10^9 characters. The reader refuses it with the
// 4096-character reason checked in RefusesWithItsReason.
QByteArray BillionLaughs() {
    QByteArray doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE tv [\n<!ENTITY lol0 \"lol\">\n";
    for (int i = 1; i < 10; ++i) {
        doc += "<!ENTITY lol" + QByteArray::number(i) + " \"";
        for (int j = 0; j < 10; ++j)
            doc += "&lol" + QByteArray::number(i - 1) + ";";
        doc += "\">\n";
    }
    return doc + "]>\n<tv><channel id=\"c\"><display-name>&lol9;</display-name></channel></tv>\n";
}

// Whitespace inside <tv>, many gigabytes of it once inflated, from a few megabytes.
QByteArray GzipBomb(qint64 inflatedBytes) {
    // Each member holds 64 MiB of spaces compressed at level 9. For 10 GiB the loop appends 160 of
    // them after a first member holding "<tv>", so the stream is many concatenated gzip members.
    const qint64 memberBytes = qint64(64) << 20;
    const QByteArray member = Gzip(QByteArray(memberBytes, ' '), 9);
    QByteArray bomb = Gzip("<tv>");
    for (qint64 done = 0; done < inflatedBytes; done += memberBytes)
        bomb += member;
    return bomb;
}

// A data folder with one old listing: the feed is refused, and the listing stays the folder's one file.
void ExpectRefusedLeavingTheOldListing(const QByteArray& feed, qint64 limit = kMaxFeedBytes) {
    // Each call gets its own temporary root, so before the import the old listing is the only file
    // under it.
    QTemporaryDir root;
    const QString data = root.filePath("ZORQListTemp");
    ASSERT_TRUE(QDir().mkpath(data + U(u"/央视频道")));
    WriteFile(data + U(u"/央视频道/01.txt"), "old listing");
    EXPECT_THROW(Import(feed, data, limit), Exception);
    EXPECT_EQ(ReadFile(data + U(u"/央视频道/01.txt")), "old listing");
    // Listing the whole root, not just the data folder, also shows that the refused import left no
    // maps, index or temporary files anywhere beside it.
    EXPECT_EQ(FilesBelow(root.path()), QStringList{U(u"ZORQListTemp/央视频道/01.txt")});
}

TEST(ImportXmltvFeed, HostileFeedsChangeNothing) {
    const QByteArray whole = U(kFeed).toUtf8();
    // The gzip bomb runs with a limit of 8 MiB against its 10 GiB of inflated spaces. The cut
    // cases keep the first half of the bytes, which for gzip leaves a stream without its end. "not
    // XML" leaves a channel element open, and &nbsp; is not one of the entities that XML
    // predefines.
    const struct {
        const char* what;
        QByteArray bytes;
        qint64 limit;
    } cases[] = {
        {"billion laughs", BillionLaughs(), kMaxFeedBytes},
        {"gzip bomb", GzipBomb(qint64(10) << 30), qint64(8) << 20},
        {"cut in the middle", whole.first(whole.size() / 2), kMaxFeedBytes},
        {"gzip cut in the middle", Gzip(whole).first(Gzip(whole).size() / 2), kMaxFeedBytes},
        {"not XMLTV", "<?xml version=\"1.0\"?><rss><channel id=\"x\"/></rss>", kMaxFeedBytes},
        {"not XML", "<tv><channel id=\"x\"></tv>", kMaxFeedBytes},
        {"undeclared entity", "<tv><channel id=\"x\"><display-name>&nbsp;</display-name></channel></tv>",
         kMaxFeedBytes},
        {"empty", "", kMaxFeedBytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectRefusedLeavingTheOldListing(c.bytes, c.limit);
    }
}

// Feeds that are whole XMLTV but would make the reader hold more than it may.
TEST(ImportXmltvFeed, AFeedBeyondTheReadersBoundsChangesNothing) {
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"whitespace of 5 MiB between two elements", "<tv>" + QByteArray(5 << 20, ' ') + "</tv>"},
        {"an attribute of 5 MiB", "<tv><channel id=\"" + QByteArray(5 << 20, 'x') + "\"/></tv>"},
        {"10,001 channels",
         [] {
             // 10,001 empty channels: the feed stays small, so only a bound on the number of
             // channels can refuse it.
             QByteArray feed = "<tv>";
             for (int i = 0; i < 10'001; ++i)
                 feed += "<channel id=\"" + QByteArray::number(i) + "\"/>";
             return feed + "</tv>";
         }()},
        {"channel ids of 9 Mi characters in all",
         [] {
             // Nine ids of 1 Mi characters and a digit each. Every one stays under the
             // 4194304-byte bound on a single attribute, so only a bound on what all ids hold
             // together can refuse the feed.
             QByteArray feed = "<tv>";
             for (int i = 0; i < 9; ++i)
                 feed += "<channel id=\"" + QByteArray::number(i) + QByteArray(1 << 20, 'x') + "\"/>";
             return feed + "</tv>";
         }()},
    };
    // These cases run with the default feed limit, so the refusal cannot come from the byte count
    // of the input.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectRefusedLeavingTheOldListing(c.bytes);
    }
}

// Like Import, but returns the parsed feed and writes nothing.
Feed ReadBytes(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return ReadXmltvFeed(buffer);
}

// The 5 MiB cases each pass 4194304 bytes (4 MiB). A title of 5 MiB refuses the whole feed,
// whereas the 3000-character title in BadBytesAndLongFields is only cut to 1024.
TEST(ReadXmltvFeed, RefusesWithItsReason) {
    const QByteArray whole = U(kFeed).toUtf8();
    const struct {
        const char* what;
        QByteArray bytes;
        const char* reason;
    } cases[] = {
        {"billion laughs", BillionLaughs(), "stands for more than 4096 characters"},
        {"entities 100,000 deep",
         [] {
             // Each of the 99,999 later entities stands for the one before it, and e0 is one
             // character, so the text stays tiny; what is refused is the chain of entities, not
             // the size of its text.
             QByteArray feed = "<!DOCTYPE tv [<!ENTITY e0 \"x\">";
             for (int i = 1; i < 100'000; ++i)
                 feed += "<!ENTITY e" + QByteArray::number(i) + " \"&e" + QByteArray::number(i - 1) + ";\">";
             return feed + "]><tv><channel id=\"c\"><display-name>&e99999;</display-name></channel></tv>";
         }(),
         "entity"},
        {"cut in the middle", whole.first(whole.size() / 2), "The feed is not a whole XMLTV document: "},
        {"cut after a whole element", "<tv><channel id=\"x\"/>",
         "The feed is not a whole XMLTV document: it ends before its root element does (line 1)"},
        {"undeclared entity", "<tv><channel id=\"x\"><display-name>&nbsp;</display-name></channel></tv>",
         "(line 1)"},
        {"whitespace of 5 MiB", "<tv>" + QByteArray(5 << 20, ' ') + "</tv>", "more than 4194304 bytes"},
        {"text of 5 MiB in a title",
         "<tv><programme><title>" + QByteArray(5 << 20, 'x') + "</title></programme></tv>",
         "more than 4194304 bytes"},
        {"an attribute of 5 MiB", "<tv><channel id=\"" + QByteArray(5 << 20, 'x') + "\"/></tv>",
         "more than 4194304 bytes"},
        {"not XMLTV", "<rss/>", "not an XMLTV document"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each reason is checked as a substring of the exception text, so messages may carry more
        // detail, such as the line where reading failed.
        try {
            ReadBytes(c.bytes);
            ADD_FAILURE() << "read";
        } catch (const Exception& error) {
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QLatin1String(c.reason))) << error.what();
        }
    }
}

// Internal entities stand for their text, in text and attributes; an external one (a file, an
// address, the DTD) stands for nothing and nothing is read.
TEST(ReadXmltvFeed, EntitiesOfTheFeedsOwnTextOnly) {
    QTemporaryDir root;
    // A local file that an external entity points at; its text must never appear in what is read.
    const QString secret = root.filePath("secret.txt");
    WriteFile(secret, "SECRET");
    // Declarations that the parameter entity pe would pull in if the reader followed it.
    WriteFile(root.filePath("more.ent"), "<!ENTITY fromFile \"SECRET\">");
    const QByteArray url = QUrl::fromLocalFile(secret).toEncoded();
    // The document names an external DTD and declares internal entities, one built from another.
    // It adds external ones for the file and for an address, plus a parameter entity for the
    // declarations file, and then uses them in attributes and text together with character
    // references.
    const QByteArray feed =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE tv SYSTEM \"" +
        QUrl::fromLocalFile(root.filePath("x.dtd")).toEncoded() +
        "\" [\n<!ENTITY cn \"\xE4\xB8\xAD\xE5\xA4\xAE\">\n<!ENTITY both \"&cn;-&cn;\">\n"
        "<!ENTITY file SYSTEM \"" +
        url +
        "\">\n<!ENTITY net SYSTEM \"http://127.0.0.1:9/x\">\n"
        "<!ENTITY % pe SYSTEM \"" +
        QUrl::fromLocalFile(root.filePath("more.ent")).toEncoded() +
        "\">\n%pe;\n]>\n"
        "<tv><channel id=\"&cn;1\"><display-name>&both;&amp;[&file;&net;]</display-name></channel>"
        "<programme start=\"20261210190000 +0800\" "
        "channel=\"&cn;1\"><title>&cn;&#x65B0;&#38;</title></programme>"
        "</tv>";
    const Feed read = ReadBytes(feed);
    ASSERT_EQ(read.channels.size(), 1);
    // The entity inside the id attribute is expanded as well, and the programme's channel
    // attribute matches it.
    EXPECT_EQ(read.channels[0].ids, QStringList{U(u"中央1")});
    // both stands for cn, a hyphen and cn again, and &amp; gives a plain ampersand; the file and
    // address entities stand for nothing, which leaves the brackets empty.
    EXPECT_EQ(read.channels[0].displayNames, QStringList{U(u"中央-中央&[]")});
    ASSERT_EQ(read.channels[0].programmes.size(), 1);
    // The hexadecimal character reference and &#38; turn into their characters next to the
    // expanded entity.
    EXPECT_EQ(read.channels[0].programmes[0].title, U(u"中央新&"));
    // An entity that the file would have declared is no entity of the feed.
    EXPECT_EQ(ReadBytes(QByteArray(feed).replace("&file;", "&fromFile;")).channels.value(0).displayNames,
              QStringList{U(u"中央-中央&[]")});
}

// A byte of no character in a GBK feed is U+FFFD; the rest of the feed reads on. A field keeps its
// first 1,024 characters.
TEST(ReadXmltvFeed, BadBytesAndLongFields) {
    // The text is encoded with a 0x01 placeholder, and that byte is then swapped for 0xFF. The bad
    // byte thus sits between two valid GBK characters without the encoder ever being given it.
    const QByteArray gbk = EncodeGbk(u"<?xml version=\"1.0\" encoding=\"GBK\"?>\n<tv><channel id=\"c\">"
                                     u"<display-name>中\x01央</display-name></channel>"_qs)
                               .replace("\x01", "\xFF") +
                           "<programme start=\"20261210\" channel=\"c\"><title>" + QByteArray(3000, 'x') +
                           "</title></programme></tv>";
    const Feed read = ReadBytes(gbk);
    ASSERT_EQ(read.channels.size(), 1);
    EXPECT_EQ(read.channels[0].displayNames, QStringList{U(u"中\uFFFD央")});
    ASSERT_EQ(read.channels[0].programmes.size(), 1);
    // The 3000-character title is cut to 1024 characters; the feed is still read, not refused.
    EXPECT_EQ(read.channels[0].programmes[0].title, QString(1024, u'x'));
}

// Three channels whose programmes come interleaved and out of order, over three days, with starts
// that repeat within a channel (their feed order must hold) and some with seconds.
QByteArray InterleavedFeed() {
    QByteArray feed = "<tv>";
    for (int c = 0; c < 3; ++c)
        feed += "<channel id=\"c" + QByteArray::number(c) + "\"><display-name>频道" + QByteArray::number(c) +
                "</display-name></channel>";
    // Three days hold 3 × 24 × 12 = 864 five-minute slots.
    constexpr qint64 kFiveMinutesInThreeDays = 864;
    // A fixed seed for the linear congruential steps below, so every run builds the same feed.
    quint32 random = 12345;
    for (int n = 0; n < 600; ++n) {
        // Unsigned arithmetic wraps modulo 2^32, which keeps the sequence well defined and
        // repeatable.
        random = random * 1103515245 + 12345;
        // The slot comes from bits 8 and up, times 300 seconds, plus 15 seconds on every seventh
        // programme. For example, slot 863 is 71 hours 55 minutes after midnight on the 10th,
        // which is 23:55 on the 12th. The start carries no zone offset.
        const QDateTime start =
            QDateTime(QDate(2026, 12, 10), QTime(0, 0))
                .addSecs(qint64(random >> 8) % kFiveMinutesInThreeDays * 300 + (n % 7 == 0 ? 15 : 0));
        // The channel comes from bits 4 and up modulo 3, so the three channels interleave through
        // the feed.
        feed += "<programme start=\"" + start.toString(u"yyyyMMddHHmmss").toLatin1() + "\" channel=\"c" +
                QByteArray::number((random >> 4) % 3) + "\"><title>节目" + QByteArray::number(n) +
                "</title></programme>";
    }
    return feed + "</tv>";
}

TEST(ImportXmltvFeed, ListingsAreTheSameWhetherTheProgrammesFitInMemoryOrNot) {
    const QByteArray feed = InterleavedFeed();
    // QBuffer needs a non-const pointer, but it is opened read-only and only reads the feed.
    QBuffer whole(const_cast<QByteArray*>(&feed));
    whole.open(QIODevice::ReadOnly);
    QMap<QString, QByteArray> expected; // by file name: each listing from the feed held whole
    // Expected bytes come from the whole feed read into memory and formatted by ListingFileBytes,
    // keyed by the first display name plus .txt.
    for (const FeedChannel& channel : ReadXmltvFeed(whole).channels)
        expected.insert(channel.displayNames.first() + u".txt"_qs,
                        ListingFileBytes(channel.name, channel.programmes));
    ASSERT_EQ(expected.size(), 3);

    // 64 bytes hold a programme or two: the programmes go to the disk in hundreds of batches.
    QTemporaryDir spillFolder;
    ProgrammeSort spilling(spillFolder.path(), 64);
    // Rewinds the buffer, which ReadXmltvFeed has read to its end.
    whole.seek(0);
    ReadFeed(whole, spilling);
    EXPECT_GT(spilling.SpilledBatches(), 100);
    EXPECT_TRUE(FilesBelow(spillFolder.path()).isEmpty()) << "the batches' file has no name";

    // The import runs once with the default sort memory and once with 64 bytes, and the written
    // listings must equal the in-memory ones byte for byte either way.
    for (const qint64 memory : {ProgrammeSort::kDefaultMemoryBytes, qint64(64)}) {
        SCOPED_TRACE(memory);
        QTemporaryDir root;
        QBuffer buffer(const_cast<QByteArray*>(&feed));
        buffer.open(QIODevice::ReadOnly);
        XmltvImportOptions options;
        options.sortMemoryBytes = memory;
        ImportXmltvFeed(buffer, root.path(), options);
        // Every channel lands in the same class folder under its display name.
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            EXPECT_EQ(ReadFile(root.filePath(U(u"数字频道/") + it.key())), it.value())
                << it.key().toStdString();
    }
}

TEST(ImportXmltvFeed, PumpsWhileItWorksAndAnAbortReplacesNoListing) {
    const QByteArray feed = InterleavedFeed();
    // Imports the shared feed, with a pump interval of zero so that no time has to pass between
    // pumps.
    const auto import = [&feed](const QString& data, const std::function<void()>& pump) {
        QBuffer buffer(const_cast<QByteArray*>(&feed));
        buffer.open(QIODevice::ReadOnly);
        XmltvImportOptions options;
        options.pump = pump;
        options.pumpInterval = std::chrono::milliseconds(0);
        ImportXmltvFeed(buffer, data, options);
    };
    QTemporaryDir whole;
    int pumps = 0;
    const auto count = [&pumps] { ++pumps; };
    import(whole.path(), count);
    EXPECT_GT(pumps, 2 * 600) << "pumps while it reads and while it writes each programme";

    // The first case aborts at the third pump, while the feed is being read. The second aborts
    // once a .xmltv-part file exists under the data folder, that is, during writing.
    const struct {
        const char* what;
        std::function<bool(const QString& data, int pumps)> abortNow;
    } cases[] = {
        {"while the feed is read", [](const QString&, int pumped) { return pumped == 3; }},
        {"while the listings are written",
         [](const QString& data, int) { return !FilesBelow(data).filter(u".xmltv-part"_qs).isEmpty(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir data;
        // An old listing for channel 0 must come through the abort unchanged.
        ASSERT_TRUE(QDir().mkpath(data.filePath(U(u"数字频道"))));
        WriteFile(data.filePath(U(u"数字频道/频道0.txt")), "old listing");
        // Clears the global abort request on every exit from the case, so a failing assertion
        // cannot leave later cases or tests aborted.
        const auto clear = qScopeGuard(ClearAbortRequest);
        int pumped = 0, pumpsAfterAbort = 0;
        // Before the abort, each pump asks the case whether to abort now; after it, pumps are only
        // counted, and that count must stay zero.
        const auto pump = [&] {
            if (AbortRequested())
                ++pumpsAfterAbort;
            else if (c.abortNow(data.path(), ++pumped))
                RequestAbort(); // the session ends
        };
        // The import must throw AbortedError, keep the old listing, add no listing and leave no
        // .xmltv- temporary file behind.
        EXPECT_THROW(import(data.path(), pump), AbortedError);
        EXPECT_TRUE(AbortRequested());
        EXPECT_EQ(pumpsAfterAbort, 0) << "nothing pumps after the abort";
        EXPECT_EQ(ReadFile(data.filePath(U(u"数字频道/频道0.txt"))), "old listing");
        EXPECT_EQ(FilesBelow(data.path()).filter(u".txt"_qs), QStringList{U(u"数字频道/频道0.txt")});
        EXPECT_EQ(FilesBelow(data.path()).filter(u".xmltv-"_qs), QStringList());
    }
}

TEST(ImportXmltvFeed, TheBoundOnChannelsIsSettable) {
    // Three channels with no programmes, so only the channel count matters.
    const QByteArray feed = "<tv><channel id=\"a\"/><channel id=\"b\"/><channel id=\"c\"/></tv>";
    for (const qsizetype bound : {2, 3}) {
        SCOPED_TRACE(bound);
        QTemporaryDir data;
        QBuffer buffer(const_cast<QByteArray*>(&feed));
        buffer.open(QIODevice::ReadOnly);
        XmltvImportOptions options;
        options.limits.channels = bound;
        // With a bound of 2 the three channels are refused and the empty data folder stays empty.
        // With 3 they are all accepted, so the bound admits exactly its own count.
        if (bound < 3) {
            EXPECT_THROW(ImportXmltvFeed(buffer, data.path(), options), Exception);
            EXPECT_EQ(FilesBelow(data.path()), QStringList());
        } else {
            EXPECT_EQ(ImportXmltvFeed(buffer, data.path(), options).size(), 3);
        }
    }
}

TEST(ImportXmltvFeed, NamesStayInsideTheDataFolder) {
    QTemporaryDir root;
    const QString data = root.filePath("ZORQListTemp");
    ASSERT_TRUE(QDir().mkpath(data));
    // Two channels that the map sends to one file.
    WriteFile(data + u"/channel-classes.map"_qs,
              U(u"escape\t../outside\nslash\t数字频道\ta/b.txt\nsame\t数字频道\t同名.txt\n/.*/\t数字频道\n")
                  .toUtf8());
    const QByteArray feed =
        U(u"<tv>"
          u"<channel id=\"escape\"><display-name>../../逃逸</display-name></channel>"
          u"<channel id=\"slash\"><display-name>.hidden/频道</display-name></channel>"
          u"<channel id=\"same1\"><display-name>甲台</display-name></channel>"
          u"<channel id=\"same2\"><display-name>乙台</display-name></channel>"
          u"<programme start=\"20261210080000\" channel=\"same2\"><title>第二个</title></programme>"
          u"</tv>")
            .toUtf8();
    Import(feed, data);
    // The channel mapped to ../outside still lands inside the data folder, next to the others.
    // Each / becomes _, and so does a leading dot, so ../../逃逸 becomes _._.._逃逸; the a/b.txt name
    // from the map is not used. The second channel given the shared name gets (2) before the
    // extension.
    EXPECT_EQ(FilesBelow(root.path()),
              (QStringList{U(u"ZORQListTemp/channel-aliases.map"), U(u"ZORQListTemp/channel-classes.map"),
                           U(u"ZORQListTemp/feed-listings.index"), U(u"ZORQListTemp/数字频道/_._.._逃逸.txt"),
                           U(u"ZORQListTemp/数字频道/_hidden_频道.txt"),
                           U(u"ZORQListTemp/数字频道/同名(2).txt"), U(u"ZORQListTemp/数字频道/同名.txt")}));
    // The (2) file holds same2's programme, so the later channel in the feed is the one renamed.
    EXPECT_TRUE(DecodeListing(ReadFile(data + U(u"/数字频道/同名(2).txt"))).contains(U(u"08:00 第二个")));
}

TEST(ImportXmltvFeed, ClassFolderThatIsALinkIsRefused) {
    QTemporaryDir root, elsewhere;
    const QString data = root.filePath("ZORQListTemp");
    ASSERT_TRUE(QDir().mkpath(data));
    // The class folder used by the feed's second channel is a symbolic link to another temporary
    // folder.
    ASSERT_TRUE(QFile::link(elsewhere.path(), data + U(u"/地方频道")));
    // The import is refused, nothing is written through the link, and the data folder keeps only
    // the two map files, with no index and no listing.
    EXPECT_THROW(Import(U(kFeed).toUtf8(), data), Exception);
    EXPECT_TRUE(FilesBelow(elsewhere.path()).isEmpty());
    EXPECT_EQ(FilesBelow(data), (QStringList{U(u"channel-aliases.map"), U(u"channel-classes.map")}));
}

} // namespace

namespace {

// A feed that labels its times wrongly is moved by the source's offset, across midnight and the
// turn of the year both ways.
TEST(ImportXmltvFeed, AnOffsetMovesEveryStart) {
    // Listing times show at +0800, so an offset of 0 leaves 19:00 as it is. An offset of -480
    // minutes moves 06:00 on the 10th back to 22:00 on the 9th, 90 moves 23:30 on 31 December to
    // 01:00 on 1 January, and 720 moves 12:00 to midnight of the next day.
    const struct {
        int minutes;
        const char* start; // of the one programme
        QStringList lines; // of the listing after its title line
    } cases[] = {
        {0, "20261210190000 +0800", {"2026-12-10 星期四", "19:00 新闻"}},
        {-480, "20261210060000 +0800", {"2026-12-09 星期三", "22:00 新闻"}},
        {90, "20261231233000 +0800", {"2027-01-01 星期五", "01:00 新闻"}},
        {720, "20261210120000 +0800", {"2026-12-11 星期五", "00:00 新闻"}},
    };
    for (const auto& c : cases) {
        QTemporaryDir data;
        ASSERT_TRUE(data.isValid());
        const QString feed =
            QStringLiteral("<tv><channel id=\"a\"><display-name>测试台</display-name></channel>"
                           "<programme start=\"%1\" channel=\"a\"><title>新闻</title></programme></tv>")
                .arg(QString::fromLatin1(c.start));
        QBuffer buffer;
        buffer.setData(feed.toUtf8());
        buffer.open(QIODevice::ReadOnly);
        XmltvImportOptions options;
        options.offsetMinutes = c.minutes;
        ImportXmltvFeed(buffer, data.path(), options);
        QFile listing(data.filePath(QStringLiteral("数字频道/测试台.txt")));
        ASSERT_TRUE(listing.open(QIODevice::ReadOnly)) << c.minutes;
        // Splitting on CRLF with empty parts skipped drops the blank line after the title;
        // removing the first entry then drops the title line, leaving the date and the programme.
        QStringList lines =
            QString::fromUtf8(listing.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        lines.removeFirst();
        EXPECT_EQ(lines, c.lines) << c.minutes;
    }
}

} // namespace
