/*
 * Owns one GStreamer pipeline and turns its bus messages into a bounded queue of graph events, a
 * stored stream error and a list of ended branches. Create builds the pipeline and installs a
 * synchronous bus handler that runs on whichever thread posts. Run sets it playing and waits on
 * progress_ for the caller's start test or a failure. Release sets it to NULL, which joins the
 * streaming threads, before detaching that handler. One mutex guards the queue, the error, the
 * ended and failed sources and the listeners, and each change a waiter needs notifies progress_.
 * Create refuses a second pipeline until Release has run.
 */
#include "engine/graph_owner.h"

#include "engine/gst_errors.h"

namespace capture {

namespace {
// When the queue is full, PostEvent drops the oldest event, so a host that never reads it cannot
// grow it: with 64 queued, a 65th drops the first.
constexpr std::size_t kMaxQueuedEvents = 64;
}  // namespace

GraphOwner::~GraphOwner() {
  Stop(GST_STATE_NULL);
  Release();
}

HRESULT GraphOwner::Create(const char* name) {
  if (pipeline_) return com::VFW_E_WRONG_STATE;
  pipeline_ = Sink(gst_pipeline_new(name));
  if (!pipeline_) return com::E_OUTOFMEMORY;
  // Branches that end while the rest runs (a recording) are seen through forwarded messages.
  g_object_set(pipeline_.get(), "message-forward", TRUE, nullptr);
  BusPtr bus = Adopt(gst_element_get_bus(pipeline_.get()));
  // The handler gets `this` as its data, so Release removes it before the owner's state is reset.
  gst_bus_set_sync_handler(bus.get(), &GraphOwner::OnBusMessage, this, nullptr);
  // Clears what a previous graph left, so a waiter does not see an old error or an old ended
  // branch.
  std::lock_guard lock(mutex_);
  streamError_ = com::S_OK;
  events_.clear();
  ended_.clear();
  failedAt_.reset();
  return com::S_OK;
}

HRESULT GraphOwner::Run(const std::function<bool()>& started, std::chrono::milliseconds timeout) {
  if (!pipeline_) return com::E_FAIL;
  {
    std::lock_guard lock(mutex_);
    // Cleared before the state change, so only errors from this run end the wait.
    streamError_ = com::S_OK;
  }
  const GstStateChangeReturn ret = gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING);
  HRESULT result = com::S_OK;
  {
    std::unique_lock lock(mutex_);
    // The wait ends on the first error or when started() holds; started() is called with mutex_
    // held, so it must not take mutex_ itself.
    auto done = [&] { return Failed(streamError_) || started(); };
    // On an immediate failure, an error the bus already reported is preferred to the generic
    // wrong-state result.
    if (ret == GST_STATE_CHANGE_FAILURE) result = Failed(streamError_) ? streamError_ : com::VFW_E_WRONG_STATE;
    else if (!progress_.wait_for(lock, timeout, done)) result = com::VFW_E_TIMEOUT;
    else result = streamError_;
  }
  running_ = Succeeded(result);
  // A run that failed or timed out is put back to NULL so nothing keeps streaming.
  if (Failed(result)) gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
  return result;
}

void GraphOwner::Stop(GstState state) {
  running_ = false;
  if (pipeline_) gst_element_set_state(pipeline_.get(), state);
}

void GraphOwner::Release() {
  if (pipeline_) {
    gst_element_set_state(pipeline_.get(), GST_STATE_NULL);  // stops and joins the streaming threads
    BusPtr bus = Adopt(gst_element_get_bus(pipeline_.get()));
    // Removed only after the threads are joined, so no message reaches an owner that is being
    // reset.
    gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
  }
  {
    std::lock_guard lock(mutex_);
    events_.clear();
    notifyWindow_ = nullptr;
    streamError_ = com::S_OK;
    ended_.clear();
    failedAt_.reset();
    qosListener_ = nullptr;
    branchErrorListener_ = nullptr;
  }
  pipeline_.reset();
  running_ = false;
  state_ = GraphState::None;
}

