#pragma once
// Turns host-link frames into journal entries: one JSON object per frame, every field of the
// packet written (also at its default value), found generically through protobuf reflection so
// that every packet class is covered without a per-class writer. Qt's JSON writes every text and
// number; the keys keep their documented order (the journal's own keys, then the packet's fields
// in declaration order, a record's type first), which Qt's objects, sorted by key, cannot.

#include <QByteArray>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace calder {
class HostFrame;
}

namespace tarnhostsim {

// The number of the HostFrame field that holds the frame's packet; 0 without one.
int PacketFieldOf(const calder::HostFrame& frame);

// One journal line (compact JSON, UTF-8, without the line break):
//   {"dir":"in","batch":3,"type":"Logon","link":1,"instrumentType":212,"instrumentName":"Orrin"}
QByteArray JournalLine(std::string_view dir, std::uint64_t batch, std::size_t link,
                       const calder::HostFrame& frame);

// A journal line read back.
QJsonObject ParseJournalLine(const QByteArray& line);

} // namespace tarnhostsim
