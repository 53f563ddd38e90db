/*
 * Supplies the defaults of a signal source, which answer no selector and leave the out-parameters
 * untouched, and the generic source and signal built on them. When a prepared source is asked for
 * its block, the preparation runs at once on the calling thread, and only the block it returns is
 * meant for the queue.
 */
#include "signals/TVXSignalSource.h"

#include "foundation/TVXCollections.h"

bool TVXSignalSource::respondsToSelector(std::string_view) const { return false; }

void TVXSignalSource::getSignalUpdateQueueSignalCreationBlock(tvx::DispatchQueueRef&, TVXSignalCreationBlock&) {}

void TVXSignalSource::getAsynchronousSignalCreationBlock(TVXAsynchronousSignalCreationBlock&) {}

TVXStaticSignal::TVXStaticSignal(tvx::Dictionary dictionary) : dictionary_(std::move(dictionary)) {}

TVXPreparedSignalSource::TVXPreparedSignalSource(tvx::DispatchQueueRef queue, Preparation prepare)
    : queue_(std::move(queue)), prepare_(std::move(prepare)) {}

bool TVXPreparedSignalSource::respondsToSelector(std::string_view selector) const {
  return selector == kTVXSignalUpdateQueueSelector;
}

void TVXPreparedSignalSource::getSignalUpdateQueueSignalCreationBlock(tvx::DispatchQueueRef& queue,
                                                                      TVXSignalCreationBlock& block) {
  queue = queue_;
  // An empty preparation gives an empty block; calling it would throw std::bad_function_call.
  block = prepare_ ? prepare_() : nullptr;
}

// The preparation hands out a copy of the same block each time, so whatever the block holds by
// shared pointer is common to all collections.
TVXBlockSignalSource::TVXBlockSignalSource(tvx::DispatchQueueRef queue, TVXSignalCreationBlock signalBlock)
    : TVXPreparedSignalSource(std::move(queue), [signalBlock = std::move(signalBlock)] { return signalBlock; }) {}

void TVXMergeSignalEntries(tvx::Dictionary& dictionary, const tvx::Dictionary& entries) {
  TVXMutableDictionaryMergeWithDictionary(dictionary, entries);
}

void TVXStaticSignal::addSignalEntriesToMutableDictionary(tvx::Dictionary& dictionary) {
  TVXMergeSignalEntries(dictionary, dictionary_);
}

std::string TVXStaticSignal::description() const {
  return "<TVXStaticSignal " + tvx::describeCollection(dictionary_) + ">";
}
