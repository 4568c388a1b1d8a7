// Frame and cloud senders: coordinate frames, a network of instrument frames, tracked point sets
// and point clouds.

#include "SenderSupport.h"
#include "TarnInstrument.h"

#include <cstddef>
#include <memory>

using namespace tarnsdk;

namespace {

// The matrix is copied row by row: element m[r][col] lands at out[r*4+col], so the translation
// m[1][3] goes to out[7].
void SetMatrix(double (&out)[16], const Tarnxform& frame) {
    for (int r = 0; r < 4; ++r)
        for (int col = 0; col < 4; ++col)
            out[r * 4 + col] = frame.m[r][col];
}

// The translation column is tested with exact comparisons, so a frame off the origin by any tiny
// amount counts as not at the origin.
bool HasZeroTranslation(const Tarnxform& frame) {
    return frame.m[0][3] == 0.0 && frame.m[1][3] == 0.0 && frame.m[2][3] == 0.0;
}

// A cloud's points as the socket reads them, converted to inches with one factor for the whole
// cloud.
class CloudSource final : public calder::CloudPointSource {
public:
    // The source holds references to the caller's points, so it must not outlive the vector;
    // SendPointCloudToTarn uses it only within its own call.
    CloudSource(const std::vector<Tarnvector>& points, double factor) : points_(points), factor_(factor) {}

    std::size_t Count() const override { return points_.size(); }
    // Writes count points as 3*count doubles, starting at index first. For example, first 10 and
    // count 2 write points 10 and 11 as six values, each scaled by the cloud's factor.
    void Get(std::size_t first, std::size_t count, double* xyz) override {
        for (std::size_t i = first; i < first + count; ++i) {
            *xyz++ = points_[i].x * factor_;
            *xyz++ = points_[i].y * factor_;
            *xyz++ = points_[i].z * factor_;
        }
    }

private:
    const std::vector<Tarnvector>& points_;
    const double factor_;
};

} // namespace

void TarnInstrument::SendFrameDataToTarn(Tarnxform& frame, double timeStamp, bool flagA, bool flagB,
                                         bool flagD, std::string objectName, std::string collectionName,
                                         std::vector<std::string> notes, double probeRadius,
                                         double secondDistance) {
    TarnConnection& c = *connection;
    // The caller's frame is converted in place before anything else, so after the call it holds
    // inches whether or not a packet goes out.
    TranslationToInchesInPlace(c, frame);
    probeRadius = ToInches(c, probeRadius);
    secondDistance = ToInches(c, secondDistance);
    SendFramePacket(c, frame, timeStamp, flagA, flagB, flagD, objectName, collectionName, notes, probeRadius,
                    secondDistance);
}

void TarnInstrument::SendMultipleFrameDataToTarn(std::vector<Tarnxform>& frames,
                                                 std::vector<double>& timeStamps, std::string objectName,
                                                 double probeRadius, double secondDistance) {
    TarnConnection& c = *connection;
    // Conversion happens before the connection test, so even when nothing is sent the caller's
    // frames are left in inches.
    for (Tarnxform& frame : frames)
        TranslationToInchesInPlace(c, frame);
    if (!IsConnected(c))
        return;

    // Unlike SendFrameDataToTarn, this sender passes the two distances on as given.
    const bool withLines = timeStamps.size() == frames.size();
    const CString name = Widen(objectName);
    // The format is fetched once for the whole batch.
    const CString timeStampFormat = withLines ? TimeStampFormat() : CString();
    PacketBatch batch;
    batch.Reserve(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        auto packet = std::make_unique<TarnIPGeomFrame>();
        packet->transform = ToTransform(frames[i]);
        packet->flagA = 0;
        packet->flagD = 0;
        packet->secondDistance = secondDistance;
        packet->probeRadius = probeRadius;
        if (withLines) {
            packet->textLines.Add(TimeStampLine(timeStampFormat, timeStamps[i]));
            packet->textLines.Add(CStringFormat(L"Object <%s>", name.c_str()));
        }
        // The batch takes ownership of each packet and passes them to SendAll after the loop.
        batch.Add(std::move(packet));
    }
    batch.SendAll(c);
}

