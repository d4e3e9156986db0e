#include "xmltv/FeedReader.h"

#include "platform/Exception.h"
#include "xmltv/ChannelIdentity.h"
#include "xmltv/FeedBytes.h"
#include "xmltv/FeedDecoder.h"
#include "xmltv/FeedEncoding.h"
#include "xmltv/ImportPump.h"

#include <QHash>

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <utility>

namespace {

// Enough for any feed that uses entities for what they are for; a billion-laughs document ends at
// this limit with an error.
constexpr int kEntityExpansionLimit = 4096;
// Entities within entities deeper than this end in an error too, as libxml2 ends them itself.
constexpr int kMaxEntityDepth = 40;
// Longest text kept of a title, sub-title or display name; the rest is dropped.
constexpr qsizetype kMaxFieldChars = 1024;
constexpr qsizetype kMaxDisplayNames = 16;
// A piece of text, or of markup that the parser holds whole until it ends (a start tag, a comment):
// without a bound, a feed of whitespace or one endless attribute would take gigabytes before the
// feed's own bound stops it.
constexpr qint64 kMaxTokenBytes = qint64(4) << 20;
// The channels are kept while the programmes stream past: their ids and display names, with
// what a channel costs besides, may fill this many characters.
constexpr qsizetype kMaxChannelText = qsizetype(8) << 20;
constexpr qsizetype kChannelOverheadChars = 64;

bool ReadDigits(QStringView text, qsizetype at, int count, int& value) {
    value = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = text[at + i];
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c.unicode() - u'0');
    }
    return true;
}

// The offset after a start: "+0800", "-0500", "+09:30", "+05"; "Z", "UTC" and "GMT" are +0000.
// Empty when there is none or it is not understood (a zone's name such as "BST").
std::optional<int> ParseOffsetSeconds(QStringView text) {
    text = text.trimmed();
    if (text.size() < 3 || (text[0] != u'+' && text[0] != u'-')) {
        if (text == u"Z" || text.compare(u"UTC", Qt::CaseInsensitive) == 0 ||
            text.compare(u"GMT", Qt::CaseInsensitive) == 0)
            return 0;
        return std::nullopt;
    }
    const int sign = text[0] == u'+' ? 1 : -1;
    QStringView rest = text.sliced(1);
    int hours = 0, minutes = 0;
    if (!ReadDigits(rest, 0, 2, hours))
        return std::nullopt;
    rest = rest.sliced(2);
    if (rest.startsWith(u':'))
        rest = rest.sliced(1);
    if (!rest.isEmpty() && (rest.size() != 2 || !ReadDigits(rest, 0, 2, minutes)))
        return std::nullopt;
    if (hours > 23 || minutes > 59)
        return std::nullopt;
    return sign * (hours * 3600 + minutes * 60);
}

// Moves a start given at `offsetSeconds` from UTC to Beijing time.
void ToListingClock(QDate& date, QTime& time, int offsetSeconds) {
    constexpr qint64 kDayMsecs = qint64(24) * 3600 * 1000;
    const qint64 msecs = time.msecsSinceStartOfDay() + qint64(kListingOffsetSeconds - offsetSeconds) * 1000;
    const qint64 days = msecs >= 0 ? msecs / kDayMsecs : -((-msecs + kDayMsecs - 1) / kDayMsecs);
    date = date.addDays(days);
    time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(msecs - days * kDayMsecs));
}

// "YYYYMMDDhhmmss +0800" and its shorter forms (down to the date alone), in Beijing time. The
// listings are Beijing time: a programme at "+0000" 12:00 starts at 20:00 there.
bool ParseFeedTime(QStringView text, QDate& date, QTime& time) {
    qsizetype digits = 0;
    while (digits < text.size() && text[digits] >= u'0' && text[digits] <= u'9')
        ++digits;
    if (digits != 8 && digits != 10 && digits != 12 && digits != 14)
        return false;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    ReadDigits(text, 0, 4, year);
    ReadDigits(text, 4, 2, month);
    ReadDigits(text, 6, 2, day);
    if (digits >= 10)
        ReadDigits(text, 8, 2, hour);
    if (digits >= 12)
        ReadDigits(text, 10, 2, minute);
    if (digits >= 14)
        ReadDigits(text, 12, 2, second);
    date = QDate(year, month, day);
    time = QTime(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return false;
    if (const std::optional<int> offset = ParseOffsetSeconds(text.sliced(digits));
        offset && *offset != kListingOffsetSeconds)
        ToListingClock(date, time, *offset);
    return date.isValid();
}

// Control characters (line breaks and tabs included) would break the line shape of a listing.
QString CleanText(QString text) {
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control)
            c = u' ';
    }
    return text.trimmed();
}