GstClockTime GraphOwner::RunningTime() const {
  if (!pipeline_) return 0;
  GstClock* clock = gst_element_get_clock(pipeline_.get());
  if (!clock) return 0;
  const GstClockTime now = gst_clock_get_time(clock);
  gst_object_unref(clock);
  const GstClockTime base = gst_element_get_base_time(pipeline_.get());
  // Gives 0 before a clock is chosen, and when the clock reads earlier than the base time.
  return now > base ? now - base : 0;
}

// Wakes Run's wait after code outside changes what started() reads.
void GraphOwner::NotifyProgress() {
  std::lock_guard lock(mutex_);
  progress_.notify_all();
}

HRESULT GraphOwner::StreamError() {
  std::lock_guard lock(mutex_);
  return streamError_;
}

void GraphOwner::SetNotify(IVideoWindow* window, std::intptr_t data) {
  std::lock_guard lock(mutex_);
  notifyWindow_ = window;
  notifyData_ = data;
}

void GraphOwner::SetQosListener(std::function<void(GstMessage*)> listener) {
  std::lock_guard lock(mutex_);
  qosListener_ = std::move(listener);
}

void GraphOwner::SetBranchErrorListener(std::function<BranchError(GstMessage*)> listener) {
  std::lock_guard lock(mutex_);
  branchErrorListener_ = std::move(listener);
}

bool GraphOwner::WaitForEos(GstElement* element, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // Matches the element or any descendant, so the end or failure of a sink deep in a branch counts
  // for the branch.
  auto inside = [&](GstObject* o) { return o && (o == GST_OBJECT(element) || gst_object_has_as_ancestor(o, GST_OBJECT(element))); };
  auto ended = [&] {
    for (const auto& o : ended_)
      if (inside(o.get())) return true;
    return false;
  };
  // False on timeout, and also when a failure inside the element is seen, even if the element also
  // ended.
  const bool done = progress_.wait_for(lock, timeout, [&] { return inside(failedAt_.get()) || ended(); }) &&
                    !inside(failedAt_.get());
  // Seen once: the branch is about to be freed, and a later one may end in its place.
  std::erase_if(ended_, [&](const auto& o) { return inside(o.get()); });
  return done;
}

void GraphOwner::ForgetBranch(GstElement* branch) {
  std::lock_guard lock(mutex_);
  // A bin posts its own end of stream after its sinks' (the pipeline forwards it too); waiting
  // for the sink takes the sink's alone.
  auto inside = [&](GstObject* o) { return o && (o == GST_OBJECT(branch) || gst_object_has_as_ancestor(o, GST_OBJECT(branch))); };
  std::erase_if(ended_, [&](const auto& o) { return inside(o.get()); });
  // A failure in a branch being dropped must not fail a later wait on a branch that takes its
  // place.
  if (inside(failedAt_.get())) failedAt_.reset();
}

