/*
 * Builds and sends the frame packet that the senders share, and chooses the time-stamp format that
 * goes into it. SendFramePacket fills a TarnIPGeomFrame and adds three kinds of text line in
 * order: a time stamp, an object line and the notes. It then passes the packet to SendOne, which
 * does nothing without a socket and logs a tooLarge refusal through ReportTooLarge.
 * TimeStampFormat falls back to the English format whenever TakesOneDouble rejects the
 * translation. PacketBatch frees every packet it has been given.
 */
#include "SenderSupport.h"

#include "calder/Window.h"

#include <spdlog/spdlog.h>

#include <cwctype>
#include <string_view>

namespace tarnsdk {

void AppendLines(CStringArray& lines, const std::vector<std::string>& texts) {
    for (const std::string& text : texts)
        lines.Add(Widen(text));
}

namespace {

bool OneOf(wchar_t c, std::wstring_view set) {
    return set.find(c) != std::wstring_view::npos;
}

// True when `format` has exactly one conversion and it takes a double ("%%" is no conversion).
// A translation table is a file anyone can edit: a "%s" in it must not make the formatter read
// a double as a pointer.
bool TakesOneDouble(const CString& format) {
    // After each '%' that is not part of "%%", skips flags, width, precision and one 'l'; the next
    // character must be one of fFeEgGaA. Example: "T %5.2f %%" counts one conversion and passes;
    // "%s" or "%d" returns false at once; "%f %f" counts two and fails; a trailing lone '%' fails.
    int conversions = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != L'%')
            continue;
        ++i;
        if (i < format.size() && format[i] == L'%')
            continue;
        while (i < format.size() && OneOf(format[i], L"-+ #0"))
            ++i;
        while (i < format.size() && std::iswdigit(format[i]))
            ++i;
        if (i < format.size() && format[i] == L'.') {
            ++i;
            while (i < format.size() && std::iswdigit(format[i]))
                ++i;
        }
        if (i < format.size() && format[i] == L'l')
            ++i;
        if (i >= format.size() || !OneOf(format[i], L"fFeEgGaA"))
            return false;
        ++conversions;
    }
    return conversions == 1;
}

} // namespace

CString TimeStampFormat() {
    const CString english = L"TimeStamp, %f";
    CString translated = CalderLang::Translate(english);
    // The fallback means TimeStampLine always gets a format that reads exactly one double.
    return TakesOneDouble(translated) ? translated : english;
}

void SendFramePacket(TarnConnection& c, const Tarnxform& frame, double timeStamp, bool flagA, bool flagB,
                     bool flagD, const std::string& objectName, const std::string& collectionName,
                     const std::vector<std::string>& notes, double probeRadius, double secondDistance) {
    // The packet is not built at all while the link is down.
    if (!IsConnected(c))
        return;
    TarnIPGeomFrame packet;
    packet.flagA = flagA ? 1 : 0;
    packet.flagB = flagB ? 1 : 0;
    packet.transform = ToTransform(frame);
    packet.secondDistance = secondDistance;
    packet.probeRadius = probeRadius;
    packet.transform.Debug();
    packet.collectionName = Widen(collectionName);
    packet.name = Widen(objectName);
    packet.flagD = flagD ? 1 : 0;
    // Text lines keep this order: the time stamp, then the object name, then every note in the
    // order given.
    packet.textLines.Add(TimeStampLine(TimeStampFormat(), timeStamp));
    packet.textLines.Add(CStringFormat(L"Object <%s>", packet.name.c_str()));
    AppendLines(packet.textLines, notes);
    SendOne(c, packet);
}

void ReportTooLarge(const char* sender, std::size_t points, const calder::SendResult& result) {
    spdlog::error("sdk: {}: {} points make a frame of {} bytes, above the host link's limit of {} bytes; "
                  "nothing was sent (the host would drop the link on it), the link stays up",
                  sender, points, result.frameBytes, result.limit);
}

PacketBatch::~PacketBatch() {
    // Every collected packet is deleted here, so a packet added to a batch must not be deleted
    // elsewhere.
    for (CObject* packet : packets_)
        delete packet;
    packets_.RemoveAll();
}

} // namespace tarnsdk