// One piece of text (a title, sub-title or display name) once read.
struct FieldText {
    QString text;
    bool chinese = false;
};

bool IsChineseLang(const xmlChar* lang, const xmlChar* end) {
    return end - lang >= 2 && (lang[0] | 0x20) == 'z' && (lang[1] | 0x20) == 'h';
}

// The value of the attribute `name` (without a prefix) in libxml2's attribute array: five pointers
// an attribute (local name, prefix, URI, value, value's end).
std::pair<const xmlChar*, const xmlChar*> Attribute(int count, const xmlChar** attributes, const char* name) {
    for (qsizetype i = 0; i < count; ++i) {
        const xmlChar** attribute = attributes + 5 * i;
        if (attribute[1] == nullptr && std::strcmp(reinterpret_cast<const char*>(attribute[0]), name) == 0)
            return {attribute[3], attribute[4]};
    }
    return {nullptr, nullptr};
}

QString AttributeText(int count, const xmlChar** attributes, const char* name) {
    const auto [value, end] = Attribute(count, attributes, name);
    return value == nullptr ? QString()
                            : QString::fromUtf8(reinterpret_cast<const char*>(value), end - value);
}

[[noreturn]] void ThrowTokenTooLong() {
    throw Exception(
        QStringLiteral("The feed holds a piece of text or markup of more than %1 bytes").arg(kMaxTokenBytes));
}

// No entity or DTD of a feed is ever read from a file or the network, whatever libxml2's options say.
xmlParserInputPtr NoExternalResource(const char*, const char*, xmlParserCtxtPtr) {
    return nullptr;
}

struct ParserDeleter {
    void operator()(xmlParserCtxtPtr context) const {
        if (context->myDoc != nullptr) // holds the DTD's entities; the reader builds no tree
            xmlFreeDoc(context->myDoc);
        xmlFreeParserCtxt(context);
    }
};

class FeedReader final {
public:
    FeedReader(FeedProgrammeSink& sink, const FeedLimits& limits, ImportPump* pump,
               const ChannelAliases& aliases)
        : sink_(sink), limits_(limits), pump_(pump), aliases_(aliases) {}
    QList<FeedChannel> Read(QIODevice& device);

private:
    void Hand(const QByteArray& piece, bool last);
    void CheckParser();
    void CountChannelText(qsizetype chars);
    void StartElement(const xmlChar* name, int attributeCount, const xmlChar** attributes);
    void EndElement();
    void Text(const xmlChar* text, int length);
    xmlEntityPtr Entity(const xmlChar* name);
    qint64 ExpandedChars(xmlEntityPtr entity, int depth = 0);
    void EntityDeclaration(const xmlChar* name, int type, const xmlChar* publicId, const xmlChar* systemId,
                           xmlChar* content);
    FieldText TakeField();
    void KeepPreferred(std::optional<FieldText>& kept);
    void IdentifyNewChannel();
    qsizetype ChannelOf(const xmlChar* id, const xmlChar* end);
    void Event() { sinceEvent_ = 0; }
    void Fail(std::exception_ptr failure);

    // libxml2's callbacks: C functions that hand each call to the reader and keep exceptions from
    // passing through libxml2.
    template <auto Member, typename... Args> static auto Call(void* reader, Args... args);
    static xmlSAXHandler Handler();

    enum class Field { None, DisplayName, Title, SubTitle };

    std::unique_ptr<xmlParserCtxt, ParserDeleter> parser_;
    std::exception_ptr failure_; // met inside a callback, thrown once libxml2 has returned
    bool ended_ = false;         // the root element has ended
    std::unique_ptr<FeedBytes> bytes_;
    std::optional<FeedDecoder> decoder_;
    FeedProgrammeSink& sink_;
    const FeedLimits limits_;
    ImportPump* pump_;
    const ChannelAliases& aliases_;
    QList<FeedChannel> channels_;
    QHash<QString, qsizetype> channelIndex_; // by every id
    QHash<QString, qsizetype> keyIndex_;     // by identity
    // The last id that a programme named, as UTF-8, and its channel: programmes come channel after
    // channel.
    QByteArray lastId_;
    qsizetype lastIdChannel_ = -1;
    QHash<QByteArray, qint64> expanded_; // characters of each internal entity, -1 while counted
    bool depthCut_ = false;              // a count met the depth bound
    qsizetype channelText_ = 0;
    qint64 sinceEvent_ = 0; // bytes handed to libxml2 since its last callback
    qint64 textRun_ = 0;    // bytes of the piece of text being read
    int depth_ = 0;
    qsizetype channel_ = -1; // the <channel> being read
    bool channelIsNew_ = false;
    // The <programme> being read.
    qsizetype programmeChannel_ = -1;
    FeedProgramme programme_;
    std::optional<FieldText> title_, subTitle_;
    Field field_ = Field::None;
    QByteArray fieldUtf8_; // of the field being read, at most kMaxFieldUtf8 bytes
    bool fieldChinese_ = false;
};