void TarnInstrument::SendMultipleInstFramesToTarn(std::vector<Tarnxform>& frames,
                                                  std::vector<std::string>& frameNames,
                                                  std::vector<std::int64_t>& /*frameIds*/) {
    TarnConnection& c = *connection;
    for (Tarnxform& frame : frames)
        TranslationToInchesInPlace(c, frame);
    if (!IsConnected(c))
        return;

    // Names are set only when their count matches the frames; otherwise the elements go unnamed.
    const bool withNames = frameNames.size() == frames.size();
    TarnIPNetworkElementList list;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // A frame still at the origin is left out of the network.
        if (HasZeroTranslation(frames[i]))
            continue;
        auto element = std::make_unique<TarnIPNetworkElement>();
        if (withNames)
            element->name = Widen(frameNames[i]);
        SetMatrix(element->matrix, frames[i]);
        // release hands the element to list.elements, which holds it as a raw pointer from here
        // on.
        list.elements.Add(element.release());
    }
    // The count given is of the elements kept, after frames at the origin were skipped.
    SendOne(c, list, "SendMultipleInstFramesToTarn", static_cast<std::size_t>(list.elements.GetSize()));
}

void TarnInstrument::SendPointSetTrackingToTarn(std::vector<Tarnvector>& points,
                                                std::vector<std::string>& pointNames) {
    TarnConnection& c = *connection;
    for (Tarnvector& point : points)
        ToInchesInPlace(c, point);
    // The points were converted in place before this test, so a name count that does not match
    // still leaves them in inches, though nothing is sent.
    if (!IsConnected(c) || points.size() != pointNames.size())
        return;

    TarnIPPointSetTracking packet;
    for (std::size_t i = 0; i < points.size(); ++i)
        packet.namedPoints.Add(VectorNamed(Widen(pointNames[i]), ToVector(points[i])));
    SendOne(c, packet, "SendPointSetTrackingToTarn", points.size());
}

void TarnInstrument::SendScanStripeCloudToTarn(std::vector<TarnScanStripe>& stripes, std::string cloudName,
                                               std::string collectionName) {
    TarnConnection& c = *connection;
    if (!IsConnected(c))
        return;

    TarnIPScanStripeCloud cloud;
    cloud.name = Widen(cloudName);
    cloud.collectionName = Widen(collectionName);
    cloud.stripes.reserve(stripes.size());
    // total sums the points of all stripes and is the count passed to SendOne with the sender's
    // name.
    std::size_t total = 0;
    for (TarnScanStripe& stripe : stripes) {
        total += stripe.points.size();
        cloud.AddStripe();
        cloud.LastStripe().points.reserve(stripe.points.size());
        // The caller's points stay in its unit; only their copies in the packet are in inches.
        for (const Tarnvector& p : stripe.points) {
            TarnIPScanStripePoint point{ToInches(c, p.x), ToInches(c, p.y), ToInches(c, p.z)};
            cloud.AddPoint(point);
        }
        // Unlike the points, each stripe's transform is converted in the caller's own stripe.
        TranslationToInchesInPlace(c, stripe.transform);
        cloud.LastStripe().transform = ToTransform(stripe.transform);
    }
    SendOne(c, cloud, "SendScanStripeCloudToTarn", total);
}

void TarnInstrument::SendPointCloudToTarn(std::vector<Tarnvector>& points, std::string cloudName,
                                          std::string collectionName) {
    TarnConnection& c = *connection;
    if (!IsConnected(c))
        return;

    // The coordinates go from the caller's list into the socket's write buffer block by block,
    // converted on the way; the caller's points stay as they are.
    if (c.sock == nullptr)
        return;
    // The unit factor is taken once and applied to every coordinate as CloudSource reads it.
    CloudSource source(points, c.UnitFactor());
    const calder::SendResult result = c.sock->SendCloud(Widen(collectionName), Widen(cloudName), source);
    // Only a tooLarge result is reported, with the number of points; other statuses pass without a
    // report here.
    if (result.status == calder::SendStatus::tooLarge)
        ReportTooLarge("SendPointCloudToTarn", points.size(), result);
}
