/*
 * Tallies received frames by packet kind and by collection and group name, then prints a summary.
 * ReceivedCounts takes each frame either as a parsed HostFrame, read through protobuf reflection,
 * or as FrameFacts scanned from its bytes. Both paths feed Packet, which bumps a per-field counter
 * and extends run-length lists of names. MoveInto adds everything to a Tally's maps, keyed by
 * packet type name, and resets the counts. FormatSummary turns a Tally into totals plus four
 * sections in key order.
 */
#include "Counts.h"

#include "FrameScan.h"
#include "JournalFormat.h"
#include "PacketNames.h"

#include "host_link.pb.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

namespace tarnhostsim {

namespace pb = google::protobuf;

void ReceivedCounts::Add(const calder::HostFrame& frame) {
    const int field = PacketFieldOf(frame);
    const PacketNameFields names = NameFieldsOfPacket(field);
    std::string collection, group;
    // Names are read only when there is a packet and NameFieldsOfPacket gives its kind a name
    // field. A declared name that is empty is still counted, as an empty string.
    if (field != 0 && (names.collection != 0 || names.group != 0)) {
        const pb::Reflection* frameReflection = frame.GetReflection();
        const pb::Message& packet =
            frameReflection->GetMessage(frame, frame.GetDescriptor()->FindFieldByNumber(field));
        const pb::Descriptor* d = packet.GetDescriptor();
        if (names.collection != 0)
            collection = packet.GetReflection()->GetString(packet, d->FindFieldByNumber(names.collection));
        if (names.group != 0)
            group = packet.GetReflection()->GetString(packet, d->FindFieldByNumber(names.group));
    }
    Packet(field, names.collection != 0, collection, names.group != 0, group);
}

void ReceivedCounts::Add(const FrameFacts& facts) {
    Packet(facts.packetField, facts.hasCollection, facts.collection, facts.hasGroup, facts.group);
}

void ReceivedCounts::Packet(int field, bool hasCollection, std::string_view collection, bool hasGroup,
                            std::string_view group) {
    empty_ = false;
    // A field number beyond the array is counted under index 0 instead of writing past it.
    ++byField_[static_cast<std::size_t>(field) < byField_.size() ? static_cast<std::size_t>(field) : 0];
    if (hasCollection)
        Name(collections_, collection);
    if (hasGroup)
        Name(groups_, group);
}

void ReceivedCounts::Name(std::vector<Run>& runs, std::string_view name) {
    // Consecutive frames with the same name grow one run. A read of A, A, B, A stores (A, 2), (B,
    // 1), (A, 1), costing one string copy per run; MoveInto later sums these to A 3, B 1.
    if (!runs.empty() && runs.back().name == name) {
        ++runs.back().count;
        return;
    }
    runs.push_back({std::string(name), 1});
}

void ReceivedCounts::MoveInto(Tally& tally) {
    for (std::size_t field = 0; field < byField_.size(); ++field) {
        if (byField_[field] == 0)
            continue;
        // Heartbeats go to their own counter, not the received map, so they add nothing to the
        // received section or its total.
        if (field == calder::HostFrame::kHeartbeatFieldNumber)
            tally.heartbeatsReceived += byField_[field];
        else
            tally.received[PacketTypeName(static_cast<int>(field))] += byField_[field];
        // Zeroing each counter here, along with the clears below, lets the same object collect the
        // next read.
        byField_[field] = 0;
    }
    for (const Run& run : collections_)
        tally.collections[run.name] += run.count;
    for (const Run& run : groups_)
        tally.groups[run.name] += run.count;
    collections_.clear();
    groups_.clear();
    empty_ = true;
}

namespace {

// A name as a JSON string, so that blanks and control characters stay readable.
std::string Quoted(const std::string& name) {
    // Serializing a one-element JSON array makes Qt escape the name. Stripping the first and last
    // byte leaves the quoted string, so a"b prints as "a\"b".
    const QByteArray array =
        QJsonDocument(QJsonArray{QString::fromStdString(name)}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2).toStdString(); // without the array's brackets
}

void Section(const char* title, const std::map<std::string, std::size_t>& counts, bool quoted,
             std::string& out) {
    out += title;
    // An empty map prints as the title followed by none, on one line.
    out += counts.empty() ? " none\n" : "\n";
    for (const auto& [name, count] : counts) {
        out += "  ";
        out += quoted ? Quoted(name) : name;
        out += ' ';
        out += std::to_string(count);
        out += '\n';
    }
}

std::size_t Total(const std::map<std::string, std::size_t>& counts) {
    std::size_t total = 0;
    for (const auto& entry : counts)
        total += entry.second;
    return total;
}

} // namespace

std::string FormatSummary(const Tally& tally) {
    std::string out;
    // Each total sums the values of its map.
    out += "summary: received " + std::to_string(Total(tally.received)) + " packets, sent " +
           std::to_string(Total(tally.sent)) + " packets (heartbeats: sent " +
           std::to_string(tally.heartbeatsSent) + ", received " + std::to_string(tally.heartbeatsReceived) +
           ")\n";
    Section("received:", tally.received, false, out);
    Section("sent:", tally.sent, false, out);
    Section("collections:", tally.collections, true, out);
    Section("groups:", tally.groups, true, out);
    return out;
}

} // namespace tarnhostsim