// Enough bytes for kMaxFieldChars characters of UTF-8 whichever they are.
constexpr qsizetype kMaxFieldUtf8 = 4 * kMaxFieldChars;

template <auto Member, typename... Args> auto FeedReader::Call(void* reader, Args... args) {
    auto& self = *static_cast<FeedReader*>(reader);
    using Result = decltype((self.*Member)(args...));
    if (self.failure_)
        return Result();
    try {
        return (self.*Member)(args...);
    } catch (...) {
        self.Fail(std::current_exception());
        return Result();
    }
}

void FeedReader::Fail(std::exception_ptr failure) {
    failure_ = std::move(failure);
    xmlStopParser(parser_.get());
}

xmlSAXHandler FeedReader::Handler() {
    xmlSAXHandler handler{};
    handler.initialized = XML_SAX2_MAGIC;
    // The document and its DTD are libxml2's own, for the entities that the DTD declares.
    handler.startDocument = [](void* reader) {
        xmlSAX2StartDocument(static_cast<FeedReader*>(reader)->parser_.get());
    };
    handler.internalSubset = [](void* reader, const xmlChar* name, const xmlChar* publicId,
                                const xmlChar* systemId) {
        static_cast<FeedReader*>(reader)->Event();
        xmlSAX2InternalSubset(static_cast<FeedReader*>(reader)->parser_.get(), name, publicId, systemId);
    };
    handler.entityDecl = [](void* reader, const xmlChar* name, int type, const xmlChar* publicId,
                            const xmlChar* systemId, xmlChar* content) {
        Call<&FeedReader::EntityDeclaration>(reader, name, type, publicId, systemId, content);
    };
    handler.getEntity = [](void* reader, const xmlChar* name) {
        return Call<&FeedReader::Entity>(reader, name);
    };
    handler.startElementNs = [](void* reader, const xmlChar* name, const xmlChar*, const xmlChar*, int,
                                const xmlChar**, int attributeCount, int, const xmlChar** attributes) {
        Call<&FeedReader::StartElement>(reader, name, attributeCount, attributes);
    };
    handler.endElementNs = [](void* reader, const xmlChar*, const xmlChar*, const xmlChar*) {
        Call<&FeedReader::EndElement>(reader);
    };
    handler.characters = [](void* reader, const xmlChar* text, int length) {
        Call<&FeedReader::Text>(reader, text, length);
    };
    handler.ignorableWhitespace = handler.characters;
    handler.cdataBlock = handler.characters;
    handler.comment = [](void* reader, const xmlChar*) { static_cast<FeedReader*>(reader)->Event(); };
    handler.processingInstruction = [](void* reader, const xmlChar*, const xmlChar*) {
        static_cast<FeedReader*>(reader)->Event();
    };
    // The errors are read from the parser once it returns; nothing goes to stderr.
    handler.serror = [](void*, xmlErrorPtr) {};
    return handler;
}

void FeedReader::Hand(const QByteArray& piece, bool last) {
    const QByteArray bytes = decoder_ ? decoder_->Decode(piece, last) : piece;
    // libxml2 holds a start tag or a comment whole until it ends; without a bound, one endless
    // attribute would take gigabytes before the feed's own bound stops it.
    sinceEvent_ += bytes.size();
    xmlParseChunk(parser_.get(), bytes.constData(), static_cast<int>(bytes.size()), last ? 1 : 0);
    CheckParser();
    if (sinceEvent_ > kMaxTokenBytes)
        ThrowTokenTooLong();
    if (pump_)
        pump_->Reached();
}

