#pragma once
// The frames of the two large sends of PointRuns.h, written straight into a byte buffer instead
// of through a HostFrame object: one TarnIPMeasurement per named point, and one TarnIPCloud.
// The bytes are exactly those that EncodePacket and AppendFrame give for the same packets
// (fields in number order, zero values and empty texts left out, sub-messages that the codec
// always sets written also when empty); the codec's tests compare the two for every field.
// Internal to the base library, like the codec.

#include "calder/PointRuns.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace calder::codec {

// What every frame of one measurement run shares, with the texts already in UTF-8.
struct MeasurementRunTexts {
    std::string_view collection;
    std::string_view group;
    double secondDistance = 0.0;
    double probeRadius = 0.0;
    std::int32_t modeFlag = 1; // a new TarnIPMeasurement's
};

// The size of one point's frame, length prefix included.
std::size_t UncertPointFrameBytes(const MeasurementRunTexts& run, const UncertPoint& point,
                                  std::string_view target, std::uint64_t marker);
// Writes the length prefix and the frame of one point at `at`, which has room for it (what
// UncertPointFrameBytes gave), and returns the position after it.
char* WriteUncertPointFrame(const MeasurementRunTexts& run, const UncertPoint& point, std::string_view target,
                            std::uint64_t marker, char* at);

// The size of a cloud's frame of `points` points, length prefix included.
std::size_t CloudFrameBytes(std::string_view collection, std::string_view name, std::size_t points,
                            std::uint64_t marker);
// The cloud's frame is written in three parts: everything before the coordinates, the
// coordinates (3 doubles a point, little-endian, by AppendCloudCoordinates as often as needed),
// then everything after them. `frameBytes` is what CloudFrameBytes gave.
void AppendCloudFrameHead(std::string_view collection, std::string_view name, std::size_t points,
                          std::size_t frameBytes, std::string& out);
void AppendCloudCoordinates(const double* xyz, std::size_t values, std::string& out);
void AppendCloudFrameTail(std::uint64_t marker, std::string& out);

} // namespace calder::codec
