/*
 * Each operation runs as one unary gRPC call through Invoke. Invoke takes the current link, gives
 * the call a fresh context with a deadline from the link options, and records any failure on the
 * LinkState under the operation's name. Calls whose reply carries a success flag also record a
 * refusal as ABORTED when that flag is false. DataCaptureService hands the session and run named
 * in successful start and stop replies to the shared RunState, which the event stream uses to drop
 * epochs of a stopped run. SettingsService stores the wanted GUI-update flag with a version before
 * sending it.
 */
#include "SubServices.h"

#include <google/protobuf/empty.pb.h>
#include <google/protobuf/wrappers.pb.h>

namespace lyra::detail {

namespace {

// Runs one unary call on the current link with the given deadline. `call` receives the link and
// the prepared context and returns the status.
template <typename Call>
bool Invoke(LinkState& links, const char* operation, std::chrono::milliseconds deadline, Call&& call) {
    // A null link means no link is up yet: no call is made, and the failure is recorded as
    // UNAVAILABLE.
    const auto link = links.current();
    if (!link) {
        links.recordError(operation, static_cast<int>(grpc::StatusCode::UNAVAILABLE),
                          "the service was not started");
        return false;
    }
    // A gRPC ClientContext serves a single call, so each call gets its own, with the deadline set
    // before the call starts.
    grpc::ClientContext context;
    LinkState::SetDeadline(context, deadline);
    const grpc::Status status = call(*link, context);
    if (!status.ok()) {
        links.recordError(operation, status);
        return false;
    }
    return true;
}

// A reply that says the operation failed although the call went through.
void RecordRefusal(LinkState& links, const char* operation, const std::string& reason) {
    // ABORTED sets a refusal apart from transport failures, which carry the status the call
    // returned. An empty reason from the server becomes a generic text.
    links.recordError(operation, static_cast<int>(grpc::StatusCode::ABORTED),
                      reason.empty() ? std::string("the photogrammetry system reported a failure") : reason);
}

} // namespace

bool DataCaptureService::trigger(lyraproto::TriggerEpoch* epoch) {
    if (epoch == nullptr)
        return false;
    // The reply is built in a local message and swapped into *epoch only after success, so a
    // failed call leaves the caller's epoch as it was.
    lyraproto::TriggerEpoch reply;
    if (!Invoke(links_, "Trigger", links_.options().triggerDeadline,
                [&](Link& link, grpc::ClientContext& context) {
                    return link.capture->Trigger(&context, google::protobuf::Empty(), &reply);
                }))
        return false;
    epoch->Swap(&reply);
    return true;
}

bool DataCaptureService::startContinuous() {
    orrinclient::ContinuousReply reply;
    if (!Invoke(links_, "StartContinuous", links_.options().callDeadline,
                [&](Link& link, grpc::ClientContext& context) {
                    return link.capture->StartContinuous(&context, google::protobuf::Empty(), &reply);
                }))
        return false;
    if (!reply.value()) {
        RecordRefusal(links_, "StartContinuous", "continuous capture did not start");
        return false;
    }
    // RunState ignores run 0 and any run whose end the stream has already read. For example, with
    // run 5 of this session already ended, a reply naming run 5 changes nothing.
    runs_.startReplied(reply.session(), reply.run());
    return true;
}

bool DataCaptureService::stopContinuous() {
    orrinclient::ContinuousReply reply;
    if (!Invoke(links_, "StopContinuous", links_.options().callDeadline,
                [&](Link& link, grpc::ClientContext& context) {
                    return link.capture->StopContinuous(&context, google::protobuf::Empty(), &reply);
                }))
        return false;
    if (!reply.value()) {
        RecordRefusal(links_, "StopContinuous", "continuous capture did not stop");
        return false;
    }
    // Marking the run dropped makes admitEpoch return false while that run is open on the stream,
    // until its end is read.
    runs_.stopReplied(reply.session(), reply.run());
    return true;
}

bool DataCaptureService::isContinuousRunning() const {
    google::protobuf::BoolValue reply;
    if (!Invoke(links_, "IsContinuousRunning", links_.options().callDeadline,
                [&](Link& link, grpc::ClientContext& context) {
                    return link.capture->IsContinuousRunning(&context, google::protobuf::Empty(), &reply);
                }))
        return false;
    // A failed call also returns false, so callers can tell it from a stopped capture only by the
    // recorded error.
    return reply.value();
}

bool ProjectService::getProject(lyraproto::PhotogrammetryProject* project) {
    if (project == nullptr)
        return false;
    lyraproto::ProjectRequest request;
    request.set_include_image_obs(false);
    lyraproto::ProjectReply reply;
    if (!Invoke(links_, "GetProject", links_.options().callDeadline,
                [&](Link& link, grpc::ClientContext& context) {
                    return link.project->GetProject(&context, request, &reply);
                }))
        return false;
    // The project comes from the reply by Swap only after success; on failure *project is not
    // touched.
    project->Swap(reply.mutable_project());
    return true;
}

std::string ProjectService::getName() {
    google::protobuf::StringValue reply;
    if (!Invoke(links_, "GetName", links_.options().callDeadline,
                [&](Link& link, grpc::ClientContext& context) {
                    return link.project->GetName(&context, google::protobuf::Empty(), &reply);
                }))
        return {};
    // An empty string stands both for a failed call and for an empty name.
    return reply.value();
}

bool ProjectService::getProject3DFiles(std::vector<std::string>& files) {
    // The list is cleared before the call, so it is empty when the call fails.
    files.clear();
    lyraproto::Project3DFilesRequest request;
    request.set_type(lyraproto::Project3DFilesRequest::ALL);
    lyraproto::StringList reply;
    if (!Invoke(links_, "GetProject3DFiles", links_.options().callDeadline,
                [&](Link& link, grpc::ClientContext& context) {
                    return link.project->GetProject3DFiles(&context, request, &reply);
                }))
        return false;
    files.assign(reply.value().begin(), reply.value().end());
    return true;
}

bool ProjectService::getCloud(const std::string& name, lyraproto::Cloud* cloud) {
    if (cloud == nullptr)
        return false;
    lyraproto::CloudRequest request;
    request.set_name(name);
    lyraproto::CloudReply reply;
    if (!Invoke(links_, "GetCloud", links_.options().callDeadline,
                [&](Link& link, grpc::ClientContext& context) {
                    return link.project->GetCloud(&context, request, &reply);
                }))
        return false;
    cloud->Swap(reply.mutable_cloud());
    return true;
}

bool ProjectService::runBundle() {
    lyraproto::BundleRunRequest request;
    request.mutable_start()->set_value(true);
    request.mutable_accept()->set_value(true);
    request.mutable_initial_bundle()->set_value(false);
    request.mutable_hide_warnings()->set_value(true);
    lyraproto::BundleSummaryReply reply;
    // The bundle run and AutoMeasure use the long deadline; the other calls use callDeadline, and
    // Trigger uses its own.
    if (!Invoke(links_, "Run", links_.options().longDeadline, [&](Link& link, grpc::ClientContext& context) {
            return link.bundle->Run(&context, request, &reply);
        }))
        return false;
    if (!reply.success())
        RecordRefusal(links_, "Run", reply.warning_message());
    return reply.success();
}

bool ProjectService::autoMeasure() {
    // One unattended run from start to end, without dialogs on the photogrammetry system.
    lyraproto::AutoMeasureRequest request;
    request.set_begin(true);
    request.set_continue_(true);
    request.set_close(true);
    request.set_attended_mode(false);
    request.set_find_new_points(true);
    request.set_solve_picture_stations(true);
    request.set_show_pictures(false);
    request.set_hide_bundle_warnings(true);
    request.set_hide_dialogs(true);
    lyraproto::BundleSummaryReply reply;
    if (!Invoke(links_, "AutoMeasure", links_.options().longDeadline,
                [&](Link& link, grpc::ClientContext& context) {
                    return link.project->AutoMeasure(&context, request, &reply);
                }))
        return false;
    if (!reply.success())
        RecordRefusal(links_, "AutoMeasure", reply.warning_message());
    return reply.success();
}

bool SettingsService::setUpdateGui(bool update) {
    {
        std::lock_guard lock(mutex_);
        // The version counts calls: the first gets 1 and each later one adds 1, so the third call
        // stores version 3. It is stored before the call and kept when the call fails.
        const std::uint64_t version = wanted_ ? wanted_->version + 1 : 1;
        wanted_ = Setting{update, version};
    }
    // The lock is released before the call, so wanted() never waits on the network.
    google::protobuf::BoolValue request;
    request.set_value(update);
    google::protobuf::Empty reply;
    return Invoke(links_, "SetUpdateGui", links_.options().callDeadline,
                  [&](Link& link, grpc::ClientContext& context) {
                      return link.capture->SetUpdateGui(&context, request, &reply);
                  });
}

std::optional<SettingsService::Setting> SettingsService::wanted() const {
    std::lock_guard lock(mutex_);
    return wanted_;
}

} // namespace lyra::detail
