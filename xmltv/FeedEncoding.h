#pragma once

#include <QByteArray>
#include <QByteArrayView>

// What a feed's XML declaration says about its encoding. The parser reads the Unicode encodings
// itself; the Chinese code pages are decoded before it sees the text, so that a byte of no
// character is U+FFFD rather than the end of the feed.

// The XML declaration must lie within the feed's first bytes.
inline constexpr qsizetype kDeclarationWindow = 1024;

// The encoding that the XML declaration at the start of `head` names, lowered; empty when none is
// named.
QByteArray DeclaredEncoding(QByteArrayView head);

enum class FeedCodePage {
    None,    // the parser takes the bytes as they are
    Gbk,     // GBK and GB2312, read through code page 936
    Gb18030, // GB18030, a superset of GBK with four-byte sequences
};

// The code page the feed must be decoded from before the parser sees it.
FeedCodePage DeclaredCodePage(QByteArrayView head);
