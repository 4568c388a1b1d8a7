#pragma once
// Turns host-link frames into journal entries: one JSON object per frame, every field of the
// packet written (also at its default value), found generically through protobuf reflection so
// that every packet class is covered without a per-class writer. Qt's JSON does the writing.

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

// One journal entry:
//   {"dir":"in","batch":3,"type":"Logon","link":1,"instrumentType":212,"instrumentName":"Orrin"}
QJsonObject JournalEntry(std::string_view dir, std::uint64_t batch, std::size_t link,
                         const calder::HostFrame& frame);

// The entry as one line of text (compact JSON, UTF-8, without the line break).
QByteArray JournalText(const QJsonObject& entry);

} // namespace tarnhostsim