GstBusSyncReply GraphOwner::OnBusMessage(GstBus*, GstMessage* message, gpointer self) {
  auto* owner = static_cast<GraphOwner*>(self);
  switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR: {
      const HRESULT result = HResultFromGstMessage(message);
      std::function<BranchError(GstMessage*)> branch;
      {
        std::lock_guard lock(owner->mutex_);
        branch = owner->branchErrorListener_;
      }
      // The listener is copied under the lock but called outside it, so it may call the setters.
      // Only errors it calls NotOwn set streamError_; OwnAgain also posts no event.
      const BranchError whose = branch ? branch(message) : BranchError::NotOwn;
      const bool branchOnly = whose != BranchError::NotOwn;
      {
        std::lock_guard lock(owner->mutex_);
        // Only the first graph-wide error is kept.
        if (Succeeded(owner->streamError_) && !branchOnly) owner->streamError_ = result;
        owner->failedAt_ = Ref(GST_MESSAGE_SRC(message));
        owner->progress_.notify_all();
      }
      if (whose != BranchError::OwnAgain) owner->PostEvent(ec::kErrorAbort, result, 0);
      break;
    }
    // Only the pipeline's own end reaches here; branches that end arrive as forwarded element
    // messages.
    case GST_MESSAGE_EOS: owner->PostEvent(ec::kComplete, 0, 0); break;
    case GST_MESSAGE_ASYNC_DONE:
      // A pause (or a seek while paused) has its frame at the sinks.
      if (GST_MESSAGE_SRC(message) == GST_OBJECT(owner->pipeline_.get()) &&
          GST_STATE_TARGET(owner->pipeline_.get()) == GST_STATE_PAUSED)
        owner->PostEvent(ec::kPaused, 0, 0);
      break;
    case GST_MESSAGE_ELEMENT: {
      const GstStructure* s = gst_message_get_structure(message);
      if (s && gst_structure_has_name(s, "GstBinForwarded")) {
        GstMessage* inner = nullptr;
        // gst_structure_get hands over a reference to the message, hence the unref.
        gst_structure_get(s, "message", GST_TYPE_MESSAGE, &inner, nullptr);
        if (inner) {
          owner->OnForwarded(inner);
          gst_message_unref(inner);
        }
      }
      break;
    }
    case GST_MESSAGE_QOS: {
      std::function<void(GstMessage*)> listener;
      {
        std::lock_guard lock(owner->mutex_);
        listener = owner->qosListener_;
      }
      if (listener) listener(message);
      break;
    }
    default: break;
  }
  // Nothing stays on the bus: nobody pops it, and a preview may run for days.
  gst_message_unref(message);
  return GST_BUS_DROP;
}

void GraphOwner::OnForwarded(GstMessage* inner) {
  // Every bin level with message-forward wraps the message once more.
  if (GST_MESSAGE_TYPE(inner) == GST_MESSAGE_ELEMENT) {
    const GstStructure* s = gst_message_get_structure(inner);
    GstMessage* deeper = nullptr;
    if (s && gst_structure_has_name(s, "GstBinForwarded"))
      gst_structure_get(s, "message", GST_TYPE_MESSAGE, &deeper, nullptr);
    if (deeper) {
      OnForwarded(deeper);
      gst_message_unref(deeper);
    }
    return;
  }
  if (GST_MESSAGE_TYPE(inner) != GST_MESSAGE_EOS) return;
  std::lock_guard lock(mutex_);
  ended_.push_back(Ref(GST_MESSAGE_SRC(inner)));
  progress_.notify_all();
}

void GraphOwner::PostEvent(long code, std::intptr_t param1, std::intptr_t param2) {
  IVideoWindow* window = nullptr;
  std::intptr_t data = 0;
  {
    std::lock_guard lock(mutex_);
    if (events_.size() >= kMaxQueuedEvents) events_.pop_front();
    events_.push_back({code, param1, param2});
    window = notifyWindow_;
    data = notifyData_;
    progress_.notify_all();
  }
  // The window is notified outside the lock, so it may call GetEvent at once without a deadlock.
  if (window) window->PostGraphNotify(data);
}

HRESULT GraphOwner::GetEvent(long* code, std::intptr_t* param1, std::intptr_t* param2, long timeoutMs) {
  if (!code || !param1 || !param2) return com::E_POINTER;
  std::unique_lock lock(mutex_);
  // A timeout of zero or less does not wait; an empty queue then gives E_ABORT.
  if (events_.empty() && timeoutMs > 0)
    progress_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !events_.empty(); });
  if (events_.empty()) return com::E_ABORT;
  const GraphEvent e = events_.front();
  events_.pop_front();
  *code = e.code;
  *param1 = e.param1;
  *param2 = e.param2;
  return com::S_OK;
}

}  // namespace capture
