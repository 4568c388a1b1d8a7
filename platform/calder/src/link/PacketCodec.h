#pragma once
// Mapping between the packet classes and the host link's protobuf messages. Internal to the base
// library and hidden; its tests and benchmarks compile the library's objects in. Texts travel as
// UTF-8; a wide text is cut at its first zero character, like every other text conversion of the
// library.

#include "calder/Geometry.h"
#include "calder/ObjectModel.h"
#include "calder/Packets.h"

#include "host_link.pb.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace calder::codec {

// ---- Text ----

// Wide (UTF-32) text to UTF-8, stopping at the first zero; code points that UTF-8 cannot carry
// (surrogates, values above U+10FFFF) become U+FFFD. Replaces the contents of `out` (its
// capacity is kept, so a reused string does not reallocate).
void WideToUtf8(std::wstring_view wide, std::string& out);
std::string WideToUtf8(std::wstring_view wide);
// UTF-8 to wide text, stopping at the first zero byte; malformed sequences become U+FFFD.
CString Utf8ToWide(std::string_view utf8);

// ---- Geometry ----

void EncodeVector(const Vector& v, Vec3& out);
Vector DecodeVector(const Vec3& v);
void EncodeTransform(const Transform& t, Matrix16& out);
// False (and `out` untouched) unless the matrix holds exactly sixteen values.
bool DecodeTransform(const Matrix16& m, Transform& out);

// ---- Instrument packets (instrument to host) ----

// Encodes one packet of Packets.h into `frame`, replacing what it held before. Returns false
// (the frame's contents are then unspecified) for an object that is no sendable packet, or for a
// measurement or update packet holding a record of a kind the link cannot carry.
//
// Encoding into the same frame again and again reuses its sub-messages and string buffers, so a
// long run of packets of one kind allocates almost nothing after the first.
bool EncodePacket(const CObject& packet, HostFrame& frame);

// ---- Host commands (host to instrument) ----

TarnIPNames DecodeNames(const Names& message);
TarnIPStartStop DecodeStartStop(const StartStop& message);
TarnIPBatchMeasure DecodeBatch(const Batch& message);
TarnIPAutoMeasProximity DecodeAutoMeasProximity(const AutoMeasProximity& message);
// The op-check command text.
CString DecodeOpCheck(const OpCheck& message);
// False (and `out` untouched) when the message carries no complete matrix.
bool DecodeInstrumentTransformChanged(const InstrumentTransformChanged& message, Transform& out);

// The reverse direction, for the host side and for tests.
void EncodeNames(const TarnIPNames& names, HostFrame& frame);
void EncodeStartStop(const TarnIPStartStop& startStop, HostFrame& frame);
void EncodeBatch(const TarnIPBatchMeasure& batch, HostFrame& frame);
void EncodeAutoMeasProximity(const TarnIPAutoMeasProximity& list, HostFrame& frame);

// ---- Link frames ----

void EncodeLogon(unsigned instrumentType, std::string_view instrumentName, HostFrame& frame);
void EncodeProcessCompleted(int code, std::string_view command, HostFrame& frame);

// The message type name of the packet a frame carries ("StartStop", "TarnIPMeasurement"...),
// or "" for a frame without one.
std::string FramePacketName(const HostFrame& frame);

} // namespace calder::codec
