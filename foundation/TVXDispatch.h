// Queue creation, main-queue dispatch and delays of the SDK. Any thread; blocks handed to
// TVXDispatchAsyncSafeMainQueue run on the main thread.
#pragma once

#include <string>

#include "platform/foundation/Dispatch.h"

// Queue attributes: serial (the default) or concurrent.
using TVXDispatchQueueAttributes = tvx::DispatchQueue::Type;

// A new queue with the label (for example "com.tavrix.morvik.n.events"), the attributes and the
// quality-of-service class (relative priority 0). Never fails.
tvx::DispatchQueueRef TVXDispatchQueueCreateInternal(const std::string& label,
                                                     TVXDispatchQueueAttributes attributes,
                                                     tvx::QoS qualityOfService);

// On the main thread runs the block before returning; elsewhere submits it to the main queue.
// A block run at once overtakes blocks already waiting on the main queue.
void TVXDispatchAsyncSafeMainQueue(tvx::Block block);

// The dispatch time `interval` seconds from now. A negative or NaN interval posts an error
// event and gives now; an interval past the range of signed 64-bit nanoseconds gives the
// farthest representable time.
tvx::DispatchTime TVXDispatchTimeForInterval(double interval);

// Kept for callers of the class-reference entry point. C++ links what is referenced, so there
// is nothing to keep alive: it does nothing.
void TVXReferenceClasses();