void FeedReader::CheckParser() {
    if (failure_)
        std::rethrow_exception(failure_);
    if (ended_ || parser_->wellFormed)
        return;
    const xmlError& error = parser_->lastError;
    // libxml2 calls a document that ends inside its root element "extra content at the end".
    const QString message =
        error.code == XML_ERR_DOCUMENT_END && depth_ > 0
            ? QStringLiteral("it ends before its root element does")
            : QString::fromUtf8(error.message != nullptr ? error.message : "malformed").trimmed();
    throw Exception(QStringLiteral("The feed is not a whole XMLTV document: %1 (line %2)")
                        .arg(message)
                        .arg(error.line > 0 ? error.line : xmlSAX2GetLineNumber(parser_.get())));
}

void FeedReader::CountChannelText(qsizetype chars) {
    channelText_ += chars;
    if (channelText_ > kMaxChannelText)
        throw Exception(
            QStringLiteral("The feed's channels hold more than %1 characters").arg(kMaxChannelText));
}

QList<FeedChannel> FeedReader::Read(QIODevice& device) {
    bytes_ = std::make_unique<FeedBytes>(device, limits_.feedBytes);
    QByteArray head;
    while (head.size() < kDeclarationWindow && !head.contains("?>")) {
        const QByteArray piece = bytes_->Next();
        if (piece.isEmpty())
            break;
        head += piece;
    }
    // Once, before any reader runs: feeds of several sources are read on threads of their own.
    static const bool kLibxml2Ready = [] {
        xmlInitParser();
        xmlSetExternalEntityLoader(NoExternalResource);
        return true;
    }();
    static_cast<void>(kLibxml2Ready);
    static xmlSAXHandler handler = Handler();
    parser_.reset(xmlCreatePushParserCtxt(&handler, this, nullptr, 0, nullptr));
    if (!parser_)
        throw std::bad_alloc();
    // Entities are expanded into the text (within the bound that Entity keeps); an external one
    // stands for nothing (EntityDeclaration), and no DTD is loaded.
    int options = XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR;
    // libxml2 reads the Unicode encodings (and others that iconv knows); the Chinese code pages are
    // decoded into UTF-8 before it, with bytes of no character as U+FFFD, so their declaration must
    // not be followed.
    if (const FeedCodePage codePage = DeclaredCodePage(head); codePage != FeedCodePage::None) {
        decoder_.emplace(codePage);
        options |= XML_PARSE_IGNORE_ENC;
    }
    xmlCtxtUseOptions(parser_.get(), options);
    if (decoder_)
        xmlSwitchEncoding(parser_.get(), XML_CHAR_ENCODING_UTF8);
    bool last = head.isEmpty();
    Hand(head, last);
    // Whatever follows the root element is not read, as it was never read before.
    while (!last && !ended_) {
        const QByteArray piece = bytes_->Next();
        last = piece.isEmpty();
        Hand(piece, last);
    }
    if (!ended_)
        throw Exception(QStringLiteral("The feed is not a whole XMLTV document: it ends early (line %1)")
                            .arg(xmlSAX2GetLineNumber(parser_.get())));
    return std::move(channels_);
}

// An external entity names a file or an address: it stands for nothing.
void FeedReader::EntityDeclaration(const xmlChar* name, int type, const xmlChar* publicId,
                                   const xmlChar* systemId, xmlChar* content) {
    Event();
    static xmlChar nothing[] = "";
    if (type == XML_EXTERNAL_GENERAL_PARSED_ENTITY)
        type = XML_INTERNAL_GENERAL_ENTITY, publicId = systemId = nullptr, content = nothing;
    else if (type == XML_EXTERNAL_PARAMETER_ENTITY)
        type = XML_INTERNAL_PARAMETER_ENTITY, publicId = systemId = nullptr, content = nothing;
    xmlSAX2EntityDecl(parser_.get(), name, type, publicId, systemId, content);
}

