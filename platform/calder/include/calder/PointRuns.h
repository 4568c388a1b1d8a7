#pragma once
// Large sends without a packet object per point: an instrument's many named points, each its own
// TarnIPMeasurement, and one point cloud, encoded by the host socket straight from the caller's
// lists into its write buffer. The frames are byte for byte those of the equivalent packets sent
// with QuickSock::SendPackets and QuickSock::SendPacket.

#include "calder/Export.h"
#include "calder/Geometry.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace calder {

// What the measurement packets of one run share.
struct MeasurementRunHeader {
    std::wstring_view collectionName;
    std::wstring_view groupName;
    double secondDistance = 0.0;
    double probeRadius = 0.0;
    // An upper bound of the wide length of every target name of the run: lets the socket tell
    // without a look at each name that no frame can exceed the limit (a longer name is still
    // handled correctly, only found later).
    std::size_t longestTargetName = 0;
};

// One point of a run: a TarnIPMeasurement with modeFlag 1, no text lines, and one
// TarnIPMeasDataUncertXYZ whose probing direction is set from `direction`. Lengths in inches.
// The target name is given wide, like every text of the library, or, when `targetIsUtf8` is set,
// as UTF-8 in `targetUtf8` (for a source whose names are plain ASCII: no conversion at all).
struct UncertPoint {
    Vector position;
    Vector direction;
    Vector uncertainty;
    std::wstring_view targetName;
    std::string_view targetUtf8;
    bool targetIsUtf8 = false;
};

// The points of a run, read in order (each index once, from 0 up; an index may be read again
// when the socket has to measure every frame before it sends).
class CALDER_API UncertPointSource {
public:
    virtual ~UncertPointSource();
    virtual std::size_t Count() const = 0;
    // Fills point `index`. The name's characters stay valid until the next call.
    virtual void Get(std::size_t index, UncertPoint& point) = 0;
};

// The points of one cloud, read in order in blocks.
class CALDER_API CloudPointSource {
public:
    virtual ~CloudPointSource();
    virtual std::size_t Count() const = 0;
    // Writes points first .. first + count - 1 as x, y, z triples (inches) into `xyz`.
    virtual void Get(std::size_t first, std::size_t count, double* xyz) = 0;
};

enum class SendStatus {
    sent,         // every frame was written
    notConnected, // nothing was written: no connection
    tooLarge,     // nothing was written: a frame would exceed the limit (the link stays up)
    unsendable,   // nothing was written: not a packet the link carries
    failed,       // a write failed; the connection is closed
};

struct SendResult {
    SendStatus status = SendStatus::sent;
    // The size of the frame refused with tooLarge, else of the largest frame written (without
    // the 4-byte length prefix, as the limit counts).
    std::size_t frameBytes = 0;
    // The limit in force for this send.
    std::size_t limit = 0;
};

} // namespace calder
