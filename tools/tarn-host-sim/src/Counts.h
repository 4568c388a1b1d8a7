#pragma once
// Counting what crossed the link, and the printed summary of it. The I/O thread collects the
// received frames of one read here without a lock and adds them to the shared Tally once per read:
// runs of frames of one kind and one collection cost an increment each.

#include "tarnhostsim/HostSimulator.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace calder {
class HostFrame;
}

namespace tarnhostsim {

struct FrameFacts;

class ReceivedCounts {
public:
    // One received frame, parsed or read from its bytes.
    void Add(const calder::HostFrame& frame);
    void Add(const FrameFacts& facts);
    bool Empty() const { return empty_; }
    // Adds everything to `tally` and starts again.
    void MoveInto(Tally& tally);

private:
    struct Run {
        std::string name;
        std::size_t count = 0;
    };
    void Packet(int field, bool hasCollection, std::string_view collection, bool hasGroup,
                std::string_view group);
    static void Name(std::vector<Run>& runs, std::string_view name);

    std::array<std::size_t, 128> byField_{}; // by HostFrame field number (every packet's is below 128)
    std::vector<Run> collections_;
    std::vector<Run> groups_;
    bool empty_ = true;
};

std::string FormatSummary(const Tally& tally);

} // namespace tarnhostsim