// The characters an internal entity stands for with the entities it names expanded; beyond the
// limit (or in a loop, or nested too deep), the limit and one.
qint64 FeedReader::ExpandedChars(xmlEntityPtr entity, int depth) {
    if (entity->etype == XML_INTERNAL_PREDEFINED_ENTITY)
        return 1;
    if (entity->etype != XML_INTERNAL_GENERAL_ENTITY || entity->content == nullptr)
        return 0;
    const QByteArray name(reinterpret_cast<const char*>(entity->name));
    if (const auto known = expanded_.constFind(name); known != expanded_.cend())
        return *known < 0 ? kEntityExpansionLimit + 1 : *known;
    if (depth > kMaxEntityDepth) {
        depthCut_ = true;
        return kEntityExpansionLimit + 1;
    }
    expanded_.insert(name, -1);
    const bool cutBefore = std::exchange(depthCut_, false);
    qint64 chars = 0;
    const char* at = reinterpret_cast<const char*>(entity->content);
    while (*at != '\0' && chars <= kEntityExpansionLimit) {
        if (*at != '&') {
            chars += (static_cast<unsigned char>(*at) & 0xC0) != 0x80 ? 1 : 0;
            ++at;
            continue;
        }
        const char* close = std::strchr(at, ';');
        if (close == nullptr)
            break;
        if (at[1] == '#') {
            chars += 1;
        } else {
            const QByteArray inner(at + 1, close - at - 1);
            if (const xmlEntityPtr named =
                    xmlSAX2GetEntity(parser_.get(), reinterpret_cast<const xmlChar*>(inner.constData())))
                chars += ExpandedChars(named, depth + 1);
        }
        at = close + 1;
    }
    chars = std::min<qint64>(chars, kEntityExpansionLimit + 1);
    // A count cut by the depth it was met at holds only for that depth.
    if (depthCut_)
        expanded_.remove(name);
    else
        expanded_.insert(name, chars);
    depthCut_ = depthCut_ || cutBefore;
    return chars;
}

xmlEntityPtr FeedReader::Entity(const xmlChar* name) {
    const xmlEntityPtr entity = xmlSAX2GetEntity(parser_.get(), name);
    if (entity != nullptr && ExpandedChars(entity) > kEntityExpansionLimit)
        throw Exception(
            QStringLiteral(
                "The feed's entity \"%1\" stands for more than %2 characters or %3 levels of entities")
                .arg(QString::fromUtf8(reinterpret_cast<const char*>(name)))
                .arg(kEntityExpansionLimit)
                .arg(kMaxEntityDepth));
    return entity;
}

void FeedReader::Text(const xmlChar* text, int length) {
    Event();
    textRun_ += length;
    if (textRun_ > kMaxTokenBytes)
        ThrowTokenTooLong();
    if (field_ != Field::None && fieldUtf8_.size() < kMaxFieldUtf8)
        fieldUtf8_.append(reinterpret_cast<const char*>(text),
                          std::min<qsizetype>(length, kMaxFieldUtf8 - fieldUtf8_.size()));
}

qsizetype FeedReader::ChannelOf(const xmlChar* id, const xmlChar* end) {
    const QByteArrayView idUtf8(id, end - id);
    if (idUtf8 != lastId_) {
        lastId_ = idUtf8.toByteArray();
        lastIdChannel_ = channelIndex_.value(QString::fromUtf8(idUtf8), -1);
    }
    return lastIdChannel_;
}

void FeedReader::StartElement(const xmlChar* localName, int attributeCount, const xmlChar** attributes) {
    Event();
    textRun_ = 0;
    if (pump_)
        pump_->Reached();
    ++depth_;
    const char* name = reinterpret_cast<const char*>(localName);
    if (depth_ == 1) {
        if (std::strcmp(name, "tv") != 0)
            throw Exception(QStringLiteral("The feed is not an XMLTV document"));
        return;
    }
    if (depth_ == 2 && std::strcmp(name, "channel") == 0) {
        const QString id = AttributeText(attributeCount, attributes, "id");
        if (id.isEmpty())
            return;
        channel_ = channelIndex_.value(id, -1);
        channelIsNew_ = channel_ < 0;
        if (channel_ < 0) {
            if (channels_.size() >= limits_.channels)
                throw Exception(QStringLiteral("The feed has more than %1 channels").arg(limits_.channels));
            CountChannelText(kChannelOverheadChars + id.size());
            channel_ = channels_.size();
            channelIndex_.insert(id, channel_);
            lastId_.clear(); // what a programme's id names may have changed
            lastIdChannel_ = -1;
            channels_.append({{id}, {}, {}, {}, {}});
        }
    } else if (depth_ == 2 && std::strcmp(name, "programme") == 0) {
        const auto [id, idEnd] = Attribute(attributeCount, attributes, "channel");
        programmeChannel_ = id != nullptr ? ChannelOf(id, idEnd) : -1;
        if (programmeChannel_ >= 0 && !ParseFeedTime(AttributeText(attributeCount, attributes, "start"),
                                                     programme_.date, programme_.time))
            programmeChannel_ = -1;
        title_.reset();
        subTitle_.reset();
    } else if (depth_ == 3) {
        if (channel_ >= 0 && std::strcmp(name, "display-name") == 0)
            field_ = Field::DisplayName;
        else if (programmeChannel_ >= 0 && std::strcmp(name, "title") == 0)
            field_ = Field::Title;
        else if (programmeChannel_ >= 0 && std::strcmp(name, "sub-title") == 0)
            field_ = Field::SubTitle;
        if (field_ != Field::None) {
            fieldUtf8_.resize(0);
            const auto [lang, langEnd] = Attribute(attributeCount, attributes, "lang");
            fieldChinese_ = lang != nullptr && IsChineseLang(lang, langEnd);
        }
    }
}

