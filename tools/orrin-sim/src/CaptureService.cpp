/*
 * Serves the capture RPCs. Each handler first passes the shared operation gate under its own
 * operation name and returns the gate's status unchanged when refused. Only after that does it
 * touch the epoch source, the capture hub or the shared update-GUI flag. The start and stop
 * replies are filled from the hub's run outcome by one helper.
 */
#include "Services.h"

namespace orrinsim {

grpc::Status CaptureServiceImpl::Trigger(grpc::ServerContext* ctx, const Empty*,
                                         lyraproto::TriggerEpoch* reply) {
    if (auto refused = Admit(gate_, "Trigger", ctx))
        return *refused;
    *reply = source_.Next();
    return grpc::Status::OK;
}

namespace {

// Copies the hub's run outcome field by field; the reply's value field carries outcome.ok.
void Fill(const CaptureHub::RunReply& outcome, orrinclient::ContinuousReply* reply) {
    reply->set_value(outcome.ok);
    reply->set_run(outcome.run);
    reply->set_session(outcome.session);
}

} // namespace

grpc::Status CaptureServiceImpl::StartContinuous(grpc::ServerContext* ctx, const Empty*,
                                                 orrinclient::ContinuousReply* reply) {
    if (auto refused = Admit(gate_, "StartContinuous", ctx))
        return *refused;
    Fill(hub_.Start(), reply);
    return grpc::Status::OK;
}

grpc::Status CaptureServiceImpl::StopContinuous(grpc::ServerContext* ctx, const Empty*,
                                                orrinclient::ContinuousReply* reply) {
    if (auto refused = Admit(gate_, "StopContinuous", ctx))
        return *refused;
    Fill(hub_.Stop(), reply);
    return grpc::Status::OK;
}

grpc::Status CaptureServiceImpl::IsContinuousRunning(grpc::ServerContext* ctx, const Empty*,
                                                     BoolValue* reply) {
    if (auto refused = Admit(gate_, "IsContinuousRunning", ctx))
        return *refused;
    reply->set_value(hub_.Running());
    return grpc::Status::OK;
}

grpc::Status CaptureServiceImpl::SetUpdateGui(grpc::ServerContext* ctx, const BoolValue* request, Empty*) {
    if (auto refused = Admit(gate_, "SetUpdateGui", ctx))
        return *refused;
    // Only stores the flag for the simulator to read back through UpdateGui; nothing here acts on
    // it.
    updateGui_.store(request->value());
    return grpc::Status::OK;
}

grpc::Status CaptureServiceImpl::Subscribe(grpc::ServerContext* ctx, const orrinclient::SubscribeRequest*,
                                           grpc::ServerWriter<orrinclient::CaptureEvent>* writer) {
    if (auto refused = Admit(gate_, "Subscribe", ctx))
        return *refused;
    // The gate counts the Subscribe call once, not each event. The stream lasts as long as the
    // hub's Serve, and its status becomes the call's status.
    return hub_.Serve(ctx, writer);
}

} // namespace orrinsim
