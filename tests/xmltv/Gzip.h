/*
 * Compresses bytes into one gzip stream in a single call, so tests can hand compressed feeds to
 * readers that must inflate them.
 */
#pragma once

#include <QByteArray>

#include <zlib.h>

// `data` compressed as one gzip member.
inline QByteArray Gzip(const QByteArray& data, int level = Z_DEFAULT_COMPRESSION) {
    z_stream stream{};
    // Window bits of 16 plus MAX_WBITS make zlib write a gzip header and trailer; deflateBound
    // then sizes the output so one Z_FINISH completes it.
    deflateInit2(&stream, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(data.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.truncate(static_cast<qsizetype>(stream.total_out));
    deflateEnd(&stream);
    return out;
}