// The field's text, its first kMaxFieldChars characters kept.
FieldText FeedReader::TakeField() {
    QString text = QString::fromUtf8(fieldUtf8_);
    if (text.size() > kMaxFieldChars)
        text.truncate(text[kMaxFieldChars - 1].isHighSurrogate() ? kMaxFieldChars - 1 : kMaxFieldChars);
    return {CleanText(std::move(text)), fieldChinese_};
}

// Of several titles (one per language), the first Chinese one, else the first.
void FeedReader::KeepPreferred(std::optional<FieldText>& kept) {
    if (kept && (kept->chinese || !fieldChinese_))
        return; // this one would not be kept: no need to read it
    FieldText field = TakeField();
    if (!field.text.isEmpty())
        kept = std::move(field);
}
// Once a new channel's names are known: a channel of the identity of one declared before is that
// one declared twice, and gives it its id and names.
void FeedReader::IdentifyNewChannel() {
    FeedChannel& channel = channels_[channel_];
    ChannelIdentity identity = aliases_.Identify(channel.ids, channel.displayNames);
    const qsizetype first = keyIndex_.value(identity.key, -1);
    if (first < 0) {
        keyIndex_.insert(identity.key, channel_);
        channel.name = std::move(identity.name);
        channel.key = std::move(identity.key);
        return;
    }
    FeedChannel& earlier = channels_[first];
    earlier.ids.append(channel.ids.first());
    for (const QString& name : std::as_const(channel.displayNames)) {
        if (earlier.displayNames.size() < kMaxDisplayNames && !earlier.displayNames.contains(name))
            earlier.displayNames.append(name);
    }
    channelIndex_.insert(channel.ids.first(), first);
    lastId_.clear();
    lastIdChannel_ = -1;
    channels_.removeLast(); // the new channel is the last
}

void FeedReader::EndElement() {
    Event();
    textRun_ = 0;
    if (depth_ == 3 && field_ != Field::None) {
        if (field_ == Field::DisplayName) {
            QStringList& names = channels_[channel_].displayNames;
            const QString text = TakeField().text;
            if (!text.isEmpty() && names.size() < kMaxDisplayNames && !names.contains(text)) {
                CountChannelText(text.size());
                names.append(text);
            }
        } else {
            KeepPreferred(field_ == Field::Title ? title_ : subTitle_);
        }
        field_ = Field::None;
    } else if (depth_ == 2) {
        if (channel_ >= 0 && channelIsNew_)
            IdentifyNewChannel();
        if (programmeChannel_ >= 0 && title_) {
            programme_.title = subTitle_ ? title_->text + u'：' + subTitle_->text : title_->text;
            sink_.Programme(programmeChannel_, programme_);
        }
        channel_ = -1;
        programmeChannel_ = -1;
    }
    if (--depth_ == 0) {
        ended_ = true;
        xmlStopParser(parser_.get()); // whatever follows the root element is not read
    }
}

} // namespace

QList<FeedChannel> ReadFeed(QIODevice& device, FeedProgrammeSink& sink, const FeedLimits& limits,
                            ImportPump* pump, const ChannelAliases* aliases) {
    static const ChannelAliases kNoAliases;
    return FeedReader(sink, limits, pump, aliases != nullptr ? *aliases : kNoAliases).Read(device);
}

Feed ReadXmltvFeed(QIODevice& device, qint64 maxFeedBytes, const ChannelAliases* aliases) {
    struct Collect final : FeedProgrammeSink {
        QList<QList<FeedProgramme>> byChannel;
        void Programme(qsizetype channel, const FeedProgramme& programme) override {
            if (byChannel.size() <= channel)
                byChannel.resize(channel + 1);
            byChannel[channel].append(programme);
        }
    } collect;
    Feed feed{ReadFeed(device, collect, FeedLimits{maxFeedBytes}, nullptr, aliases)};
    for (qsizetype i = 0; i < collect.byChannel.size(); ++i)
        feed.channels[i].programmes = std::move(collect.byChannel[i]);
    return feed;
}
