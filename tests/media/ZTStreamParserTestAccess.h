#pragma once

// The stream parser's test access, shared by its tests and its fuzz target.

#include "media/VideoDecoder.h"
#include "media/ZTStreamParser.h"

#include <atomic>
#include <memory>

template <typename T>
constexpr bool isAtomic = false;
template <typename T>
constexpr bool isAtomic<std::atomic<T>> = true;

// Drives the parser directly, as the transfer's write callback would.
class ZTStreamParserTestAccess
{
public:
    static void beginTransfer(ZTStreamParser &p)
    {
        p.m_runningHandles.store(1);
        p.resetParser();
    }
    // What run() does before the first transfer.
    static void openDecoder(ZTStreamParser &p, const char *codec)
    {
        p.m_decoder = std::make_unique<VideoDecoder>();
        p.m_decoderOpen = p.m_decoder->open_codec(codec);
    }
    static QString header(const ZTStreamParser &p, ZTStreamParser::Header h) { return p.m_headers[h]; }
    static void setFrameId(ZTStreamParser &p, int id) { p.m_frameId = id; }
    static int bodyCapacity(const ZTStreamParser &p) { return p.byte_cap; }
    static int imageCapacity(const ZTStreamParser &p) { return p.img_cap; }

    // Fields that other threads read (statusText, the getters) or write
    // (destroyHandles) while the reader's thread writes them.
    static_assert(isAtomic<decltype(ZTStreamParser::byte_cap)> && isAtomic<decltype(ZTStreamParser::img_cap)> &&
                  isAtomic<decltype(ZTStreamParser::m_firstframe)> && isAtomic<decltype(ZTStreamParser::err_count)>);
    static_assert(isAtomic<decltype(ZTStreamParser::m_errorBody)> &&
                  isAtomic<decltype(ZTStreamParser::m_taggedPart)> &&
                  isAtomic<decltype(ZTStreamParser::m_bufferedMode)> &&
                  isAtomic<decltype(ZTStreamParser::m_objectsOnly)> &&
                  isAtomic<decltype(ZTStreamParser::m_restartAttempts)> &&
                  isAtomic<decltype(ZTStreamParser::m_canDeleteSent)>);
};
